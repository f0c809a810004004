// The commands in this process, over the platform fakes and the loopback lab.
#include "app/cli/cli_commands.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "app/cli/cli_output.h"
#include "platform/text/text_helpers.h"
#include "history/restore.h"
#include "netconfig/dns_backup.h"
#include "online/http_request.h"
#include "platform/process/durable_file.h"
#include "tests/unit/engine/measure_lab.h"
#include "tests/unit/history/history_test_support.h"
#include "tests/unit/netconfig/netconfig_fakes.h"
#include "ui/text_catalogue.h"

namespace cli {
namespace {

// The last part must match the adapter name that SetUp makes active, or the tests would look at
// another adapter's servers.
const std::wstring kKey =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{6A2B-CARD}";

// The adapter's NameServer as a resolver manager that can refuse a change.
class RefusingRegistry : public platform::MemoryRegistry {
  public:
    // Tests switch this in the middle of a run, to have the same command refused and then let
    // through.
    bool refuse = false;
    bool SetValue(platform::Hive hive, const std::wstring& path, const std::wstring& name,
                  const platform::RegistryValue& value) override {
        // Only the server list is refused; other values, such as a backup, are still written.
        // DeleteValue does the same, so a change fails whether it sets the list or removes it.
        if (refuse && name == L"NameServer") return false;
        return MemoryRegistry::SetValue(hive, path, name, value);
    }
    bool DeleteValue(platform::Hive hive, const std::wstring& path, const std::wstring& name) override {
        if (refuse && name == L"NameServer") return false;
        return MemoryRegistry::DeleteValue(hive, path, name);
    }
};

class CommandsTest : public netconfig::NetconfigTest {
  protected:
    // Members are initialized before this body runs, so refusing already exists. The swap happens
    // before SetUp, which therefore fills this registry and not the base fixture's.
    CommandsTest() { registry = refusing; }

    void SetUp() override {
        NetconfigTest::SetUp();
        ASSERT_TRUE(lab.dns);
        ASSERT_TRUE(online::EnsureNetLibrary());
        // Each test site resolves to the same quick lab site, so measuring needs no outside name
        // server.
        for (int i = 0; i < engine::TestSiteCount; ++i) lab.Resolve(i, lab.quickSite);
        MakeActive(Adapter("{6A2B-CARD}", platform::kIfTypeEthernet, 7));
        // Static intranet servers behind a gateway that answers.
        ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, L"NameServer",
                                      L"192.168.1.1,8.8.8.8"));
        ipHelper->arpAnswers.insert(platform::ParseDottedQuad("192.168.1.1"));
    }

    // Both output streams are emptied first, so checks after a call see that run alone. The input
    // is left as it is; a test that answers a question sets it itself.
    int Run(const CliOptions& options) {
        out.str("");
        err.str("");
        // The callback supplies the reason that a failed write shows in brackets. The interactive
        // flag is read anew for each run, so a test can change it between runs.
        CommandIo io{out, err, in, false, [] { return std::string("refused by the test"); }, interactive};
        return RunCommand(options, io);
    }
    // Another process's hold on the history's lock, as it names itself in the lock file.
    static int HoldHistoryLock(const history::StateHomeSandbox& home, const std::string& holder) {
        std::filesystem::create_directories(home.Folder());
        const int fd = open((home.File() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        // An flock lock belongs to the open file and not to the process, so this descriptor shuts
        // out the command's own open of the same file, just as another process would. The lock
        // lasts until the test closes the returned descriptor.
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(pwrite(fd, holder.data(), holder.size(), 0), static_cast<ssize_t>(holder.size()));
        return fd;
    }
    std::wstring NameServer() {
        std::wstring value;
        // A missing value gets a text of its own, to tell it from a list that is present but
        // empty.
        if (!registry->GetText(platform::Hive::LocalMachine, kKey, L"NameServer", 256, &value)) return L"(none)";
        return value;
    }
    static CliOptions Apply(const std::string& primary) {
        CliOptions apply;
        apply.command = Command::Apply;
        apply.primary = primary;
        // The confirmation is answered in advance; tests about the question set this back to
        // false.
        apply.yes = true;
        return apply;
    }

    // Only the lab is ever measured here: the current (intranet) servers are left out.
    CliOptions Measure(OutputFormat format = OutputFormat::Table) const {
        CliOptions options;
        options.command = Command::Measure;
        options.format = format;
        options.noCurrent = true;
        options.servers = {lab.Server()};
        return options;
    }

    // Kept under its own type beside the base's registry pointer, so that tests can reach the
    // refuse switch.
    std::shared_ptr<RefusingRegistry> refusing = std::make_shared<RefusingRegistry>();
    engine::MeasureLab lab;
    std::ostringstream out, err;
    std::istringstream in;
    bool interactive = true;  // a person could answer on in
};

TEST_F(CommandsTest, IntranetGuardWarnsAndStopsUnlessForced) {
    EXPECT_EQ(Run(Measure()), ExitNothingMeasured);
    EXPECT_NE(out.str().find(PlainUtf8(ui::texts::IntranetNotice)), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("--force"), std::string::npos);
    EXPECT_NE(out.str().find("内网DNS"), std::string::npos);
    // The lab server was named in the options, so zero queries shows that the guard came before
    // any measuring.
    EXPECT_EQ(lab.dns->TotalQueries(), 0);

    EXPECT_EQ(Run(Measure(OutputFormat::Json)), ExitNothingMeasured);
    Json::Value doc;
    // The same guard in JSON: the rows are still listed, but the first is marked as not measured
    // and nothing is recommended.
    std::istringstream json(out.str());
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), json, &doc, nullptr)) << out.str();
    EXPECT_EQ(doc["decision"]["outcome"].asString(), "intranet");
    ASSERT_EQ(doc["rows"].size(), 2u);
    EXPECT_EQ(doc["rows"][0]["provider"].asString(), "内网DNS");
    EXPECT_EQ(doc["rows"][1]["provider"].asString(), "本地DNS");
    EXPECT_FALSE(doc["rows"][0]["measured"].asBool());
    EXPECT_TRUE(doc["recommended"].isNull());
    EXPECT_EQ(lab.dns->TotalQueries(), 0);

    CliOptions forced = Measure();
    // Only force differs from the first run, so the measurement that follows is due to it alone.
    forced.force = true;
    EXPECT_EQ(Run(forced), ExitDone) << err.str();
    // The sites, and the one query for a name that cannot exist.
    EXPECT_EQ(lab.dns->TotalQueries(), engine::TestSiteCount + 1);
    EXPECT_NE(out.str().find(PlainUtf8(ui::texts::RecommendHeadline)), std::string::npos) << out.str();
}

TEST_F(CommandsTest, NoUsableAddressIsNoNetwork) {
    // The answering gateway is taken away as well as the address, so that nothing is left that
    // looks like a network.
    ipHelper->arpAnswers.clear();
    MakeActive(Adapter("{6A2B-CARD}", platform::kIfTypeEthernet, 7, "Ethernet card", "0.0.0.0"));
    EXPECT_EQ(Run(Measure()), ExitNothingMeasured);
    EXPECT_NE(out.str().find(PlainUtf8(ui::texts::NoNetworkHeadline)), std::string::npos) << out.str();
    EXPECT_EQ(lab.dns->TotalQueries(), 0);
}

TEST_F(CommandsTest, ApplyNeedsTheHistorysLockAndNamesWhoHasIt) {
    history::StateHomeSandbox home;
    struct Row {
        const char* holder;
        const char* named;
    };
    // The two holder texts differ in letter case, and that decides whether the message names the
    // window or another command-line run.
    for (const Row row : {Row{"VokDnsOpt 77\n", "the VokDnsOpt window (process 77) holds the history"},
                          Row{"vokdnsopt 78\n", "another vokdnsopt (process 78) is changing the history"}}) {
        const int fd = HoldHistoryLock(home, row.holder);
        EXPECT_EQ(Run(Apply("127.0.0.70")), ExitWriteFailed) << row.holder;
        EXPECT_NE(err.str().find(row.named), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("nothing was changed"), std::string::npos) << err.str();
        EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8");
        // measure --apply stops before it measures.
        CliOptions measure = Measure();
        // With force and yes set, neither the intranet guard nor the question can be what stops
        // this run, which leaves the lock.
        measure.force = true;
        measure.apply = true;
        measure.yes = true;
        EXPECT_EQ(Run(measure), ExitWriteFailed) << row.holder;
        EXPECT_EQ(lab.dns->TotalQueries(), 0);
        // The history is listed all the same.
        CliOptions list;
        list.command = Command::History;
        EXPECT_EQ(Run(list), ExitDone);
        EXPECT_TRUE(err.str().empty()) << err.str();
        // Closing releases the lock; otherwise the next row's non-blocking attempt to take it
        // would fail.
        close(fd);
    }
}

// The record is saved before the write: a history that cannot be saved stops the apply,
// a folder that cannot be written is named, and nothing is changed.
TEST_F(CommandsTest, AnApplyWhoseRecordCannotBeSavedChangesNothing) {
    history::StateHomeSandbox home;
    for (const int error : {ENOSPC, EROFS}) {
        // A nonzero result makes that file call fail with the given errno, and zero lets it go
        // ahead.
        platform::SetFileCallHook([error](platform::FileCall call) {
            return call == platform::FileCall::CreateTemporary || call == platform::FileCall::Write ? error : 0;
        });
        const int status = Run(Apply("127.0.0.70"));
        // The hook is process-wide, so it is removed before any check can leave the test or read a
        // file.
        platform::SetFileCallHook(nullptr);
        EXPECT_EQ(status, ExitWriteFailed);
        EXPECT_NE(err.str().find("nothing was changed"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(std::strerror(error)), std::string::npos) << err.str();
        // The offer to restore must not appear, since no record exists to restore from.
        EXPECT_EQ(out.str().find("can be restored"), std::string::npos) << out.str();
        EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8");
    }
    // After the loop err holds the last run only, so this looks at the read-only case, EROFS.
    EXPECT_NE(err.str().find("cannot be written"), std::string::npos) << err.str();
    EXPECT_EQ(history::ReadBytes(home.File()).size(), 0u);
}

// A damaged history is reported: by a reader as it is, by a change as the copy it kept.
TEST_F(CommandsTest, ADamagedHistoryIsReportedAndKept) {
    history::StateHomeSandbox home;
    // Forty equal bytes are no valid history, yet easy to compare byte for byte afterwards.
    const std::vector<uint8_t> damaged(40, 0x41);
    home.WriteFile(damaged);
    CliOptions list;
    list.command = Command::History;
    // Listing still ends with success, and the file stays untouched: only a command that changes
    // the history sets the damaged one aside.
    EXPECT_EQ(Run(list), ExitDone);
    EXPECT_NE(err.str().find("is damaged"), std::string::npos) << err.str();
    EXPECT_EQ(history::ReadBytes(home.File()), damaged);

    ASSERT_EQ(Run(Apply("127.0.0.70")), ExitDone) << err.str();
    EXPECT_NE(err.str().find("was damaged; it is kept as " + home.File() + ".bad"), std::string::npos) << err.str();
    EXPECT_EQ(history::ReadBytes(home.File() + ".bad"), damaged);
    // The new history starts afresh with just this apply's entry.
    EXPECT_EQ(history::RestoreEntryCount(), 1u);
}

// A restore whose save fails says so and ends with 3; the file keeps every entry.
TEST_F(CommandsTest, ARestoreWhoseSaveFailsSaysSo) {
    history::StateHomeSandbox home;
    ASSERT_EQ(Run(Apply("127.0.0.70")), ExitDone) << err.str();
    const auto before = history::ReadBytes(home.File());
    CliOptions restore;
    restore.command = Command::Restore;
    restore.entry = 0;
    // The hook goes in only after the apply, whose own save must succeed to leave an entry.
    // Failing the sync lets the new file be written but not completed.
    platform::SetFileCallHook([](platform::FileCall call) { return call == platform::FileCall::Sync ? EIO : 0; });
    const int status = Run(restore);
    platform::SetFileCallHook(nullptr);
    EXPECT_EQ(status, ExitWriteFailed);
    EXPECT_NE(err.str().find("entry 0 is still listed"), std::string::npos) << err.str();
    EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8") << "the restore itself went through";
    // Equal bytes show that the failed save left the old file in place, entry included, although
    // the servers are already back.
    EXPECT_EQ(history::ReadBytes(home.File()), before);
}

TEST_F(CommandsTest, RefusedWritesRecordNothingAndKeepTheEntry) {
    history::StateHomeSandbox home;
    refusing->refuse = true;
    EXPECT_EQ(Run(Apply("127.0.0.70")), ExitWriteFailed);
    EXPECT_NE(err.str().find("could not be written (refused by the test)"), std::string::npos) << err.str();
    // The record is saved ahead of the write, so a count of zero shows that it was taken out again
    // when the write was refused.
    EXPECT_EQ(history::RestoreEntryCount(), 0u);

    refusing->refuse = false;
    ASSERT_EQ(Run(Apply("127.0.0.70")), ExitDone) << err.str();
    EXPECT_EQ(NameServer(), L"127.0.0.70");
    ASSERT_EQ(history::RestoreEntryCount(), 1u);

    CliOptions restore;
    restore.command = Command::Restore;
    restore.entry = 0;
    refusing->refuse = true;
    EXPECT_EQ(Run(restore), ExitWriteFailed);
    EXPECT_NE(err.str().find("it is kept"), std::string::npos) << err.str();
    EXPECT_EQ(history::RestoreEntryCount(), 1u);
    // The second kind of restore, back to automatic servers, is refused in the same way. The entry
    // is cleared so that the request asks for one thing only.
    restore.entry.reset();
    restore.automatic = true;
    EXPECT_EQ(Run(restore), ExitWriteFailed);

    refusing->refuse = false;
    restore.automatic = false;
    restore.entry = 0;
    EXPECT_EQ(Run(restore), ExitDone) << err.str();
    EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8");
    // A restore that succeeds uses up its entry; the refused ones above left it in place.
    EXPECT_EQ(history::RestoreEntryCount(), 0u);
}

TEST_F(CommandsTest, RestoreNeedsTheHistorysLockToRemoveTheEntryFrom) {
    // The backup another program left is an entry even when the history file is held.
    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, netconfig::BackupValue,
                                  L"9.9.9.9|kept"));
    history::StateHomeSandbox home;
    const int fd = HoldHistoryLock(home, "VokDnsOpt 77\n");
    CliOptions restore;
    restore.command = Command::Restore;
    // The history file holds no entries, so entry 0 is the backup in the registry.
    restore.entry = 0;
    EXPECT_EQ(Run(restore), ExitWriteFailed);
    EXPECT_NE(err.str().find("nothing was changed"), std::string::npos) << err.str();
    EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8");
    EXPECT_EQ(history::RestoreEntryCount(), 1u);
    close(fd);

    // The same request goes through once the lock is free, so the lock alone had stopped it. The
    // backup counts as an entry until then and is gone afterwards.
    EXPECT_EQ(Run(restore), ExitDone) << err.str();
    EXPECT_EQ(NameServer(), L"9.9.9.9");
    EXPECT_EQ(history::RestoreEntryCount(), 0u);
}

TEST_F(CommandsTest, AutomaticServersWhenTheyAreAlreadyAutomaticIsNoFailure) {
    // An adapter without a NameServer value is on automatic servers, so the command finds nothing
    // to do.
    ASSERT_TRUE(registry->DeleteValue(platform::Hive::LocalMachine, kKey, L"NameServer"));
    CliOptions restore;
    restore.command = Command::Restore;
    restore.automatic = true;
    EXPECT_EQ(Run(restore), ExitDone) << err.str();
    EXPECT_NE(out.str().find("already uses automatic servers"), std::string::npos) << out.str();
    EXPECT_TRUE(err.str().empty()) << err.str();
    EXPECT_EQ(NameServer(), L"(none)");
}

TEST_F(CommandsTest, ApplyingAsksFirst) {
    history::StateHomeSandbox home;
    CliOptions apply = Apply("127.0.0.70");
    apply.yes = false;
    // End of input, a plain no, a longer phrase that starts with yes, and a bare Enter all count
    // as no.
    for (const char* answer : {"", "n\n", "yes please\n", "\n"}) {
        // An earlier read may have left the stream at its end, and str() does not reset that
        // state; without clear() the next answer could not be read.
        in.clear();
        in.str(answer);
        EXPECT_EQ(Run(apply), ExitWriteFailed) << answer;
        EXPECT_NE(err.str().find("[y/N]"), std::string::npos) << answer;
        EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8") << answer;
        EXPECT_EQ(history::RestoreEntryCount(), 0u) << answer;
    }

    // Nobody to ask: refused at once, before anything is measured.
    interactive = false;
    CliOptions unattended = Measure();
    unattended.force = true;
    unattended.apply = true;
    EXPECT_EQ(Run(unattended), ExitWriteFailed);
    EXPECT_NE(err.str().find("--yes"), std::string::npos) << err.str();
    // No question is printed when nobody can answer it; the message points to --yes instead.
    EXPECT_EQ(err.str().find("[y/N]"), std::string::npos);
    EXPECT_EQ(lab.dns->TotalQueries(), 0);
    EXPECT_EQ(Run(apply), ExitWriteFailed);
    EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8");
    interactive = true;

    // One run per process: the measured pair, after a yes.
    CliOptions measure = Measure();
    measure.force = true;
    measure.apply = true;
    // The list of refused answers is over; this run gets a real yes, given on the stream before
    // the command starts.
    in.clear();
    in.str("y\n");
    EXPECT_EQ(Run(measure), ExitDone) << err.str();
    EXPECT_NE(err.str().find("[y/N]"), std::string::npos);
    // The lab server was the only candidate, so it is the one that must have been written.
    EXPECT_EQ(NameServer(), platform::AnsiToWide(lab.Server()));
    ASSERT_EQ(history::RestoreEntryCount(), 1u);
    history::OptimizeRecord record;
    ASSERT_TRUE(history::GetRestoreEntry(0, &record));
    EXPECT_EQ(record.primary, "192.168.1.1");
    EXPECT_EQ(record.secondary, "8.8.8.8");
}

}  // namespace
}  // namespace cli
