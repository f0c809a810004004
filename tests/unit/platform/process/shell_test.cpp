/*
 * Starts real programs through the shell classes and watches for the files they create. A start
 * returns before the program has finished, so the tests poll for its effects instead of checking
 * once. They also cover reaping of ended children, arguments with odd characters, failed starts
 * and the sandbox, in which nothing may run.
 */
#include "platform/process/shell.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/temp_folder.h"

namespace platform {
namespace {

template <typename Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check catches a condition that came true during the final sleep.
    return condition();
}

// Children of this process that have ended and not been reaped.
int ZombieChildren() {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    // The -1 cannot be mistaken for "no zombies", so a wait for 0 fails if /proc is unreadable.
    if (!proc) return -1;
    while (dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        // Entries that are not processes have no stat file, and a process may vanish during the
        // scan; both are skipped.
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...; comm may hold blanks, so read after the last ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // For "12 (a b) Z 7" the text after the last ')' is " Z 7", giving state Z and parent 7.
        if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() &&
            state == 'Z') {
            ++zombies;
        }
    }
    closedir(proc);
    return zombies;
}

TEST(SpawnShell, StartsWithoutWaitingAndLeavesNoZombie) {
    vok_test::TempFolder folder;
    const std::string marker = folder / "started";
    SpawnShell shell;
    ASSERT_TRUE(shell.StartHidden({"touch", marker}));
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(marker); }));
    // An ended child is briefly a zombie until it is reaped, so the count is polled.
    EXPECT_TRUE(WaitFor([] { return ZombieChildren() == 0; }));
}

TEST(SpawnShell, ArgumentsAreNeverShellSyntax) {
    vok_test::TempFolder folder;
    // The blanks and the semicolon must reach touch inside a single argument and end up in the
    // file name.
    const std::string odd = folder / "a; touch b";
    SpawnShell shell;
    ASSERT_TRUE(shell.StartHidden({"touch", odd}));
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(odd); }));
    EXPECT_FALSE(std::filesystem::exists(folder / "b"));
}

TEST(SpawnShell, NothingToStartFails) {
    SpawnShell shell;
    EXPECT_FALSE(shell.StartHidden({}));
    EXPECT_FALSE(shell.StartHidden({""}));
    // A missing program must be reported by the start itself, although the start does not wait for
    // programs to finish.
    EXPECT_FALSE(shell.StartHidden({"/nonexistent/vok-no-such-program"}));
}

TEST(SystemShell, SandboxStartsNothing) {
    vok_test::TempFolder folder;
    setenv("VOKDNSOPT_ROOT", folder.path().c_str(), 1);
    const std::string marker = folder / "started";
    // GetShell() takes the sandbox root into account, while a SpawnShell built directly starts
    // programs regardless.
    EXPECT_FALSE(GetShell().StartHidden({"touch", marker}));
    // A plain start in the same process does run, so the marker would have appeared.
    SpawnShell().StartHidden({"touch", marker + "2"});
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(marker + "2"); }));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace platform
