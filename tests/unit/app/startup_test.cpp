// Start-up, single instance and shutdown: the program's entry sequence run in a child
// process from a product folder laid out in a temporary folder, with a stand-in main
// dialog (startup_harness.cpp) on the headless host and a sandbox root.
#include "app/startup.h"

#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/lab/child_process.h"
#include "tests/support/temp_folder.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vok_test::ReadWholeFile;
using vok_test::TempFolder;
using vok_test::WriteWholeFile;

// The folder must exist, because fs::canonical throws for a missing path. Without VOK_BINARY_DIR
// the current folder is taken as the build folder.
std::string BuiltProduct() {
    const char* dir = std::getenv("VOK_BINARY_DIR");
    return fs::canonical(dir ? dir : ".").string() + "/product";
}

// Polls every 10 ms. The file is looked for before the clock, so one that appears during the last
// sleep still counts even when the deadline has just passed.
bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The child processes inherit the environment of this one, so the variables set here decide where
// they keep their lock and state. They have to be set before Run() is called.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The product: the harness copied in (its own file decides the product folder),
        // the built libraries linked, the configuration copied so a test may break it.
        fs::create_directories(Product("VokDnsOpt"));
        fs::copy_file(STARTUP_HARNESS, Product("VokDnsOpt/VokDnsOpt"));
        for (const fs::directory_entry& entry : fs::directory_iterator(BuiltProduct())) {
            const std::string name = entry.path().filename().string();
            // The harness already stands at this name, and making a link over it would throw.
            if (name == "VokDnsOpt") continue;
            if (name == "config") {
                fs::copy(entry.path(), Product("config"), fs::copy_options::recursive);
            } else {
                // A test that removes a library removes only this link; the built file stays for
                // the others.
                fs::create_symlink(entry.path(), Product(name));
            }
        }
        fs::create_directories(temp_ / "marks");
        fs::create_directories(temp_ / "root");
        setenv("VOKDNSOPT_ROOT", (temp_ / "root").c_str(), 1);
        setenv("XDG_STATE_HOME", (temp_ / "state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
        setenv("VOK_HARNESS_MARKS", (temp_ / "marks").c_str(), 1);
        // The tests must not depend on the desktop they are run from. The lab variable is cleared
        // because one test sets it, and it would stay set for later tests in the same process.
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("VOKDNSOPT_LAB");
    }

    std::string Product(const std::string& relative) const { return temp_ / ("product/" + relative); }
    std::string Mark(const std::string& name) const { return temp_ / ("marks/" + name); }
    std::string LockFile() const { return temp_ / "root/run/vok-mutex-{F046F58F-B942-450f-9341-8BBD58D180E8}.lock"; }

    // Runs the program with the words; standard error goes to the file "stderr".
    lab::RunResult Run(const std::vector<std::string>& words = {}) const {
        // With exec the shell is replaced by the program, so the exit code is the program's own.
        // The single quotes carry spaces, double quotes and empty words through unchanged, but a
        // word must not itself contain a single quote.
        std::string command = "exec '" + Product("VokDnsOpt/VokDnsOpt") + "'";
        for (const std::string& word : words) command += " '" + word + "'";
        // Standard output stays in the result, so its lines can be compared exactly. Overlapping
        // runs share this file and each start empties it, so Errors() is meant for tests with one
        // run at a time.
        command += " 2>'" + (temp_ / "stderr") + "'";
        return lab::RunProgram({"/bin/sh", "-c", command}, 60s);
    }
    std::string Errors() const { return ReadWholeFile(temp_ / "stderr"); }

    // Tries to take the lock without waiting; failure counts as held. flock belongs to the opened
    // file, so a lock held by a child conflicts with this descriptor. If the attempt succeeds,
    // closing the descriptor gives the lock back. A missing file means not held.
    bool LockIsHeld() const {
        const int fd = ::open(LockFile().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

    TempFolder temp_;
};

TEST_F(StartupTest, StartsShowsTheWindowAndEndsWithZero) {
    const lab::RunResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    // One line from each stage: the runner, the dialog's timer and the end of main. With no
    // lifetime set the window closes at its first timer tick, so nobody has flashed it.
    EXPECT_EQ(result.output, "prefer 0\nflashed 0\nexit 0\n");
    EXPECT_TRUE(fs::exists(Mark("shown")));
    // The lock file stays on disk after the end. That is why the tests for an early end can take
    // its absence as proof that the lock was never reached.
    EXPECT_TRUE(fs::exists(LockFile()));
    EXPECT_EQ(Errors(), "");
}

TEST_F(StartupTest, CommandLineWordInAnyCaseSetsThePreference) {
    EXPECT_EQ(Run({"vOKmAINpAGErEPAIR"}).output, "prefer 1\nflashed 0\nexit 0\n");
    // A second word cancels the preference even when the first one matches.
    EXPECT_EQ(Run({"VokMainPageRepair", "again"}).output, "prefer 0\nflashed 0\nexit 0\n");
}

// Needs no child process, since the check is a function of the words alone. Quotes, spaces and
// dashes count as part of a word, so only a difference in case is forgiven.
TEST(CommandLineWord, OnlyTheWordAloneCounts) {
    struct Case {
        std::vector<std::string> words;
        bool repair;
    } cases[] = {
        {{"VokMainPageRepair"}, true},
        {{"vokmainpagerepair"}, true},
        {{"VOKMAINPAGEREPAIR"}, true},
        {{}, false},
        {{""}, false},
        {{"VokMainPageRepair", "x"}, false},
        {{"\"VokMainPageRepair\""}, false},
        {{" VokMainPageRepair"}, false},
        {{"VokMainPageRepai"}, false},
        {{"--VokMainPageRepair"}, false},
    };
    for (const Case& row : cases) {
        std::string shown;
        // The brackets make an empty word or a leading space visible in a failure message.
        for (const auto& word : row.words) shown += "[" + word + "]";
        EXPECT_EQ(IsRepairCommandLine(row.words), row.repair) << shown;
    }
}

TEST_F(StartupTest, MissingUtilityLibraryEndsAtOnceWithoutWindowOrLock) {
    fs::remove(Product("VokUtil.so"));
    const lab::RunResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    // There is no "prefer" line, so the runner was never called, and the exit code is still 0.
    EXPECT_EQ(result.output, "exit 0\n");
    EXPECT_FALSE(fs::exists(Mark("runner")));
    EXPECT_FALSE(fs::exists(LockFile()));
}

TEST_F(StartupTest, BrokenSkinDescriptionEndsStartUpWithOneLineNamingTheFile) {
    WriteWholeFile(Product("config/defaultskin/Veneer.xml"), "<Veneer><Font");
    const lab::RunResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "exit 0\n");
    EXPECT_EQ(Errors(), "VokDnsOpt: cannot read the skin description " + Product("config/defaultskin/Veneer.xml") + "\n");
    // The skin is tried before the lock is taken, so a broken description leaves no lock file
    // behind.
    EXPECT_FALSE(fs::exists(LockFile()));
}

TEST_F(StartupTest, MalformedLabFileStopsBeforeAnythingElseNamingTheLine) {
    WriteWholeFile(temp_ / "lab.conf", "dns_port = 5353\nthis line has no equals sign\n");
    setenv("VOKDNSOPT_LAB", (temp_ / "lab.conf").c_str(), 1);
    const lab::RunResult result = Run();
    EXPECT_EQ(result.exitCode, LabFileExitStatus);
    // Even the "exit" line is missing: the process ends inside VokDnsOptMain, before the harness
    // gets to print it.
    EXPECT_EQ(result.output, "");
    // The fault is in the second line of the file, so the message must contain the path followed
    // by ":2".
    EXPECT_NE(Errors().find(temp_ / "lab.conf:2"), std::string::npos) << Errors();
    EXPECT_FALSE(fs::exists(LockFile()));
}

TEST_F(StartupTest, MainWindowThatCannotBeMadeEndsWithZeroWithoutLoop) {
    setenv("VOK_HARNESS_TEMPLATE", "9999", 1);
    const lab::RunResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    // "prefer 0" shows that the runner was reached, and the missing "flashed" line that no dialog
    // timer ever ran to its end.
    EXPECT_EQ(result.output, "prefer 0\nexit 0\n");
}

// The program itself, not the harness: without a desktop to show the window on it
// must not run unseen, holding the lock that every later start defers to.
TEST_F(StartupTest, ProgramWithoutDisplaySaysSoAndEndsWithoutTheLock) {
    const std::string program = BuiltProduct() + "/VokDnsOpt/VokDnsOpt";
    for (const char* display : {"", ":4093"}) {
        // The empty entry leaves DISPLAY unset, as SetUp made it; the other names a display that
        // no server is expected to answer.
        if (*display) setenv("DISPLAY", display, 1);
        const lab::RunResult result = lab::RunProgram({program}, 30s);
        EXPECT_EQ(result.exitCode, 1) << "DISPLAY=" << display;
        EXPECT_NE(result.errors.find("no display"), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(LockFile())) << "DISPLAY=" << display;
    }
}

TEST_F(StartupTest, SecondStartFlashesTheFirstWindowAndEndsWithZero) {
    // Long enough that the flash, not the lifetime, ends the first window.
    setenv("VOK_HARNESS_LIFE_MS", "60000", 1);
    lab::RunResult first;
    std::thread firstRun([&] { first = Run(); });
    ASSERT_TRUE(WaitForFile(Mark("shown"), 30s));
    // The first start made this marker. It is removed so that finding it again would mean that the
    // second start had entered the runner.
    fs::remove(Mark("runner"));
    const lab::RunResult second = Run();
    // The result of the first run is written by the thread, so it may be read only after this
    // join.
    firstRun.join();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.output, "exit 0\n");
    EXPECT_FALSE(fs::exists(Mark("runner")));
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.output, "prefer 0\nflashed 1\nexit 0\n");
}

TEST_F(StartupTest, SecondStartBeforeTheFirstWindowEndsWithoutFlashing) {
    setenv("VOK_HARNESS_WAIT_FOR", Mark("go").c_str(), 1);
    lab::RunResult first;
    std::thread firstRun([&] { first = Run(); });
    // The marker is written before the runner begins to wait, so from here the first start holds
    // the lock but has no window yet.
    ASSERT_TRUE(WaitForFile(Mark("runner"), 30s));
    EXPECT_TRUE(LockIsHeld());
    fs::remove(Mark("runner"));
    const lab::RunResult second = Run();
    // Only now may the first start make its window. Written any earlier, the second start could
    // find a window to flash, and the "flashed 0" below would depend on timing.
    WriteWholeFile(Mark("go"), "");
    firstRun.join();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.output, "exit 0\n");
    EXPECT_FALSE(fs::exists(Mark("runner")));
    EXPECT_EQ(first.output, "prefer 0\nflashed 0\nexit 0\n");
}

}  // namespace
}  // namespace app
