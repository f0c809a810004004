// The history and resolv.conf when a change is cut short: the terminal front end's
// apply and restore in a sandbox root, over the real resolv.conf backend, killed at
// every file call of the change in turn (the file-call hook ends a child process
// there), on a full file system, and meeting another process on the history's lock.
// After each, the history decodes with every record the user could still need and
// resolv.conf and its saved copy are whole.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/cli/cli_commands.h"
#include "history/history_file.h"
#include "netconfig/adapter_discovery.h"
#include "platform/linux/registry_bindings.h"
#include "platform/linux/resolv_conf.h"
#include "platform/net/fake_ip_helper.h"
#include "platform/process/durable_file.h"
#include "platform/process/fake_shell.h"
#include "platform/registry/file_registry.h"
#include "tests/unit/history/history_test_support.h"
#include "tests/unit/platform/linux/sysfs_tree.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using history::HistoryList;
using history::OptimizeRecord;

const std::string kOriginal = "# from the dhcp client\nsearch lan\nnameserver 192.168.1.1\n";

// A sandbox root whose resolv.conf the file backend edits for the adapter {eth0}.
class SandboxMachine {
public:
    SandboxMachine() {
        tree_.Add("eth0", 2, 1, "up", "pci0000:00/0000:00:1f.6");
        fs::create_directories(sandbox_.Root() + "/etc");
        platform::lnx::SystemResolverConfig config;
        config.resolvConf = ResolvConf();
        config.upstreamConf = sandbox_.Root() + "/run/upstream.conf";
        config.fileEdits = true;
        auto registry = std::make_shared<platform::FileRegistry>(
            platform::HiveFiles{sandbox_.Root() + "/machine.reg", sandbox_.Root() + "/user.reg"});
        platform::lnx::BindLinuxRegistry(*registry, tree_.Root(),
                                         std::make_shared<platform::lnx::SystemResolver>(config));
        platform::InstallRegistry(registry);
        auto ipHelper = std::make_shared<platform::FakeIpHelper>();
        ipHelper->adapters = {{"{eth0}", "Ethernet card", 2, 6, "192.168.1.10", "255.255.255.0", "192.168.1.1"}};
        ipHelper->bestInterface = 2;
        platform::InstallIpHelper(ipHelper);
        platform::InstallShell(std::make_shared<platform::FakeShell>());
        netconfig::AdapterKnown = netconfig::DiscoverActiveAdapter();
    }

    std::string ResolvConf() const { return sandbox_.Root() + "/etc/resolv.conf"; }
    std::string Saved() const { return platform::lnx::ResolvConfFile(ResolvConf()).BackupPath(); }
    const history::StateHomeSandbox& Home() const { return sandbox_; }

    // The history as the file holds it now; false when it does not decode.
    bool History(HistoryList* list) const {
        std::vector<uint8_t> bytes = history::ReadBytes(sandbox_.File());
        list->clear();
        return bytes.empty() || history::DecodeHistory(bytes.data(), bytes.size(), list);
    }

private:
    history::StateHomeSandbox sandbox_;
    voktest::SysfsTree tree_;
};

int RunCli(const CliOptions& options, std::string* errors = nullptr) {
    std::ostringstream out, err;
    std::istringstream in;
    CommandIo io{out, err, in, false, {}};
    const int status = RunCommand(options, io);
    if (errors) *errors = err.str();
    return status;
}

CliOptions Apply(const std::string& primary, const std::string& alternate) {
    CliOptions options;
    options.command = Command::Apply;
    options.primary = primary;
    options.alternate = alternate;
    options.yes = true;
    return options;
}

CliOptions Restore(size_t entry) {
    CliOptions options;
    options.command = Command::Restore;
    options.entry = entry;
    return options;
}

// Runs the command in a child that is killed at its killAt-th file call (0: never).
// True when the child was killed there, false when it ran to its end first.
bool RunKilledAt(const CliOptions& options, int killAt) {
    const pid_t child = fork();
    if (child == 0) {
        int calls = 0;
        platform::SetFileCallHook([&calls, killAt](platform::FileCall) {
            if (++calls == killAt) raise(SIGKILL);
            return 0;
        });
        _exit(RunCli(options));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

struct CrashCase {
    const char* name;
    // The machine before the change: applies made with the command itself.
    std::vector<std::pair<std::string, std::string>> before;
    CliOptions change;
    std::string newServer;  // resolv.conf's first server once the change is through
};

// What must hold after any crash: the history decodes and keeps every earlier record
// that is still a way back; resolv.conf is one whole file of before or after; a file of
// ours has its saved copy, and the copy is the original.
void ExpectNothingLost(const SandboxMachine& machine, const CrashCase& row, const HistoryList& earlier,
                       const std::string& resolvBefore, const std::string& where) {
    HistoryList now;
    ASSERT_TRUE(machine.History(&now)) << where << ": the history does not decode";
    std::string text;
    ASSERT_TRUE(platform::lnx::ReadTextFile(machine.ResolvConf(), text)) << where << ": resolv.conf is gone";
    const auto servers = platform::lnx::ParseNameservers(text);
    ASSERT_FALSE(servers.empty()) << where << ": resolv.conf is empty or partial:\n" << text;
    const bool changed = text != resolvBefore;
    if (changed) {
        EXPECT_EQ(servers[0], row.newServer) << where << ": " << text;
    }
    if (text.rfind(platform::lnx::kResolvConfMark, 0) == 0) {
        std::string saved;
        ASSERT_TRUE(platform::lnx::ReadTextFile(machine.Saved(), saved)) << where << ": no saved copy";
        EXPECT_EQ(saved, kOriginal) << where;
    }
    if (row.change.command == Command::Apply) {
        // Every earlier record stays; once the new pair is in place, its record is there.
        ASSERT_GE(now.size(), earlier.size()) << where;
        EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), now.begin())) << where;
        if (changed) {
            EXPECT_EQ(now.size(), earlier.size() + 1) << where << ": the replaced setting is not recorded";
        }
    } else {
        // The restored entry may go; every other record stays, in order.
        const size_t entry = *row.change.entry;
        HistoryList without = earlier;
        without.erase(without.begin() + static_cast<std::ptrdiff_t>(entry));
        EXPECT_TRUE(now == earlier || (changed && now == without)) << where << ": " << now.size() << " records";
    }
}

// Files of ours in resolv.conf's folder that are neither the file nor its saved copy.
size_t StrayFiles(const SandboxMachine& machine) {
    size_t strays = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(machine.ResolvConf()).parent_path()))
        if (entry.path() != machine.ResolvConf() && entry.path() != machine.Saved()) ++strays;
    return strays;
}

TEST(NothingLost, NoCrashPointOfAnApplyOrARestoreLosesTheWayBack) {
    const CrashCase rows[] = {
        {"first apply, from automatic servers", {}, Apply("9.9.9.9", "149.112.112.112"), "9.9.9.9"},
        {"apply over our own pair", {{"9.9.9.9", ""}}, Apply("1.1.1.1", ""), "1.1.1.1"},
        {"restore the automatic record", {{"9.9.9.9", ""}, {"1.1.1.1", ""}}, Restore(0), "192.168.1.1"},
        {"restore a static record", {{"9.9.9.9", ""}, {"1.1.1.1", ""}}, Restore(1), "9.9.9.9"},
    };
    for (const CrashCase& row : rows) {
        int crashes = 0;
        for (int killAt = 1;; ++killAt) {
            const std::string where = std::string(row.name) + ", killed at file call " + std::to_string(killAt);
            SandboxMachine machine;
            vok_test::WriteWholeFile(machine.ResolvConf(), kOriginal);
            for (const auto& [primary, alternate] : row.before)
                ASSERT_EQ(RunCli(Apply(primary, alternate)), ExitDone) << where;
            HistoryList earlier;
            ASSERT_TRUE(machine.History(&earlier));
            std::string resolvBefore;
            ASSERT_TRUE(platform::lnx::ReadTextFile(machine.ResolvConf(), resolvBefore));

            const bool killed = RunKilledAt(row.change, killAt);
            ExpectNothingLost(machine, row, earlier, resolvBefore, where);
            if (HasFatalFailure()) return;
            // The next change works from what the crash left, and clears what it left over.
            ASSERT_EQ(RunCli(Apply("8.8.4.4", "")), ExitDone) << where;
            std::string after;
            ASSERT_TRUE(platform::lnx::ReadTextFile(machine.ResolvConf(), after));
            EXPECT_EQ(platform::lnx::ParseNameservers(after)[0], "8.8.4.4") << where;
            EXPECT_EQ(StrayFiles(machine), 0u) << where;
            if (!killed) break;
            ++crashes;
        }
        EXPECT_GE(crashes, 3) << row.name << ": too few file calls to cut short";
    }
}

// The setting an apply replaces is read under the history's lock: another change that
// went through while this one waited for its yes is the setting recorded, not the one
// read before the question.
TEST(NothingLost, AChangeMadeWhileTheQuestionWaitsIsTheSettingRecorded) {
    SandboxMachine machine;
    vok_test::WriteWholeFile(machine.ResolvConf(), kOriginal);
    ASSERT_EQ(RunCli(Apply("9.9.9.9", "")), ExitDone);
    // The answer comes once another process has set 1.1.1.1.
    class OtherChangeThenYes : public std::streambuf {
    protected:
        int_type underflow() override {
            if (answered_) return traits_type::eof();
            answered_ = true;
            other_ = RunKilledAt(Apply("1.1.1.1", ""), 0) ? "killed" : "done";
            setg(yes_, yes_, yes_ + 2);
            return traits_type::to_int_type(yes_[0]);
        }

    public:
        std::string other_;

    private:
        bool answered_ = false;
        char yes_[2] = {'y', '\n'};
    } answer;
    std::istream in(&answer);
    std::ostringstream out, err;
    // A person answers on the terminal.
    CommandIo io{out, err, in, false, {}, true};
    CliOptions options = Apply("8.8.4.4", "");
    options.yes = false;
    ASSERT_EQ(RunCommand(options, io), ExitDone) << err.str();
    ASSERT_EQ(answer.other_, "done");
    EXPECT_NE(out.str().find("the replaced setting (1.1.1.1)"), std::string::npos) << out.str();
    HistoryList now;
    ASSERT_TRUE(machine.History(&now));
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0].primary, "");
    EXPECT_EQ(now[1].primary, "9.9.9.9");
    EXPECT_EQ(now[2].primary, "1.1.1.1") << "the setting 8.8.4.4 replaced";
}

// A file system that fills up while the history is saved: the apply writes nothing and
// says so, and the old history is as it was. Needs a private mount namespace.
TEST(NothingLost, AFullDiskStopsTheApplyBeforeAnythingIsWritten) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace (needs root)";
    SandboxMachine machine;
    vok_test::WriteWholeFile(machine.ResolvConf(), kOriginal);
    ASSERT_EQ(RunCli(Apply("9.9.9.9", "")), ExitDone);
    const std::vector<uint8_t> before = history::ReadBytes(machine.Home().File());
    ASSERT_FALSE(before.empty());
    // The history's folder on a tmpfs of its own, with its files, then filled to the brim.
    const std::string folder = machine.Home().Folder();
    const std::string copy = machine.Home().Root() + "/copy";
    fs::copy(folder, copy);
    ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k,mode=0700"), 0);
    for (const auto& entry : fs::directory_iterator(copy)) fs::copy(entry.path(), folder + "/" + entry.path().filename().string());
    {
        std::ofstream filler(folder + "/filler", std::ios::binary);
        const std::string block(1024, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    std::string errors;
    EXPECT_EQ(RunCli(Apply("1.1.1.1", ""), &errors), ExitWriteFailed);
    EXPECT_NE(errors.find("No space left on device"), std::string::npos) << errors;
    EXPECT_NE(errors.find("nothing was changed"), std::string::npos) << errors;
    EXPECT_EQ(history::ReadBytes(machine.Home().File()), before);
    std::string text;
    ASSERT_TRUE(platform::lnx::ReadTextFile(machine.ResolvConf(), text));
    EXPECT_EQ(platform::lnx::ParseNameservers(text), (std::vector<std::string>{"9.9.9.9"}));
    umount2(folder.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace cli
