// The commands in this process, over the platform fakes and the loopback lab.
#include "app/cli/cli_commands.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>

#include "app/cli/cli_output.h"
#include "online/http_request.h"
#include "tests/unit/engine/measure_lab.h"
#include "tests/unit/netconfig/netconfig_fakes.h"
#include "ui/text_catalogue.h"

namespace cli {
namespace {

const std::wstring kKey =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{6A2B-CARD}";

class CommandsTest : public netconfig::NetconfigTest {
  protected:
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

    int Run(const CliOptions& options) {
        out.str("");
        err.str("");
        CommandIo io{out, err, in, false};
        return RunCommand(options, io, false);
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

    engine::MeasureLab lab;
    std::ostringstream out, err;
    std::istringstream in;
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
    EXPECT_EQ(lab.dns->TotalQueries(), engine::TestSiteCount);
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
    CliOptions apply;
    apply.command = Command::Apply;
    apply.primary = "127.0.0.70";
    apply.yes = true;
    // Run() says the history could not be loaded (another instance holds it).
    EXPECT_EQ(Run(apply), ExitWriteFailed);
    EXPECT_NE(err.str().find("nothing was changed"), std::string::npos) << err.str();
    std::wstring value;
    EXPECT_TRUE(registry->GetText(platform::Hive::LocalMachine, kKey, L"NameServer", 256, &value));
    EXPECT_EQ(value, L"192.168.1.1,8.8.8.8");
}

}  // namespace
}  // namespace cli
