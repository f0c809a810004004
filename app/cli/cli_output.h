// app/cli/cli_output: what `vokdnsopt` prints: a run's report and the restore entries,
// as a readable table, one JSON document or CSV lines.
//
// The report is plain data that the commands fill from the engine's rows, cache and
// ranking; nothing here measures or ranks. Wide texts of the catalogue (markup
// "[.]style[/.]text") are printed as UTF-8 with the style block stripped. Times are
// milliseconds as measured; a site's time of FailureMs or more is a failure (a web
// time-out records a little above it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "history/history_file.h"

namespace cli {

struct SiteResult {
    std::string host;
    float resolveMs = 0;
    float accessMs = 0;
};

struct RowResult {
    std::string address;    // empty: the adapter has no such server
    std::wstring provider;  // catalogue text, may be empty
    std::wstring note;      // the row's note: "0.04秒", "超时", "   --", "存在风险"
    bool current = false;   // one of the adapter's current servers
    std::vector<SiteResult> sites;  // empty: the row was not measured
    // The ranking's means (AverageResolveTime, AverageAccessTime); unused without sites.
    float meanResolveMs = 0;
    float meanAccessMs = 0;
};

enum class Outcome {
    Recommend,         // a better pair than the current one
    CurrentIsBest,     // the current servers are the best ones
    AllSitesTimedOut,  // no recommendation can be made
    Intranet,          // intranet servers: nothing was measured
    NoNetwork,         // no adapter or no usable address: nothing was measured
};
const char* OutcomeName(Outcome outcome);

struct RunReport {
    std::string adapterName;  // empty: no active adapter
    std::string adapterDescription;
    std::string adapterAddress;
    std::string currentPrimary;
    std::string currentSecondary;
    bool currentAutomatic = false;
    std::vector<std::string> sites;  // host names, in measuring order
    std::vector<RowResult> rows;
    std::vector<float> rankingValues;  // one per row: the value the ranking orders by
    Outcome outcome = Outcome::NoNetwork;
    std::wstring headline;  // markup or plain
    std::wstring hint;      // may be empty
    bool hasPair = false;   // primary and alternate name rows
    size_t primary = 0;
    size_t alternate = 0;
};

// One restore entry as the restore area lists it.
struct HistoryLine {
    size_t number = 0;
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
// {"command", "adapter", "requested": [...], "done", "recorded", "inEffect": [...] or
// null when the system cannot tell, "reason"}
std::string FormatChangeJson(const ChangeReport& report);
// "198.18.0.53, 198.18.0.54", "no servers", or "not reported by the system".
std::string InEffectText(const std::optional<std::vector<std::string>>& servers);

// Text helpers, exposed for the commands and tests.
// The text after the style block of a markup text; a text without one as it is.
std::wstring PlainText(const std::wstring& markup);
// UTF-8 of PlainText, blanks at both ends trimmed.
std::string PlainUtf8(const std::wstring& markup);
// Columns a UTF-8 text takes on a terminal: two for East Asian wide characters.
size_t DisplayWidth(const std::string& utf8);
// The time of a restore entry: "YYYY-MM-DD HH:MM"; empty for time zero.
std::string EntryTime(platform::FileTime time);
// Row order best first, as the ranking chooses: the measured rows by ranking value,
// then the others; equal values by index.
std::vector<size_t> RankingOrder(const std::vector<float>& values, const std::vector<bool>& measured);
// One CSV field: quoted (with doubled quotes) when it holds a comma, a quote, a line
// break or blanks at an end.
std::string CsvField(const std::string& text);

}  // namespace cli
