// app/cli/cli_output: what `vokdnsopt` prints: a run's report and the restore entries,
// as a readable table, one JSON document or CSV lines.
//
// The report is plain data that the commands fill from the engine's samples, statistics
// and verdict; nothing here measures or ranks. Wide texts of the catalogue (markup
// "[.]style[/.]text") are printed as UTF-8 with the style block stripped. Times are
// milliseconds as measured, with three decimals; a failed sample has no time and counts
// in the failure rate. Every JSON text is valid UTF-8 and the table escapes control
// characters (cli_text.h). JSON documents carry "schemaVersion" (JsonSchemaVersion) and
// times in ISO 8601 with the zone offset.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/repeated_measurement.h"
#include "engine/sample_statistics.h"
#include "engine/verdict.h"
#include "history/history_file.h"

namespace cli {

inline constexpr int JsonSchemaVersion = 1;

// The three summaries of a server or of one site.
struct TimeSummaries {
    engine::SampleStatistics resolve;
    engine::SampleStatistics access;
    engine::SampleStatistics uncached;  // empty unless --uncached
};

struct RowResult {
    std::string address;    // empty: the adapter has no such server
    std::wstring provider;  // catalogue text, may be empty
    std::wstring note;      // the row's note: "0.04秒", "超时", "   --", "存在风险"
    bool current = false;   // one of the adapter's current servers
    engine::ServerSamples samples;  // no samples: the row was not measured
    TimeSummaries summary;
    std::vector<TimeSummaries> sites;  // per site, in site order
    // The window's means (every sample cut to whole ms); unused without samples.
    float meanResolveMs = 0;
    float meanAccessMs = 0;
    engine::RowStanding standing = engine::RowStanding::NotMeasured;

    bool Measured() const { return !samples.samples.empty(); }
};

// Fills summary, sites and the means of a row from its samples.
void Summarize(RowResult* row);

enum class Outcome {
    Recommend,         // a better pair than the current one
    CurrentIsBest,     // the current servers are the best ones
    AllSitesTimedOut,  // no recommendation can be made
    NoCandidate,       // servers answered, but none may be recommended
    Intranet,          // intranet servers: nothing was measured
    NoNetwork,         // no adapter or no usable address: nothing was measured
};
const char* OutcomeName(Outcome outcome);

struct RunReport {
    std::string startedAt;  // ISO 8601 with offset; empty: not measured
    std::string finishedAt;
    std::string adapterName;  // empty: no active adapter
    std::string adapterDescription;
    std::string adapterAddress;
    std::string currentPrimary;
    std::string currentSecondary;
    bool currentAutomatic = false;
    std::vector<std::string> sites;  // host names, in measuring order
    engine::MeasurementPlan plan;
    engine::VerdictOptions verdictOptions;
    std::vector<RowResult> rows;
    bool guarded = false;               // ranked on paired samples, with the paired test
    std::vector<double> rankingValues;  // one per row: the value the ranking orders by
    std::vector<bool> ranked;           // the row has such a value
    std::vector<uint32_t> order;        // rows best first
    uint32_t rankingReference = engine::NoIndex;  // guarded: the row every row is compared with
    engine::GuardTest guard;
    Outcome outcome = Outcome::NoNetwork;
    std::wstring headline;  // markup or plain
    std::wstring hint;      // may be empty
    std::string reason;     // why the verdict is what it is; may be empty
    bool hasPair = false;   // primary names a row
    size_t primary = 0;
    bool hasAlternate = false;
    size_t alternate = 0;
};

// One restore entry as the restore area lists it.
struct HistoryLine {
    size_t number = 0;
    std::string id;  // HistoryEntryId
    history::OptimizeRecord record;
    bool backup = false;  // the settings backup another program left, not a history record
    bool primaryRisky = false;
    bool secondaryRisky = false;
    std::wstring primaryLabel;    // short provider label, may be empty
    std::wstring secondaryLabel;
};

// What an apply or restore did, read back from the system.
struct ChangeReport {
    std::string command;                // "apply" or "restore"
    std::string adapter;
    std::vector<std::string> requested;  // none: the automatic servers
    bool done = false;                   // what was asked for is in effect
    bool recorded = false;               // apply: the replaced setting can be restored
    std::optional<std::vector<std::string>> inEffect;  // what the adapter uses now, when told
    std::string reason;                  // the system's words for a refusal
};

std::string FormatRunTable(const RunReport& report, bool verbose);
std::string FormatRunJson(const RunReport& report);
std::string FormatRunCsv(const RunReport& report);

std::string FormatHistoryTable(const std::vector<HistoryLine>& lines);
std::string FormatHistoryJson(const std::vector<HistoryLine>& lines);
// {"schemaVersion", "command", "adapter", "requested": [...], "done", "recorded",
// "inEffect": [...] or null when the system cannot tell, "reason"}
std::string FormatChangeJson(const ChangeReport& report);
// "198.18.0.53, 198.18.0.54", "no servers", or "not reported by the system".
std::string InEffectText(const std::optional<std::vector<std::string>>& servers);

// An entry's id: eight hexadecimal digits of the MD5 of what it holds (kind, servers,
// time), so it stays the same while other entries come and go; the history file's
// bytes are not touched for it. Equal entries share their id (restoring either does the
// same).
std::string HistoryEntryId(const history::OptimizeRecord& record, bool backup);

// Text helpers, exposed for the commands and tests.
// The text after the style block of a markup text; a text without one as it is.
std::wstring PlainText(const std::wstring& markup);
// UTF-8 of PlainText, blanks at both ends trimmed.
std::string PlainUtf8(const std::wstring& markup);
// Columns a UTF-8 text takes on a terminal: two for East Asian wide characters.
size_t DisplayWidth(const std::string& utf8);
// The time of a restore entry for the table: "YYYY-MM-DD HH:MM"; empty for time zero.
std::string EntryTime(platform::FileTime time);
// A local wall-clock time as ISO 8601 with the offset the zone had then
// ("2026-03-07T09:05:00+01:00"); empty for time zero.
std::string IsoTime(platform::FileTime localTime);
// Now, the same way.
std::string IsoNow();
// One CSV field: quoted (with doubled quotes) when it holds a comma, a quote, a line
// break or blanks at an end.
std::string CsvField(const std::string& text);

}  // namespace cli
