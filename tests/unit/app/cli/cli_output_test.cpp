/*
 * Formats hand-made reports and history entries as JSON, CSV, text tables and plots, and compares
 * the results down to single columns and decimals; no measurement runs. Samples() and Row() build
 * the rows that SampleReport() puts together, and each call returns a new report, so a test can
 * change its copy freely. JSON is read back through ParseJson() and line-based output is split by
 * Lines(). The remaining tests cover the helpers below the formatters: markup removal, display
 * width, quoting, times, entry ids and the cleaning of foreign bytes.
 */
#include "app/cli/cli_output.h"

#include "app/cli/cli_options.h"
#include "app/cli/cli_plot.h"
#include "app/cli/cli_text.h"
#include "engine/measurement.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/probe_model.h"
#include "engine/ranking.h"
#include "ui/text_catalogue.h"

namespace cli {
namespace {

// Both markers are negative, which no duration can be, and they are passed on without arithmetic,
// so comparing them with == is exact.
constexpr double F = -1;  // a failed query in Samples()
constexpr double X = -2;  // a web request without an answer

// One round of samples per (resolve, access) pair, one pair per site.
engine::ServerSamples Samples(const std::string& address, std::vector<std::pair<double, double>> sites) {
    engine::ServerSamples s;
    s.address = address;
    // One round means one sample per site: sample i belongs to site i of the report.
    s.siteCount = sites.size();
    s.unknownNames = engine::UnknownNames::Refused;
    for (const auto& [resolve, access] : sites) {
        engine::SiteSample sample;
        sample.queried = true;
        // After a failed query no web request is possible, so the second number of the pair is
        // ignored and the access fields keep their defaults.
        sample.resolved = resolve != F;
        sample.resolveMs = sample.resolved ? static_cast<float>(resolve) : 0;
        if (sample.resolved) {
            sample.access = access == X ? online::WebOutcome::TimedOut : online::WebOutcome::Answered;
            // A timed-out request still carries a time, a little above 5000 ms. Cut to whole
            // milliseconds it counts as 5000 in the row's mean.
            sample.accessMs = access == X ? 5000.8f : static_cast<float>(access);
        }
        s.samples.push_back(sample);
    }
    return s;
}

RowResult Row(const std::string& address, const std::wstring& provider, bool current,
              engine::ServerSamples samples, const std::wstring& note = L"") {
    RowResult row;
    row.address = address;
    row.provider = provider;
    row.current = current;
    row.samples = std::move(samples);
    row.note = note;
    // Has to come before the note is made, since MeasurementNote() reads the mean that this call
    // works out from the samples.
    Summarize(&row);
    // A row without samples skips this block: it keeps the note that was passed in, and its
    // standing is left to the caller. For a measured row the passed note is replaced.
    if (row.Measured()) {
        row.note = engine::MeasurementNote(row.meanAccessMs);
        row.standing = engine::RowStanding::Eligible;
    }
    return row;
}

// Row 0 current and measured, row 1 current without a server, row 2 with a failed
// site and a web time-out, row 3 fastest; the pair is (3, 0).
RunReport SampleReport() {
    RunReport r;
    r.adapterName = "{eth0}";
    r.adapterDescription = "virtio_net";
    r.adapterAddress = "192.0.2.2";
    r.currentPrimary = "127.0.0.5";
    r.currentAutomatic = true;
    r.sites = {"s1.lab.test", "s2.lab.test"};
    r.startedAt = "2026-12-18T10:00:00+01:00";
    r.rows = {Row("127.0.0.5", engine::ProviderLocal, true, Samples("127.0.0.5", {{12.5, 40.25}, {11.0, 41.0}})),
              Row("", engine::ProviderLocal, true, {}, engine::NoteNoServer),
              Row("127.0.0.6", L"", false, Samples("127.0.0.6", {{F, 0}, {3.0, X}})),
              Row("8.8.8.8", L"谷歌DNS", false, Samples("8.8.8.8", {{1.0, 2.0}, {1.0, 2.0}}))};
    // Row() sets a standing for measured rows only, so the row without a server gets its own here.
    r.rows[1].standing = engine::RowStanding::NotMeasured;
    // Indexed like rows. Row 0 has 40.0 here but a mean of 40.5, so a formatter that mixed up the
    // two figures would be caught. The 0 of row 1 is a filler, as ranked[1] is false, and must not
    // appear as a value.
    r.rankingValues = {40.0, 0, 5000.0, 2.0};
    r.ranked = {true, false, true, true};
    // Row indexes from best to worst: 2.0, 40.0, 5000.0, then the unranked row.
    r.order = {3, 0, 2, 1};
    r.outcome = Outcome::Recommend;
    r.headline = ui::texts::RecommendHeadline;
    r.hasPair = true;
    // Primary and alternate are indexes into rows, not places in the order.
    r.primary = 3;
    r.hasAlternate = true;
    r.alternate = 0;
    return r;
}

// getline() drops the line ends, and a final line break adds no empty last element, so the size is
// the number of lines written.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The catalogue texts carry markup for the window, which has no meaning on a terminal or in a
// file.
TEST(CliText, MarkupBecomesPlainUtf8) {
    EXPECT_EQ(PlainUtf8(ui::texts::RecommendHeadline),
              "根据您的上网环境，帮您优选出了以下两个高质量的DNS服务器，建议立即启用！");
    EXPECT_EQ(PlainUtf8(ui::texts::RestoreOriginal), "原始DNS");
    EXPECT_EQ(PlainUtf8(engine::NoteNoServer), "--");
    // A closing mark without an opening one, or the reverse as on the next line, is ordinary text
    // and stays.
    EXPECT_EQ(PlainUtf8(L"plain [/.] text"), "plain [/.] text");
    EXPECT_EQ(PlainUtf8(L"[.]no end"), "[.]no end");
    // Width is counted in terminal columns, with two for a Chinese character: 2 + 2 + 3 = 7.
    EXPECT_EQ(DisplayWidth("本地DNS"), 7u);
    EXPECT_EQ(DisplayWidth("0.04秒"), 6u);
    EXPECT_EQ(DisplayWidth("-"), 1u);
}

TEST(CliText, CsvFieldsAndOrder) {
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    // Quotes inside a field are doubled and the field is enclosed. A leading blank also calls for
    // quotes.
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField(" x"), "\" x\"");
    EXPECT_EQ(CsvField("bad \xff byte"), "bad \xEF\xBF\xBD byte");
    // Time 0 stands for an entry without a time and gives an empty text, not the first day of the
    // calendar.
    EXPECT_EQ(EntryTime(0), "");
    platform::FileTime t = 0;
    // The fields run from year to milliseconds; the third one is 0 here and plays no part in the
    // expected text.
    ASSERT_TRUE(platform::FileTimeFromCalendar({2026, 3, 0, 7, 9, 5, 0, 0}, &t));
    EXPECT_EQ(EntryTime(t), "2026-03-07 09:05");
}

// Uses EXPECT because ASSERT returns without a value and so works in void functions only. After a
// failed parse the caller goes on with whatever was read, and the printed text shows the cause.
Json::Value ParseJson(const std::string& text) {
    Json::Value doc;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, nullptr)) << text;
    return doc;
}

TEST(CliRunOutput, JsonHoldsEveryRowSiteStatisticAndDecision) {
    const Json::Value doc = ParseJson(FormatRunJson(SampleReport()));
    EXPECT_EQ(doc["schemaVersion"].asInt(), JsonSchemaVersion);
    EXPECT_EQ(doc["startedAt"].asString(), "2026-12-18T10:00:00+01:00");
    EXPECT_EQ(doc["method"]["rounds"].asUInt(), 1u);
    EXPECT_EQ(doc["method"]["rankedBy"].asString(), "mean_access_ms");
    // Figures that do not exist are written as null, so a reader cannot mistake them for a
    // measured 0.
    EXPECT_TRUE(doc["rankingReference"].isNull());
    EXPECT_EQ(doc["adapter"]["name"].asString(), "{eth0}");
    EXPECT_TRUE(doc["current"]["automatic"].asBool());
    ASSERT_EQ(doc["rows"].size(), 4u);
    const Json::Value& row0 = doc["rows"][0];
    EXPECT_EQ(row0["provider"].asString(), "本地DNS");
    EXPECT_EQ(row0["note"].asString(), "0.04秒");
    EXPECT_TRUE(row0["current"].asBool());
    EXPECT_EQ(row0["unknownNames"].asString(), "refused");
    EXPECT_FALSE(row0["redirects"].asBool());
    // The window's mean cuts every sample to whole ms; the statistics keep three decimals.
    EXPECT_DOUBLE_EQ(row0["meanAccessMs"].asDouble(), 40.5);
    // Halfway between 40.25 and 41.0.
    EXPECT_DOUBLE_EQ(row0["access"]["medianMs"].asDouble(), 40.625);
    EXPECT_DOUBLE_EQ(row0["access"]["minMs"].asDouble(), 40.25);
    // The sample form, divided by n - 1: the two values differ by 0.75, and 0.75 / sqrt(2) =
    // 0.5303, rounded to three decimals.
    EXPECT_DOUBLE_EQ(row0["access"]["stddevMs"].asDouble(), 0.53);
    EXPECT_EQ(row0["access"]["samples"].asUInt(), 2u);
    ASSERT_EQ(row0["sites"].size(), 2u);
    EXPECT_EQ(row0["sites"][0]["host"].asString(), "s1.lab.test");
    EXPECT_DOUBLE_EQ(row0["sites"][0]["resolveMs"].asDouble(), 12.5);
    EXPECT_DOUBLE_EQ(row0["sites"][0]["accessMs"].asDouble(), 40.25);
    EXPECT_FALSE(row0["sites"][0]["resolveFailed"].asBool());
    ASSERT_EQ(row0["sites"][0]["samples"].size(), 1u);
    EXPECT_EQ(row0["sites"][0]["samples"][0]["access"].asString(), "answered");
    const Json::Value& none = doc["rows"][1];
    EXPECT_FALSE(none["measured"].asBool());
    EXPECT_TRUE(none["meanAccessMs"].isNull());
    EXPECT_TRUE(none["access"].isNull());
    EXPECT_EQ(none["note"].asString(), "--");
    const Json::Value& failing = doc["rows"][2];
    EXPECT_TRUE(failing["sites"][0]["resolveFailed"].asBool());
    // A failed query counts as a failed access as well, since the site could not be reached.
    EXPECT_TRUE(failing["sites"][0]["accessFailed"].asBool());
    EXPECT_TRUE(failing["sites"][0]["accessMs"].isNull());
    // The web time-out: the query succeeded, the request did not.
    EXPECT_FALSE(failing["sites"][1]["resolveFailed"].asBool());
    EXPECT_TRUE(failing["sites"][1]["accessFailed"].asBool());
    EXPECT_EQ(failing["sites"][1]["samples"][0]["access"].asString(), "timed_out");
    // Both sites of this row failed to load, one for want of an address and one by time-out, hence
    // 2 of 2. Only one of the two queries failed, hence 0.5.
    EXPECT_DOUBLE_EQ(failing["access"]["failureRate"].asDouble(), 1.0);
    EXPECT_DOUBLE_EQ(failing["resolve"]["failureRate"].asDouble(), 0.5);

    std::vector<unsigned> ranking;
    for (const auto& i : doc["ranking"]) ranking.push_back(i.asUInt());
    EXPECT_EQ(ranking, (std::vector<unsigned>{3, 0, 2, 1}));
    EXPECT_EQ(doc["decision"]["outcome"].asString(), "recommend");
    EXPECT_EQ(doc["decision"]["text"].asString(), PlainUtf8(ui::texts::RecommendHeadline));
    // Without a finished guard there was no statistical test to report.
    EXPECT_TRUE(doc["decision"]["test"].isNull());
    EXPECT_EQ(doc["recommended"]["primary"]["address"].asString(), "8.8.8.8");
    EXPECT_EQ(doc["recommended"]["primary"]["provider"].asString(), "谷歌DNS");
    EXPECT_EQ(doc["recommended"]["alternate"]["index"].asUInt(), 0u);

    RunReport guarded = SampleReport();
    guarded.guarded = true;
    // The index in alternate is still 0, a valid row. The flag alone must decide that no alternate
    // is written.
    guarded.hasAlternate = false;
    guarded.guard.done = true;
    guarded.guard.candidate = 3;
    guarded.guard.against = 0;
    // The third and fourth values come back as pValue and significant. The p-value keeps its five
    // decimals, as rounding to three would turn 0.00123 into 0.001; the gain of 38.62512 is cut to
    // 38.625.
    guarded.guard.test = {12, 70.5, 0.00123, true};
    guarded.guard.gainMs = 38.62512;
    guarded.rankingReference = 3;
    const Json::Value g = ParseJson(FormatRunJson(guarded));
    EXPECT_EQ(g["method"]["rankedBy"].asString(), "paired_access_ms");
    EXPECT_EQ(g["rankingReference"].asUInt(), 3u);
    EXPECT_EQ(g["decision"]["test"]["name"].asString(), "wilcoxon_signed_rank");
    EXPECT_DOUBLE_EQ(g["decision"]["test"]["pValue"].asDouble(), 0.00123);
    EXPECT_DOUBLE_EQ(g["decision"]["test"]["marginMs"].asDouble(), engine::DefaultMinGainMs);
    EXPECT_DOUBLE_EQ(g["decision"]["test"]["gainMs"].asDouble(), 38.625);
    EXPECT_TRUE(g["decision"]["test"]["significant"].asBool());
    EXPECT_TRUE(g["recommended"]["alternate"].isNull());

    RunReport timedOut = SampleReport();
    timedOut.outcome = Outcome::AllSitesTimedOut;
    // As with the alternate, the row indexes remain set, and this flag has to suppress the whole
    // recommendation.
    timedOut.hasPair = false;
    timedOut.hint = ui::texts::AllTimedOutHint;
    const Json::Value t = ParseJson(FormatRunJson(timedOut));
    EXPECT_TRUE(t["recommended"].isNull());
    EXPECT_EQ(t["decision"]["outcome"].asString(), "all_sites_timed_out");
    EXPECT_EQ(t["decision"]["hint"].asString(), PlainUtf8(ui::texts::AllTimedOutHint));
}

TEST(CliRunOutput, OutsideBytesStayValidUtf8AndHarmless) {
    RunReport r = SampleReport();
    // Holds an escape sequence, a bell and 0xC3, which opens a two-byte character that the bracket
    // does not continue. The broken byte is replaced, while the bracket after it is kept.
    r.adapterDescription = "net\x1b]0;owned\x07 \xc3(";
    const std::string json = FormatRunJson(r);
    const Json::Value doc = ParseJson(json);
    // Control characters are valid in JSON once escaped, so the reader gets them back unchanged.
    EXPECT_EQ(doc["adapter"]["description"].asString(), "net\x1b]0;owned\x07 \xEF\xBF\xBD(");
    EXPECT_EQ(json.find('\x1b'), std::string::npos);  // written as \u001b
    // The table may go straight to a terminal, so control characters are spelled out as visible
    // text there.
    const std::string table = FormatRunTable(r, false);
    EXPECT_NE(table.find("net\\x1b]0;owned\\x07 \xEF\xBF\xBD("), std::string::npos) << table;
    EXPECT_EQ(table.find('\x1b'), std::string::npos);
}

TEST(CliRunOutput, CsvHasNumericColumnsPerServerAndSite) {
    const auto lines = Lines(FormatRunCsv(SampleReport()));
    // Per measured row one line for all sites and one per site; one for the other row.
    ASSERT_EQ(lines.size(), 1u + 3 + 1 + 3 + 3);
    EXPECT_EQ(lines[0],
              "row,address,provider,status,current,redirects,site,host,"
              "resolve_samples,resolve_failures,resolve_failure_rate,resolve_median_ms,resolve_p90_ms,resolve_min_ms,resolve_stddev_ms,"
              "access_samples,access_failures,access_failure_rate,access_median_ms,access_p90_ms,access_min_ms,access_stddev_ms,"
              "uncached_samples,uncached_failures,uncached_failure_rate,uncached_median_ms,uncached_p90_ms,uncached_min_ms,uncached_stddev_ms,"
              "mean_resolve_ms,mean_access_ms,ranking_value,choice,protocol,handshake_ms");
    // The 90th percentile is interpolated: 11.0 + 0.9 * 1.5 = 12.350. The median 11.750 uses the
    // exact samples, whereas the mean 11.500 comes from 12 and 11. The seven empty fields belong
    // to the uncached queries, which this report lacks.
    EXPECT_EQ(lines[1], "0,127.0.0.5,本地DNS,measured,1,0,all,,2,0,0.0000,11.750,12.350,11.000,1.061,"
                        "2,0,0.0000,40.625,40.925,40.250,0.530,,,,,,,,11.500,40.500,40.000,alternate,udp,");
    // The columns from the mean onwards describe the server and are repeated on its site lines.
    EXPECT_EQ(lines[2], "0,127.0.0.5,本地DNS,measured,1,0,1,s1.lab.test,1,0,0.0000,12.500,12.500,12.500,0.000,"
                        "1,0,0.0000,40.250,40.250,40.250,0.000,,,,,,,,11.500,40.500,40.000,alternate,udp,");
    // The row keeps its full number of commas, so the columns stay aligned for a CSV reader even
    // without figures.
    EXPECT_EQ(lines[4], "1,,本地DNS,no_server,1,0,,,,,,,,,,,,,,,,,,,,,,,,,,,,udp,");
    // Failures are counted but give no times, so the time columns are empty. In the means a failed
    // query counts as 5000 ms: (5000 + 3) / 2 = 2501.5.
    EXPECT_EQ(lines[6], "2,127.0.0.6,,measured,0,0,1,s1.lab.test,1,1,1.0000,,,,,1,1,1.0000,,,,,,,,,,,,"
                        "2501.500,5000.000,5000.000,,udp,");
    EXPECT_EQ(lines[10], "3,8.8.8.8,谷歌DNS,measured,0,0,2,s2.lab.test,1,0,0.0000,1.000,1.000,1.000,0.000,"
                         "1,0,0.0000,2.000,2.000,2.000,0.000,,,,,,,,1.000,2.000,2.000,primary,udp,");
}

TEST(CliRunOutput, TableAlignsWideTextsAndShowsTheDecision) {
    const std::string table = FormatRunTable(SampleReport(), false);
    const auto lines = Lines(table);
    // The header and the four rows: each column starts at the same display column.
    size_t header = 0;
    while (header < lines.size() && lines[header].rfind("#", lines[header].find_first_not_of(' ')) != 0) ++header;
    // Makes sure that the header was found and four lines follow it, as the loop below reads them
    // by index.
    ASSERT_LT(header + 4, lines.size()) << table;
    // Measured in display columns because bytes would mislead: a Chinese character takes three
    // bytes in UTF-8 but two columns.
    const size_t noteColumn = DisplayWidth(lines[header].substr(0, lines[header].find("Note")));
    for (size_t i = 1; i <= 4; ++i) {
        const std::string& line = lines[header + i];
        // i is the row index plus one. The 2 ms of row 3 appear as 0.01秒, not as zero, and the
        // timed-out row shows a word in place of its time.
        const std::string note = i == 2 ? "--" : (i == 1 ? "0.04秒" : (i == 3 ? "timeout" : "0.01秒"));
        const size_t at = line.find(note);
        ASSERT_NE(at, std::string::npos) << line;
        if (i != 3) {
            EXPECT_EQ(DisplayWidth(line.substr(0, at)), noteColumn) << line;
        }
    }
    EXPECT_NE(lines[header + 1].find("40.500 ms"), std::string::npos) << table;
    EXPECT_NE(lines[header + 4].find("primary"), std::string::npos);
    EXPECT_NE(table.find(PlainUtf8(ui::texts::RecommendHeadline)), std::string::npos);
    EXPECT_NE(table.find("Primary:    8.8.8.8  (row 3, 谷歌DNS)"), std::string::npos) << table;
    EXPECT_EQ(table.find("Median"), std::string::npos);

    const std::string verbose = FormatRunTable(SampleReport(), true);
    EXPECT_NE(verbose.find("Access (timed web request):"), std::string::npos) << verbose;
    // Row 0 over all sites: median, p90, min, sd, failure rate of the access times.
    EXPECT_NE(verbose.find("127.0.0.5  all          40.625  40.925  40.250  0.530    0.0%"), std::string::npos)
        << verbose;
    EXPECT_NE(verbose.find("100.0%"), std::string::npos);
    // Verbose output leaves out the section for uncached queries when there are no such samples.
    EXPECT_EQ(verbose.find("Uncached"), std::string::npos);
}

TEST(CliHistoryOutput, EntriesAsTheRestoreAreaListsThem) {
    platform::FileTime t = 0;
    ASSERT_TRUE(platform::FileTimeFromCalendar({2026, 12, 5, 18, 19, 40, 0, 0}, &t));
    // Entry 0 has neither servers nor a time and stands for automatic settings. Entry 1 is an
    // ordinary one, entry 2 is a backup with a risky primary and no alternate.
    std::vector<HistoryLine> lines = {
        {0, "", {"", "", 0}, false, false, false, L"", L""},
        {1, "", {"9.9.9.9", "149.112.112.112", t}, false, false, false, L"Vok", L"Vok"},
        {2, "", {"203.0.113.9", "", t}, true, true, false, L"", L""},
    };
    // The id is derived from the record and the backup flag, so it can be filled in only once both
    // are set.
    for (HistoryLine& line : lines) line.id = HistoryEntryId(line.record, line.backup);
    const std::string table = FormatHistoryTable(lines);
    const auto rows = Lines(table);
    // The header and three entries. The checks below rely on rows[i + 1] showing lines[i].
    ASSERT_EQ(rows.size(), 4u) << table;
    EXPECT_NE(rows[1].find("自动获取"), std::string::npos);
    EXPECT_NE(rows[1].find("原始DNS"), std::string::npos);
    EXPECT_NE(rows[2].find("149.112.112.112"), std::string::npos);
    EXPECT_NE(rows[2].find("Vok"), std::string::npos);
    EXPECT_NE(rows[2].find("2026-12-18 19:40"), std::string::npos);
    EXPECT_NE(rows[3].find("风险"), std::string::npos);
    EXPECT_NE(rows[3].find("(backup)"), std::string::npos);
    EXPECT_NE(rows[3].find("yes"), std::string::npos);
    // An empty history gives a sentence instead of a bare header.
    EXPECT_EQ(FormatHistoryTable({}), "No recorded settings.\n");

    // The table has to show the id, as it is what a user can pass to the restore command.
    EXPECT_NE(rows[2].find(lines[1].id), std::string::npos);

    const Json::Value top = ParseJson(FormatHistoryJson(lines));
    EXPECT_EQ(top["schemaVersion"].asInt(), JsonSchemaVersion);
    const Json::Value& doc = top["entries"];
    ASSERT_EQ(doc.size(), 3u);
    EXPECT_TRUE(doc[0]["automatic"].asBool());
    EXPECT_TRUE(doc[0]["time"].isNull());
    // Local wall-clock time with the offset of the zone (the tests run in UTC).
    EXPECT_EQ(doc[1]["time"].asString(), IsoTime(t));
    // The first 19 characters are date and time without the zone offset, which the line above
    // compares through IsoTime().
    EXPECT_EQ(doc[1]["time"].asString().substr(0, 19), "2026-12-18T19:40:00");
    EXPECT_EQ(doc[1]["primaryProvider"].asString(), "Vok");
    EXPECT_EQ(doc[1]["id"].asString(), lines[1].id);
    EXPECT_TRUE(doc[2]["primaryRisky"].asBool());
    EXPECT_TRUE(doc[2]["backup"].asBool());
}

TEST(CliHistoryOutput, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // A history file is outside input: its server texts may hold any bytes.
    std::vector<HistoryLine> lines = {{0, "", {"9.9.9.\xff", "\x1b[31m", 0}, false, false, false, L"", L""}};
    lines[0].id = HistoryEntryId(lines[0].record, false);
    const std::string json = FormatHistoryJson(lines);
    EXPECT_EQ(json.find('\xff'), std::string::npos);
    const Json::Value doc = ParseJson(json);
    EXPECT_EQ(doc["entries"][0]["primary"].asString(), "9.9.9.\xEF\xBF\xBD");
    EXPECT_EQ(doc["entries"][0]["secondary"].asString(), "\x1b[31m");
    const std::string table = FormatHistoryTable(lines);
    EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
    EXPECT_NE(table.find("\\x1b[31m"), std::string::npos) << table;
}

TEST(CliHistoryOutput, IdsFollowTheContentNotThePosition) {
    // The two records differ by a single unit of time, the smallest change that must lead to
    // another id.
    const history::OptimizeRecord a{"9.9.9.9", "149.112.112.112", 133000000000000000ull};
    const history::OptimizeRecord b{"9.9.9.9", "149.112.112.112", 133000000000000001ull};
    const std::string id = HistoryEntryId(a, false);
    EXPECT_EQ(id.size(), 8u);
    EXPECT_TRUE(IsEntryId(id)) << id;
    // The same content gives the same id again, so an id noted earlier still finds its entry when
    // the list has moved.
    EXPECT_EQ(HistoryEntryId(a, false), id);
    EXPECT_NE(HistoryEntryId(b, false), id);
    // The backup flag and the second server go into the id as well, so entries that differ in just
    // one of them stay distinct.
    EXPECT_NE(HistoryEntryId(a, true), id);
    EXPECT_NE(HistoryEntryId({"9.9.9.9", "", a.time}, false), id);
}

TEST(CliText, IsoTimesCarryTheZoneOffset) {
    platform::FileTime t = 0;
    ASSERT_TRUE(platform::FileTimeFromCalendar({2026, 7, 0, 1, 12, 30, 15, 0}, &t));
    setenv("TZ", "Europe/Berlin", 1);
    // The C library may keep the old zone until tzset() makes it read TZ again.
    tzset();
    EXPECT_EQ(IsoTime(t), "2026-07-01T12:30:15+02:00");
    // The winter date shows that the offset is looked up for the given time and not for the
    // present day.
    ASSERT_TRUE(platform::FileTimeFromCalendar({2026, 1, 0, 1, 12, 30, 15, 0}, &t));
    EXPECT_EQ(IsoTime(t), "2026-01-01T12:30:15+01:00");
    setenv("TZ", "America/St_Johns", 1);
    tzset();
    // A negative offset with half an hour checks both the sign and the minutes. The clock time
    // stays 12:30:15, since the stored value is already local time and the zone changes nothing
    // but the suffix.
    EXPECT_EQ(IsoTime(t), "2026-01-01T12:30:15-03:30");
    // The environment belongs to the whole process, so the zone is put back for the tests that run
    // afterwards.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(IsoTime(t), "2026-01-01T12:30:15+00:00");
    EXPECT_EQ(IsoTime(0), "");
}

TEST(CliText, ValidUtf8AndTerminalText) {
    // ValidUtf8() repairs encoding and leaves control characters alone; TerminalText() also makes
    // these visible. Broken input gives one replacement character per byte, so the cut two-byte
    // sequence yields two and the surrogate three. The backslash is doubled to tell a real one
    // from an escape. The C1 control is valid UTF-8 but still has to be spelled out, by its code
    // point 9b. The literals around \x80 are split because the b would otherwise be read as
    // another hexadecimal digit.
    struct Row {
        const char* why;
        std::string in, utf8, terminal;
    } rows[] = {
        {"plain", "8.8.8.8", "8.8.8.8", "8.8.8.8"},
        {"wide text", "本地DNS", "本地DNS", "本地DNS"},
        {"a lone continuation byte", "a\x80" "b", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
        {"a cut sequence", "\xe6\x9c", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an overlong slash", "\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a surrogate", "\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an escape sequence", "\x1b[2J", "\x1b[2J", "\\x1b[2J"},
        {"line breaks and a backslash", "a\nb\\", "a\nb\\", "a\\nb\\\\"},
        {"a C1 control", "\xc2\x9b", "\xc2\x9b", "\\x9b"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ValidUtf8(row.in), row.utf8) << row.why;
        EXPECT_EQ(TerminalText(row.in), row.terminal) << row.why;
    }
}

TEST(CliPlot, BoxFiguresAndBothFormats) {
    // Nine sorted values put the quartiles at indexes 2, 4 and 6, thus 12, 14 and 16. The box is 4
    // long, so the whiskers may reach from 6 to 22: 10 is inside, and 17 is the last value before
    // the limit.
    const BoxFigures b = BoxOf({10, 11, 12, 13, 14, 15, 16, 17, 40});
    ASSERT_TRUE(b.any);
    EXPECT_DOUBLE_EQ(b.median, 14);
    EXPECT_DOUBLE_EQ(b.q1, 12);
    EXPECT_DOUBLE_EQ(b.q3, 16);
    EXPECT_DOUBLE_EQ(b.low, 10);
    EXPECT_DOUBLE_EQ(b.high, 17);  // 40 lies beyond 1.5 box lengths
    EXPECT_EQ(b.outliers, (std::vector<double>{40}));
    // Without values there is no box, and any says so.
    EXPECT_FALSE(BoxOf({}).any);

    const std::string folder = ::testing::TempDir();
    const std::string png = folder + "/vok_plot_test.png", svg = folder + "/vok_plot_test.svg";
    // The ending of the file name selects the format.
    ASSERT_TRUE(DrawRunPlot(SampleReport(), png));
    ASSERT_TRUE(DrawRunPlot(SampleReport(), svg));
    std::ifstream pngFile(png, std::ios::binary);
    std::string head(8, '\0');
    // The first eight bytes of a PNG file are a fixed signature, enough to tell that a real image
    // was written.
    pngFile.read(head.data(), 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
    std::ifstream svgFile(svg);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(svgFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<svg"), std::string::npos);
    // An unknown ending and a folder that does not exist are both reported by the return value.
    EXPECT_FALSE(DrawRunPlot(SampleReport(), folder + "/vok_plot_test.gif"));
    EXPECT_FALSE(DrawRunPlot(SampleReport(), "/nonexistent-folder/x.png"));
}

}  // namespace
}  // namespace cli
