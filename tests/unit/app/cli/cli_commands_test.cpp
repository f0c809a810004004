// The commands in this process, over the platform fakes and the loopback lab.
#include "app/cli/cli_commands.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/resource.h>

#include <csignal>
#include <sstream>

#include "app/cli/cli_output.h"
#include "platform/text/text_helpers.h"
#include "history/restore.h"
#include "netconfig/dns_backup.h"
#include "online/http_request.h"
#include "tests/unit/engine/measure_lab.h"
#include "tests/unit/history/history_test_support.h"
#include "tests/unit/netconfig/netconfig_fakes.h"
#include "ui/text_catalogue.h"

namespace cli {
namespace {

const std::wstring kKey =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{6A2B-CARD}";

// The adapter's NameServer as a resolver manager that can refuse a change.
class RefusingRegistry : public platform::MemoryRegistry {
  public:
    bool refuse = false;
    bool SetValue(platform::Hive hive, const std::wstring& path, const std::wstring& name,
                  const platform::RegistryValue& value) override {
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
    CommandsTest() { registry = refusing; }

    void SetUp() override {
        NetconfigTest::SetUp();
        ASSERT_TRUE(lab.dns);
        ASSERT_TRUE(online::EnsureNetLibrary());
        for (int i = 0; i < engine::TestSiteCount; ++i) lab.Resolve(i, lab.quickSite);
        MakeActive(Adapter("{6A2B-CARD}", platform::kIfTypeEthernet, 7));
        // Static intranet servers behind a gateway that answers.
        ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, L"NameServer",
                                      L"192.168.1.1,8.8.8.8"));
        ipHelper->arpAnswers.insert(platform::ParseDottedQuad("192.168.1.1"));
    }

    int Run(const CliOptions& options, bool historyLoaded = false) {
        out.str("");
        err.str("");
        CommandIo io{out, err, in, false, interactive};
        return RunCommand(options, io, historyLoaded);
    }
    std::wstring NameServer() {
        std::wstring value;
        if (!registry->GetText(platform::Hive::LocalMachine, kKey, L"NameServer", 256, &value)) return L"(none)";
        return value;
    }
    static CliOptions Apply(const std::string& primary) {
        CliOptions apply;
        apply.command = Command::Apply;
        apply.primary = primary;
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
    EXPECT_EQ(lab.dns->TotalQueries(), 0);

    EXPECT_EQ(Run(Measure(OutputFormat::Json)), ExitNothingMeasured);
    Json::Value doc;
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
    forced.force = true;
    EXPECT_EQ(Run(forced), ExitDone) << err.str();
    // The sites, and the one query for a name that cannot exist.
    EXPECT_EQ(lab.dns->TotalQueries(), engine::TestSiteCount + 1);
    EXPECT_NE(out.str().find(PlainUtf8(engine::TextRecommend)), std::string::npos) << out.str();
}

TEST_F(CommandsTest, NoUsableAddressIsNoNetwork) {
    ipHelper->arpAnswers.clear();
    MakeActive(Adapter("{6A2B-CARD}", platform::kIfTypeEthernet, 7, "Ethernet card", "0.0.0.0"));
    EXPECT_EQ(Run(Measure()), ExitNothingMeasured);
    EXPECT_NE(out.str().find(PlainUtf8(ui::texts::NoNetworkHeadline)), std::string::npos) << out.str();
    EXPECT_EQ(lab.dns->TotalQueries(), 0);
}

TEST_F(CommandsTest, ApplyNeedsAHistoryToRecordInto) {
    // The history could not be loaded (another instance holds it).
    EXPECT_EQ(Run(Apply("127.0.0.70"), false), ExitWriteFailed);
    EXPECT_NE(err.str().find("nothing was changed"), std::string::npos) << err.str();
    EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8");
    // measure --apply stops before it measures.
    CliOptions measure = Measure();
    measure.force = true;
    measure.apply = true;
    measure.yes = true;
    EXPECT_EQ(Run(measure, false), ExitWriteFailed);
    EXPECT_NE(err.str().find("nothing was changed"), std::string::npos) << err.str();
    EXPECT_EQ(lab.dns->TotalQueries(), 0);
    EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8");
}

TEST_F(CommandsTest, AnApplyWhoseRecordCannotBeSavedSaysSo) {
    history::StateHomeSandbox home;
    ASSERT_TRUE(history::LoadHistory());
    // Files of this process may not grow beyond 20 bytes: the history's save comes up short.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit limit{20, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int status = Run(Apply("127.0.0.70"), true);
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(status, ExitWriteFailed);
    EXPECT_NE(err.str().find("cannot be restored"), std::string::npos) << err.str();
    EXPECT_EQ(out.str().find("can be restored"), std::string::npos) << out.str();
    EXPECT_EQ(NameServer(), L"127.0.0.70");  // the write itself went through
}

TEST_F(CommandsTest, RefusedWritesRecordNothingAndKeepTheEntry) {
    history::StateHomeSandbox home;
    ASSERT_TRUE(history::LoadHistory());
    refusing->refuse = true;
    EXPECT_EQ(Run(Apply("127.0.0.70"), true), ExitWriteFailed);
    EXPECT_NE(err.str().find("could not be written"), std::string::npos) << err.str();
    EXPECT_EQ(history::RestoreEntryCount(), 0u);

    refusing->refuse = false;
    ASSERT_EQ(Run(Apply("127.0.0.70"), true), ExitDone) << err.str();
    EXPECT_EQ(NameServer(), L"127.0.0.70");
    ASSERT_EQ(history::RestoreEntryCount(), 1u);

    CliOptions restore;
    restore.command = Command::Restore;
    restore.entry = 0;
    refusing->refuse = true;
    EXPECT_EQ(Run(restore, true), ExitWriteFailed);
    EXPECT_NE(err.str().find("it is kept"), std::string::npos) << err.str();
    EXPECT_EQ(history::RestoreEntryCount(), 1u);
    restore.entry.reset();
    restore.automatic = true;
    EXPECT_EQ(Run(restore, true), ExitWriteFailed);

    refusing->refuse = false;
    restore.automatic = false;
    restore.entry = 0;
    EXPECT_EQ(Run(restore, true), ExitDone) << err.str();
    EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8");
    EXPECT_EQ(history::RestoreEntryCount(), 0u);
}

TEST_F(CommandsTest, RestoreNeedsAHistoryToRemoveTheEntryFrom) {
    // The backup another program left is an entry even when the history file is held.
    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, netconfig::BackupValue,
                                  L"9.9.9.9|kept"));
    history::StateHomeSandbox home;
    ASSERT_TRUE(history::LoadHistory());
    ASSERT_EQ(history::RestoreEntryCount(), 1u);
    CliOptions restore;
    restore.command = Command::Restore;
    restore.entry = 0;
    EXPECT_EQ(Run(restore, false), ExitWriteFailed);
    EXPECT_NE(err.str().find("nothing was changed"), std::string::npos) << err.str();
    EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8");
    EXPECT_EQ(history::RestoreEntryCount(), 1u);

    EXPECT_EQ(Run(restore, true), ExitDone) << err.str();
    EXPECT_EQ(NameServer(), L"9.9.9.9");
    EXPECT_EQ(history::RestoreEntryCount(), 0u);
}

TEST_F(CommandsTest, AutomaticServersWhenTheyAreAlreadyAutomaticIsNoFailure) {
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
    ASSERT_TRUE(history::LoadHistory());
    CliOptions apply = Apply("127.0.0.70");
    apply.yes = false;
    for (const char* answer : {"", "n\n", "yes please\n", "\n"}) {
        in.clear();
        in.str(answer);
        EXPECT_EQ(Run(apply, true), ExitWriteFailed) << answer;
        EXPECT_NE(err.str().find("[y/N]"), std::string::npos) << answer;
        EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8") << answer;
        EXPECT_EQ(history::RestoreEntryCount(), 0u) << answer;
    }

    // Nobody to ask: refused at once, before anything is measured.
    interactive = false;
    CliOptions unattended = Measure();
    unattended.force = true;
    unattended.apply = true;
    EXPECT_EQ(Run(unattended, true), ExitWriteFailed);
    EXPECT_NE(err.str().find("--yes"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("[y/N]"), std::string::npos);
    EXPECT_EQ(lab.dns->TotalQueries(), 0);
    EXPECT_EQ(Run(apply, true), ExitWriteFailed);
    EXPECT_EQ(NameServer(), L"192.168.1.1,8.8.8.8");
    interactive = true;

    // One run per process: the measured pair, after a yes.
    CliOptions measure = Measure();
    measure.force = true;
    measure.apply = true;
    in.clear();
    in.str("y\n");
    EXPECT_EQ(Run(measure, true), ExitDone) << err.str();
    EXPECT_NE(err.str().find("[y/N]"), std::string::npos);
    EXPECT_EQ(NameServer(), platform::AnsiToWide(lab.Server()));
    ASSERT_EQ(history::RestoreEntryCount(), 1u);
    history::OptimizeRecord record;
    ASSERT_TRUE(history::GetRestoreEntry(0, &record));
    EXPECT_EQ(record.primary, "192.168.1.1");
    EXPECT_EQ(record.secondary, "8.8.8.8");
}

}  // namespace
}  // namespace cli
