#include "app/cli/cli_output.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>

#include "engine/probe_model.h"
#include "engine/ranking.h"
#include "ui/text_catalogue.h"

namespace cli {
namespace {

constexpr float F = engine::FailureMs;

// Row 0 current and measured, row 1 current without a server, row 2 with a failed
// site, row 3 fastest; the pair is (3, 0).
RunReport SampleReport() {
    RunReport r;
    r.adapterName = "{eth0}";
    r.adapterDescription = "virtio_net";
    r.adapterAddress = "192.0.2.2";
    r.currentPrimary = "127.0.0.5";
    r.currentAutomatic = true;
    r.sites = {"s1.lab.test", "s2.lab.test"};
    RowResult current{"127.0.0.5", engine::ProviderLocal, L"0.04秒", true,
                      {{"s1.lab.test", 12.5f, 40.25f}, {"s2.lab.test", 11.0f, 41.0f}}, 11.5f, 40.5f};
    RowResult none{"", engine::ProviderLocal, engine::NoteNoServer, true, {}, 0, 0};
    RowResult failing{"127.0.0.6", L"", L"2.50秒", false,
                      {{"s1.lab.test", F, F}, {"s2.lab.test", 3.0f, 5000.8f}}, 2501.5f, 5000.0f};
    RowResult best{"8.8.8.8", L"谷歌DNS", L"0.01秒", false,
                   {{"s1.lab.test", 1.0f, 2.0f}, {"s2.lab.test", 1.0f, 2.0f}}, 1.0f, 2.0f};
    r.rows = {current, none, failing, best};
    r.rankingValues = {40.5f, engine::ExcludedMs, 5000.0f, 2.0f};
    r.outcome = Outcome::Recommend;
    r.headline = ui::texts::RecommendHeadline;
    r.hasPair = true;
    r.primary = 3;
    r.alternate = 0;
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CliText, MarkupBecomesPlainUtf8) {
    EXPECT_EQ(PlainUtf8(ui::texts::RecommendHeadline),
              "根据您的上网环境，帮您优选出了以下两个高质量的DNS服务器，建议立即启用！");
    EXPECT_EQ(PlainUtf8(ui::texts::RestoreOriginal), "原始DNS");
    EXPECT_EQ(PlainUtf8(engine::NoteNoServer), "--");
    EXPECT_EQ(PlainUtf8(L"plain [/.] text"), "plain [/.] text");
    EXPECT_EQ(PlainUtf8(L"[.]no end"), "[.]no end");
    EXPECT_EQ(DisplayWidth("本地DNS"), 7u);
    EXPECT_EQ(DisplayWidth("0.04秒"), 6u);
    EXPECT_EQ(DisplayWidth("-"), 1u);
}

TEST(CliText, CsvFieldsAndOrder) {
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField(" x"), "\" x\"");
    EXPECT_EQ(RankingOrder({40.0f, 5001.0f, 2.0f, 40.0f}, {true, false, true, true}),
              (std::vector<size_t>{2, 0, 3, 1}));
    // A measured row whose sites timed out ranks before a row that was not measured.
    EXPECT_EQ(RankingOrder({5001.0f, 5001.5f, 2.0f}, {false, true, true}),
              (std::vector<size_t>{2, 1, 0}));
    EXPECT_EQ(EntryTime(0), "");
    platform::FileTime t = 0;
    ASSERT_TRUE(platform::FileTimeFromCalendar({2026, 3, 0, 7, 9, 5, 0, 0}, &t));
    EXPECT_EQ(EntryTime(t), "2026-03-07 09:05");
}

TEST(CliRunOutput, JsonHoldsEveryRowSiteRankingAndDecision) {
    Json::Value doc;
    std::istringstream in(FormatRunJson(SampleReport()));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, nullptr));
    EXPECT_EQ(doc["adapter"]["name"].asString(), "{eth0}");
    EXPECT_TRUE(doc["current"]["automatic"].asBool());
    EXPECT_EQ(doc["current"]["secondary"].asString(), "");
    ASSERT_EQ(doc["rows"].size(), 4u);
    const Json::Value& row0 = doc["rows"][0];
    EXPECT_EQ(row0["provider"].asString(), "本地DNS");
    EXPECT_EQ(row0["note"].asString(), "0.04秒");
    EXPECT_TRUE(row0["current"].asBool());
    EXPECT_DOUBLE_EQ(row0["meanAccessMs"].asDouble(), 40.5);
    ASSERT_EQ(row0["sites"].size(), 2u);
    EXPECT_EQ(row0["sites"][0]["host"].asString(), "s1.lab.test");
    EXPECT_NEAR(row0["sites"][0]["resolveMs"].asDouble(), 12.5, 1e-9);
    EXPECT_NEAR(row0["sites"][0]["accessMs"].asDouble(), 40.25, 1e-9);
    EXPECT_FALSE(row0["sites"][0]["resolveFailed"].asBool());
    const Json::Value& none = doc["rows"][1];
    EXPECT_FALSE(none["measured"].asBool());
    EXPECT_TRUE(none["meanAccessMs"].isNull());
    EXPECT_EQ(none["note"].asString(), "--");
    const Json::Value& failed = doc["rows"][2]["sites"][0];
    EXPECT_TRUE(failed["resolveFailed"].asBool());
    EXPECT_TRUE(failed["accessFailed"].asBool());
    // The web time-out: the query succeeded, the request did not.
    EXPECT_FALSE(doc["rows"][2]["sites"][1]["resolveFailed"].asBool());
    EXPECT_TRUE(doc["rows"][2]["sites"][1]["accessFailed"].asBool());

    ASSERT_EQ(doc["ranking"].size(), 4u);
    EXPECT_EQ(doc["ranking"][0].asUInt(), 3u);
    EXPECT_EQ(doc["ranking"][1].asUInt(), 0u);
    EXPECT_EQ(doc["ranking"][3].asUInt(), 1u);
    EXPECT_EQ(doc["decision"]["outcome"].asString(), "recommend");
    EXPECT_EQ(doc["decision"]["text"].asString(), PlainUtf8(ui::texts::RecommendHeadline));
    EXPECT_EQ(doc["recommended"]["primary"]["address"].asString(), "8.8.8.8");
    EXPECT_EQ(doc["recommended"]["primary"]["provider"].asString(), "谷歌DNS");
    EXPECT_EQ(doc["recommended"]["alternate"]["index"].asUInt(), 0u);

    RunReport timedOut = SampleReport();
    timedOut.outcome = Outcome::AllSitesTimedOut;
    timedOut.hasPair = false;
    timedOut.hint = ui::texts::AllTimedOutHint;
    std::istringstream in2(FormatRunJson(timedOut));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in2, &doc, nullptr));
    EXPECT_TRUE(doc["recommended"].isNull());
    EXPECT_EQ(doc["decision"]["outcome"].asString(), "all_sites_timed_out");
    EXPECT_EQ(doc["decision"]["hint"].asString(), PlainUtf8(ui::texts::AllTimedOutHint));
}

TEST(CliRunOutput, CsvHasOneLinePerRowAndSite) {
    const auto lines = Lines(FormatRunCsv(SampleReport()));
    ASSERT_EQ(lines.size(), 1u + 2 + 1 + 2 + 2);
    EXPECT_EQ(lines[0],
              "row,address,provider,note,current,site,host,resolve_ms,access_ms,resolve_failed,"
              "access_failed,mean_resolve_ms,mean_access_ms,choice,protocol,handshake_ms");
    EXPECT_EQ(lines[1], "0,127.0.0.5,本地DNS,0.04秒,1,1,s1.lab.test,12.5,40.2,0,0,11.5,40.5,alternate,udp,");
    EXPECT_EQ(lines[3], "1,,本地DNS,--,1,,,,,,,,,,udp,");
    EXPECT_EQ(lines[4], "2,127.0.0.6,,2.50秒,0,1,s1.lab.test,5000.0,5000.0,1,1,2501.5,5000.0,,udp,");
    EXPECT_EQ(lines[5], "2,127.0.0.6,,2.50秒,0,2,s2.lab.test,3.0,5000.8,0,1,2501.5,5000.0,,udp,");
    EXPECT_EQ(lines[7], "3,8.8.8.8,谷歌DNS,0.01秒,0,2,s2.lab.test,1.0,2.0,0,0,1.0,2.0,primary,udp,");
}

// Encrypted rows carry their protocol and set-up time in every form, and a failure's
// reason where it is known.
TEST(CliRunOutput, EncryptedRowsShowProtocolSetUpAndReason) {
    RunReport report = SampleReport();
    report.rows[2].address = "tls://127.0.0.6#dns.lab.test";
    report.rows[3].address = "https://dns.lab.test/dns-query@127.0.0.7";
    report.probes = {{}, {}, {"tls", 3.25f, "certificate verify failed: unable to get local issuer certificate"},
                     {"https", 4.5f, ""}};

    const auto lines = Lines(FormatRunCsv(report));
    EXPECT_TRUE(lines[4].ends_with(",tls,3.2")) << lines[4];
    EXPECT_TRUE(lines[7].ends_with("primary,https,4.5")) << lines[7];

    Json::Value doc;
    std::istringstream in(FormatRunJson(report));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, nullptr));
    EXPECT_EQ(doc["rows"][0]["protocol"].asString(), "udp");
    EXPECT_TRUE(doc["rows"][0]["handshakeMs"].isNull());
    EXPECT_TRUE(doc["rows"][0]["error"].isNull());
    EXPECT_EQ(doc["rows"][2]["protocol"].asString(), "tls");
    EXPECT_DOUBLE_EQ(doc["rows"][2]["handshakeMs"].asDouble(), 3.25);
    EXPECT_EQ(doc["rows"][2]["error"].asString(),
              "certificate verify failed: unable to get local issuer certificate");
    EXPECT_EQ(doc["rows"][3]["protocol"].asString(), "https");

    const std::string table = FormatRunTable(report, false);
    EXPECT_NE(table.find("tls://127.0.0.6#dns.lab.test: connection set-up 3.2 ms"), std::string::npos)
        << table;
    EXPECT_NE(table.find("tls://127.0.0.6#dns.lab.test: certificate verify failed"), std::string::npos)
        << table;
}

TEST(CliRunOutput, TableAlignsWideTextsAndShowsTheDecision) {
    const std::string table = FormatRunTable(SampleReport(), false);
    const auto lines = Lines(table);
    // The header and the four rows: each column starts at the same display column.
    size_t header = 0;
    while (header < lines.size() && lines[header].rfind("#", lines[header].find_first_not_of(' ')) != 0) ++header;
    ASSERT_LT(header + 4, lines.size()) << table;
    const size_t noteColumn = DisplayWidth(lines[header].substr(0, lines[header].find("Note")));
    for (size_t i = 1; i <= 4; ++i) {
        const std::string& line = lines[header + i];
        const std::string note = i == 2 ? "--" : (i == 1 ? "0.04秒" : (i == 3 ? "2.50秒" : "0.01秒"));
        const size_t at = line.find(note);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(DisplayWidth(line.substr(0, at)), noteColumn) << line;
    }
    EXPECT_NE(lines[header + 1].find("40.5 ms"), std::string::npos);
    EXPECT_NE(lines[header + 4].find("primary"), std::string::npos);
    EXPECT_NE(table.find(PlainUtf8(ui::texts::RecommendHeadline)), std::string::npos);
    EXPECT_NE(table.find("Primary:    8.8.8.8  (row 3, 谷歌DNS)"), std::string::npos) << table;
    EXPECT_EQ(table.find("site1"), std::string::npos);

    const std::string verbose = FormatRunTable(SampleReport(), true);
    EXPECT_NE(verbose.find("site1 = s1.lab.test"), std::string::npos);
    EXPECT_NE(verbose.find("12.5/40.2"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("failed"), std::string::npos);
}

TEST(CliHistoryOutput, EntriesAsTheRestoreAreaListsThem) {
    platform::FileTime t = 0;
    ASSERT_TRUE(platform::FileTimeFromCalendar({2026, 12, 5, 18, 19, 40, 0, 0}, &t));
    std::vector<HistoryLine> lines = {
        {0, {"", "", 0}, false, false, false, L"", L""},
        {1, {"9.9.9.9", "149.112.112.112", t}, false, false, false, L"Vok", L"Vok"},
        {2, {"203.0.113.9", "", t}, true, true, false, L"", L""},
    };
    const std::string table = FormatHistoryTable(lines);
    const auto rows = Lines(table);
    ASSERT_EQ(rows.size(), 4u) << table;
    EXPECT_NE(rows[1].find("自动获取"), std::string::npos);
    EXPECT_NE(rows[1].find("原始DNS"), std::string::npos);
    EXPECT_NE(rows[2].find("149.112.112.112"), std::string::npos);
    EXPECT_NE(rows[2].find("Vok"), std::string::npos);
    EXPECT_NE(rows[2].find("2026-12-18 19:40"), std::string::npos);
    EXPECT_NE(rows[3].find("风险"), std::string::npos);
    EXPECT_NE(rows[3].find("(backup)"), std::string::npos);
    EXPECT_NE(rows[3].find("yes"), std::string::npos);
    EXPECT_EQ(FormatHistoryTable({}), "No recorded settings.\n");

    Json::Value doc;
    std::istringstream in(FormatHistoryJson(lines));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, nullptr));
    ASSERT_EQ(doc.size(), 3u);
    EXPECT_TRUE(doc[0]["automatic"].asBool());
    EXPECT_TRUE(doc[0]["time"].isNull());
    EXPECT_EQ(doc[1]["time"].asString(), "2026-12-18 19:40");
    EXPECT_EQ(doc[1]["primaryProvider"].asString(), "Vok");
    EXPECT_TRUE(doc[2]["primaryRisky"].asBool());
    EXPECT_TRUE(doc[2]["backup"].asBool());
}

}  // namespace
}  // namespace cli
