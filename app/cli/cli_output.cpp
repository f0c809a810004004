/*
 * Turns a run, the history entries or the result of a settings change into finished text, as
 * terminal tables, JSON or CSV, and returns it without writing it anywhere. Summarize condenses a
 * row's raw samples into the statistics and means that the run formatters read, so it has to run
 * on each measured row before them. A row's position in report.rows identifies it throughout:
 * choice, ranking and test refer to it, and a row's sites run parallel to report.sites. Tables
 * share Columns for their layout and JSON shares WriteJson.
 */
#include "app/cli/cli_output.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <sstream>

#include "app/cli/cli_text.h"
#include "engine/md5.h"
#include "engine/probe_model.h"
#include "engine/server_address.h"
#include "platform/text/text_helpers.h"
#include "ui/text_catalogue.h"

namespace cli {
namespace {

// PlainText skips this mark with a literal 4, its length, so the two must change together.
constexpr const wchar_t* kStyleEnd = L"[/.]";

// Gives no unit: callers add " ms" where neither the heading nor the column name says it. JsonMs
// rounds to the same three decimals, so all formats agree.
std::string Ms3(double ms) { return platform::FormatNarrow("%.3f", ms); }

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// Widths are screen columns, not bytes: two ideographs take six bytes in UTF-8 but four columns,
// so a width of 6 adds two blanks. Text that is already wide enough comes back whole, never cut,
// and that test also keeps the unsigned width - used from wrapping round.
std::string Pad(const std::string& text, size_t width) {
    const size_t used = DisplayWidth(text);
    return used >= width ? text : text + std::string(width - used, ' ');
}

// With the blanks in front, times of three decimals line up on their decimal points.
std::string PadLeft(const std::string& text, size_t width) {
    const size_t used = DisplayWidth(text);
    return used >= width ? text : std::string(width - used, ' ') + text;
}

// Rows of cells laid out in columns two blanks apart; right-aligned columns as asked.
// Every cell is made safe for the terminal first.
std::string Columns(const std::vector<std::vector<std::string>>& rawRows, const std::vector<bool>& rightAligned) {
    // The cleaning is done on a copy and before any measuring, because the widths must fit the
    // text that is really printed.
    std::vector<std::vector<std::string>> rows = rawRows;
    for (auto& row : rows) {
        for (auto& cell : row) cell = TerminalText(cell);
    }
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length: the list grows to the longest row seen so far, new columns
        // start at 0, and std::max keeps a shorter row from cutting it back.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            // Columns past the end of rightAligned are left-aligned, so a caller need only list
            // flags up to its last right-aligned column.
            const bool right = c < rightAligned.size() && rightAligned[c];
            line += (c ? "  " : "") + (right ? PadLeft(row[c], widths[c]) : Pad(row[c], widths[c]));
        }
        // Padding the last cells leaves blanks at the line's end. In a line of blanks alone
        // find_last_not_of returns npos, npos + 1 wraps to 0, and the whole line is cleared.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

// Each index counts only while its flag is set, since 0 is a valid row and the index alone could
// not say "none".
std::string Choice(const RunReport& report, size_t row) {
    if (report.hasPair && row == report.primary) return "primary";
    if (report.hasAlternate && row == report.alternate) return "alternate";
    return {};
}

std::string Utf8(const std::wstring& wide) { return platform::WideToUtf8(wide); }

// Three decimals are what a millisecond time means here; other numbers keep their
// digits.
double Round(double value, double scale) { return std::round(value * scale) / scale; }
// For example 12.34567 becomes 12345.67, is rounded to 12346 and comes out as 12.346. The result
// is a JSON number, not a string.
Json::Value JsonMs(double ms) { return Json::Value(Round(ms, 1000)); }

std::string WriteJson(const Json::Value& document) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    // Fifteen significant digits print 0.1 as 0.1. With 17 it would appear as 0.10000000000000001,
    // which would undo the rounding done by JsonMs and Round.
    builder["precision"] = 15;
    builder["precisionType"] = "significant";
    return Json::writeString(builder, document) + "\n";
}

// For text whose bytes may not be valid UTF-8, which a JSON document needs; emitUTF8 has the
// writer put characters out as they are instead of as escapes. Text made from wide strings goes in
// without this step.
Json::Value JsonText(const std::string& text) { return Json::Value(ValidUtf8(text)); }

// These strings are part of the JSON output, so renaming one changes the format for its readers.
// The switch has no default on purpose of warning: a compiler can then report an enumerator
// without a name, and a value outside the enumeration still gets the final string.
const char* StandingName(engine::RowStanding standing) {
    switch (standing) {
        case engine::RowStanding::Eligible: return "eligible";
        case engine::RowStanding::NotMeasured: return "not_measured";
        case engine::RowStanding::Redirects: return "redirects";
        case engine::RowStanding::FailsTooOften: return "fails_too_often";
        case engine::RowStanding::NoAnswer: break;
    }
    return "no_answer";
}

// FormatRunJson calls this for measured rows only and writes null for the others, so "not_checked"
// is always said of a server that was measured.
const char* UnknownNamesName(engine::UnknownNames check) {
    switch (check) {
        case engine::UnknownNames::Refused: return "refused";
        case engine::UnknownNames::Redirected: return "redirected";
        case engine::UnknownNames::NotChecked: break;
    }
    return "not_checked";
}

// accessMs is null unless the request was answered; this name beside it tells why the time is
// missing.
const char* WebOutcomeName(online::WebOutcome outcome) {
    switch (outcome) {
        case online::WebOutcome::Answered: return "answered";
        case online::WebOutcome::TimedOut: return "timed_out";
        case online::WebOutcome::Failed: return "failed";
        case online::WebOutcome::NotMade: break;
    }
    return "not_made";
}

// The counts and the rate are always numbers, while the times are null when no sample succeeded,
// so that a zero cannot be read as a very fast answer. The rate keeps four decimals: one failure
// in three samples gives 0.3333.
Json::Value JsonStatistics(const engine::SampleStatistics& s) {
    Json::Value v(Json::objectValue);
    v["samples"] = Json::UInt64(s.samples);
    v["failures"] = Json::UInt64(s.failures);
    v["failureRate"] = Round(s.failureRate, 10000);
    const bool any = s.succeeded > 0;
    v["medianMs"] = any ? JsonMs(s.medianMs) : Json::Value();
    v["p90Ms"] = any ? JsonMs(s.p90Ms) : Json::Value();
    v["minMs"] = any ? JsonMs(s.minMs) : Json::Value();
    v["meanMs"] = any ? JsonMs(s.meanMs) : Json::Value();
    v["stddevMs"] = any ? JsonMs(s.stddevMs) : Json::Value();
    return v;
}

Json::Value JsonSample(const engine::SiteSample& sample, size_t round, bool uncached) {
    Json::Value v(Json::objectValue);
    // Rounds are numbered from 1 for the reader, unlike row indices, which start at 0 in every
    // format.
    v["round"] = Json::UInt64(round + 1);
    v["sent"] = sample.queried;
    v["resolveMs"] = sample.resolved ? JsonMs(sample.resolveMs) : Json::Value();
    v["access"] = WebOutcomeName(sample.access);
    v["accessMs"] = sample.AccessAnswered() ? JsonMs(sample.accessMs) : Json::Value();
    // The key is left out altogether when the run had no uncached queries; null means that the
    // query was part of the run but got no reply.
    if (uncached) v["uncachedMs"] = sample.uncachedReplied ? JsonMs(sample.uncachedMs) : Json::Value();
    return v;
}

// The index points into the "rows" array of the same document, so a reader can look up the full
// results there. The row must exist: it is not checked here, and callers pass an index only when
// its flag is set.
Json::Value JsonPairMember(const RunReport& report, size_t row) {
    Json::Value member(Json::objectValue);
    member["index"] = Json::UInt64(row);
    member["address"] = JsonText(report.rows[row].address);
    member["provider"] = PlainUtf8(report.rows[row].provider);
    return member;
}

// Ends in "(row 3)" or, when the provider is known, "(row 3, name)". The closing bracket and the
// newline are added after TerminalText because they belong to the layout, not to the text being
// cleaned.
std::string PairLine(const RunReport& report, const char* label, size_t row) {
    const RowResult& r = report.rows[row];
    std::string line = std::string("  ") + label + OrDash(r.address) + "  (row " + std::to_string(row);
    if (const std::string provider = PlainUtf8(r.provider); !provider.empty()) line += ", " + provider;
    return TerminalText(line) + ")\n";
}

// The table's short note on why a row may not be chosen.
std::string Flag(const RowResult& row) {
    switch (row.standing) {
        case engine::RowStanding::Redirects: return "redirects unknown names";
        case engine::RowStanding::FailsTooOften:
            // The rate is that of the web requests, not of the name queries: 0.125 gives "fails
            // 12.5%".
            return platform::FormatNarrow("fails %.1f%%", row.summary.access.failureRate * 100);
        case engine::RowStanding::NoAnswer: return "no web answer";
        default: break;
    }
    return {};
}

// "median/p90/min/sd fail%" cells of one summary.
void StatisticsCells(const engine::SampleStatistics& s, std::vector<std::string>* cells) {
    // Always adds five cells, so the columns after the site stay in place. No samples at all gives
    // blanks; samples without a success give dashes for the times beside the failure rate.
    if (s.samples == 0) {
        cells->insert(cells->end(), {"", "", "", "", ""});
        return;
    }
    const bool any = s.succeeded > 0;
    cells->push_back(any ? Ms3(s.medianMs) : "-");
    cells->push_back(any ? Ms3(s.p90Ms) : "-");
    cells->push_back(any ? Ms3(s.minMs) : "-");
    cells->push_back(any ? Ms3(s.stddevMs) : "-");
    cells->push_back(platform::FormatNarrow("%.1f%%", s.failureRate * 100));
}

// One table per kind of time: every measured server, then each of its sites.
std::string StatisticsTable(const RunReport& report, const char* title,
                            engine::SampleStatistics TimeSummaries::*kind) {
    // The eight headings match the three cells that the lambda starts with plus the five from
    // StatisticsCells, and the alignment flags at the end follow the same order. A new column has
    // to be added in all of these places.
    std::vector<std::vector<std::string>> cells = {{"#", "Server", "Site", "Median", "p90", "Min", "SD", "Fail"}};
    const auto line = [&](size_t i, const RowResult& row, const std::string& site, const TimeSummaries& t) {
        std::vector<std::string> cellsOfLine = {std::to_string(i), OrDash(row.address), site};
        // The pointer to member picks the resolve, access or uncached part of the summaries, so
        // one function serves all three tables.
        StatisticsCells(t.*kind, &cellsOfLine);
        cells.push_back(cellsOfLine);
    };
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const RowResult& row = report.rows[i];
        // Skipped rows still use up their index, so the numbers here match the "#" column of the
        // main table and may have gaps.
        if (!row.Measured()) continue;
        line(i, row, "all", row.summary);
        for (size_t s = 0; s < row.sites.size(); ++s) {
            // A site without a name in report.sites is shown by its number, counted from 1,
            // instead of reading past the end of the list.
            line(i, row, s < report.sites.size() ? report.sites[s] : std::to_string(s + 1), row.sites[s]);
        }
    }
    return std::string("\n") + title + "\n" + Columns(cells, {true, false, false, true, true, true, true, true});
}

// The dash stands for one missing server of a pair. Entries with neither server do not get here,
// as FormatHistoryTable handles them separately.
std::string HistoryServer(const HistoryLine& line, bool secondary) {
    return OrDash(secondary ? line.record.secondary : line.record.primary);
}

// In the table the risk label takes the place of the provider's label. FormatHistoryJson instead
// gives the label and the risk as separate values.
std::string HistoryLabel(const HistoryLine& line, bool secondary) {
    if (secondary ? line.secondaryRisky : line.primaryRisky) return PlainUtf8(ui::texts::RiskLabel);
    return Utf8(secondary ? line.secondaryLabel : line.primaryLabel);
}

// Both addresses must be empty; an entry with just one server is still a fixed setting.
bool Automatic(const HistoryLine& line) {
    return line.record.primary.empty() && line.record.secondary.empty();
}

std::string IsoFromTm(std::tm t) {
    // tm_gmtoff is in seconds east of UTC and must be set by the caller. An offset of -12600
    // becomes -210 minutes and prints as "-03:30". The sign is written on its own because the
    // hours of an offset such as -30 minutes are 0 and would lose it.
    const long offset = t.tm_gmtoff / 60;
    return platform::FormatNarrow("%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.tm_year + 1900, t.tm_mon + 1,
                                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                                std::labs(offset) / 60, std::labs(offset) % 60);
}

}  // namespace

void Summarize(RowResult* row) {
    using engine::SampleKind;
    // Clearing first lets the function run again on the same row without listing its sites twice.
    // For an unmeasured row it stops there and leaves the summary and the means as they were.
    row->sites.clear();
    if (!row->Measured()) return;
    const engine::ServerSamples& s = row->samples;
    row->summary = {engine::SummarizeServer(s, SampleKind::Resolve), engine::SummarizeServer(s, SampleKind::Access),
                    engine::SummarizeServer(s, SampleKind::Uncached)};
    // One entry is added for each site in the order of the samples, so that row.sites[s] belongs
    // to report.sites[s]; the formatters rely on this.
    for (size_t site = 0; site < s.siteCount; ++site) {
        row->sites.push_back({engine::SummarizeSite(s, site, SampleKind::Resolve),
                              engine::SummarizeSite(s, site, SampleKind::Access),
                              engine::SummarizeSite(s, site, SampleKind::Uncached)});
    }
    // The means are kept beside the medians because the main table shows them when the run is not
    // guarded, while JSON and CSV carry them in either case.
    const engine::ServerMeasurement record = engine::RecordOf(s);
    row->meanResolveMs = engine::AverageResolveTime(record);
    row->meanAccessMs = engine::AverageAccessTime(record);
}

// Built like StandingName: no default case, and the last enumerator shares the final return with
// values outside the enumeration.
const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Recommend: return "recommend";
        case Outcome::CurrentIsBest: return "current_is_best";
        case Outcome::AllSitesTimedOut: return "all_sites_timed_out";
        case Outcome::NoCandidate: return "no_candidate";
        case Outcome::Intranet: return "intranet";
        case Outcome::NoNetwork: break;
    }
    return "no_network";
}

// Removes one style at the very start, including what stands between its two marks: "[.]x[/.]text"
// gives "text". Text that does not begin with the opening mark, or lacks the closing one, comes
// back unchanged.
std::wstring PlainText(const std::wstring& markup) {
    if (!markup.starts_with(L"[.]")) return markup;
    const size_t end = markup.find(kStyleEnd);
    return end == std::wstring::npos ? markup : markup.substr(end + 4);
}

std::string PlainUtf8(const std::wstring& markup) {
    std::string text = Utf8(PlainText(markup));
    const size_t first = text.find_first_not_of(' ');
    // Text of blanks alone has to end here, since substr throws when its start is npos. Otherwise
    // the length counts both ends: a first character at 2 and a last at 6 give 5.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

size_t DisplayWidth(const std::string& utf8) {
    size_t width = 0;
    for (const wchar_t c : platform::Utf8ToWide(utf8)) {
        // The ranges are the East Asian wide and fullwidth blocks of Unicode, such as ideographs
        // and Hangul syllables, which a terminal draws two columns wide. A Latin letter followed
        // by an ideograph therefore measures 3.
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

std::string EntryTime(platform::FileTime time) {
    // Zero stands for "no time recorded". The history table tests for it first and shows a text of
    // its own instead.
    if (time == 0) return {};
    const platform::CalendarTime t = platform::CalendarFromFileTime(time);
    return platform::FormatNarrow("%d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
}

// The value holds local wall-clock time without its offset from UTC, so the offset has to be
// worked out again from the system's time zone rules for that moment.
std::string IsoTime(platform::FileTime localTime) {
    if (localTime == 0) return {};
    const platform::CalendarTime c = platform::CalendarFromFileTime(localTime);
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    t.tm_isdst = -1;  // the zone's rules say whether summer time held then
    // mktime may rewrite the fields it is given, for example moving a time that falls into the
    // hour skipped when summer time starts. It therefore works on a copy, from which only the
    // offset is taken; if it fails, the offset is written as +00:00.
    std::tm normalised = t;
    if (std::mktime(&normalised) == static_cast<std::time_t>(-1)) normalised.tm_gmtoff = 0;
    // The wall-clock fields as recorded; only the offset comes from the zone.
    t.tm_gmtoff = normalised.tm_gmtoff;
    return IsoFromTm(t);
}

std::string IsoNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // localtime_r fills in tm_gmtoff itself, so the detour through mktime that IsoTime needs is
    // not necessary here.
    localtime_r(&now, &t);
    return IsoFromTm(t);
}

std::string HistoryEntryId(const history::OptimizeRecord& record, bool backup) {
    // The leading word gives a backup and an ordinary entry with the same servers and time
    // different ids.
    std::string content = backup ? "backup" : "record";
    // The zero bytes keep the fields apart: without them "ab" with "c" and "a" with "bc" would run
    // together into the same content. Any change to this layout changes the ids of entries already
    // recorded, and an id noted earlier would no longer be found.
    content += '\0' + record.primary + '\0' + record.secondary + '\0' + std::to_string(record.time);
    const std::string digest = engine::Md5Hex(content);
    // The length must stay in step with IsEntryId, which accepts exactly eight digits.
    return digest.substr(0, 8);
}

std::string CsvField(const std::string& raw) {
    const std::string text = ValidUtf8(raw);
    // Commas, quotes and line breaks would otherwise end or split the field. Blanks at either end
    // are quoted too, because some readers trim them from bare fields. The test for empty text
    // comes before front() and back(), which need at least one character.
    const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string out = "\"";
    for (const char c : text) {
        // A quote inside a quoted field is written twice, so say "hi" becomes "say ""hi""".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The protocol is read from the form of the address and not stored in the row. The CSV writer puts
// this name in without CsvField, so it must not contain a comma or a quote.
std::string ProtocolOfRow(const RowResult& row) {
    return engine::ProtocolName(engine::ProtocolOf(row.address));
}

// Set-up times and failure reasons of the rows that have them, below the table.
std::string RowNotes(const RunReport& report) {
    std::string out;
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const RowResult& row = report.rows[i];
        if (!row.Measured()) continue;
        const std::string head = "  " + std::to_string(i) + "  " + row.address + ": ";
        // A negative value means that there was no set-up to time, while zero is a valid
        // measurement.
        if (row.samples.handshakeMs >= 0) {
            out += head + "connection set-up " + Ms3(row.samples.handshakeMs) + " ms (not in the times above)\n";
        }
        if (!row.samples.failure.empty()) out += head + row.samples.failure + "\n";
    }
    // The separating blank line is added only when there are notes, so a run without any leaves no
    // gap below the table.
    return out.empty() ? out : "\n" + out;
}

std::string FormatRunTable(const RunReport& report, bool verbose) {
    std::ostringstream out;
    // The parts follow from top to bottom: adapter, result table with notes, detailed statistics
    // if verbose, then the decision. The adapter and the table are left out when there is nothing
    // to show, but the headline is written in every case.
    if (!report.adapterName.empty()) {
        std::string adapter = "Adapter:  " + report.adapterName;
        if (!report.adapterDescription.empty()) adapter += " (" + report.adapterDescription + ")";
        out << TerminalText(adapter + "  " + OrDash(report.adapterAddress)) << "\n";
        out << TerminalText("Current:  " + OrDash(report.currentPrimary) + ", " + OrDash(report.currentSecondary) +
                            (report.currentAutomatic ? "  (automatic)" : "  (static)"))
            << "\n";
    }
    if (!report.rows.empty()) {
        const char* statistic = report.guarded ? "median" : "mean";
        out << "\n";
        std::vector<std::vector<std::string>> cells = {{"#", "Server", "Provider", "Note",
                                                        std::string("Resolve ") + statistic,
                                                        std::string("Access ") + statistic, "Choice", "Flag"}};
        for (size_t i = 0; i < report.rows.size(); ++i) {
            const RowResult& row = report.rows[i];
            std::string resolve = "-", access = "-";
            // A guarded run shows medians of the successful samples, any other run shows the
            // means, and the headings name the same statistic. Rows that were not measured keep
            // both dashes.
            if (row.Measured() && report.guarded) {
                if (row.summary.resolve.succeeded) resolve = Ms3(row.summary.resolve.medianMs) + " ms";
                if (row.summary.access.succeeded) access = Ms3(row.summary.access.medianMs) + " ms";
                // Without a successful sample the access cell says "timeout", while the resolve
                // cell keeps its dash.
                if (!row.summary.access.succeeded) access = "timeout";
            } else if (row.Measured()) {
                // A mean that the engine counts as a failure time is shown as a word, since the
                // number would look like a real measurement.
                resolve = engine::IsFailureTime(row.meanResolveMs) ? "timeout" : Ms3(row.meanResolveMs) + " ms";
                access = engine::IsFailureTime(row.meanAccessMs) ? "timeout" : Ms3(row.meanAccessMs) + " ms";
            }
            cells.push_back({std::to_string(i), OrDash(row.address), PlainUtf8(row.provider), PlainUtf8(row.note),
                             resolve, access, Choice(report, i), Flag(row)});
        }
        out << Columns(cells, {true, false, false, false, true, true, false, false});
        out << RowNotes(report);
    }
    if (verbose && !report.rows.empty()) {
        out << "\nTimes in ms over " << report.plan.rounds << (report.plan.rounds == 1 ? " round" : " rounds")
            << " of " << report.sites.size() << " sites; a failed sample counts in Fail only.\n";
        out << StatisticsTable(report, "Access (timed web request):", &TimeSummaries::access);
        out << StatisticsTable(report, "Resolve (query for the site's name):", &TimeSummaries::resolve);
        if (report.plan.uncached) {
            out << StatisticsTable(report, "Uncached resolve (query for a random name under the site's):",
                                   &TimeSummaries::uncached);
        }
    }
    out << "\n" << TerminalText(PlainUtf8(report.headline)) << "\n";
    if (!report.hint.empty()) out << TerminalText(PlainUtf8(report.hint)) << "\n";
    if (!report.reason.empty()) out << TerminalText("Reason: " + report.reason + ".") << "\n";
    // A pair is printed only when the outcome is a recommendation. FormatRunJson differs: it fills
    // "recommended" whenever there is a pair, so its readers have to look at the outcome too.
    if (report.hasPair && report.outcome == Outcome::Recommend) {
        out << PairLine(report, "Primary:    ", report.primary);
        if (report.hasAlternate) out << PairLine(report, "Alternate:  ", report.alternate);
        else out << "  Alternate:  none (no second usable server)\n";
    }
    return out.str();
}

// Every row object carries the same keys whether or not the row was measured; null marks a value
// that does not exist. Readers depend on the key names and on what they hold, which is what
// schemaVersion is there to describe.
std::string FormatRunJson(const RunReport& report) {
    Json::Value doc(Json::objectValue);
    doc["schemaVersion"] = JsonSchemaVersion;
    doc["startedAt"] = report.startedAt.empty() ? Json::Value() : Json::Value(report.startedAt);
    doc["finishedAt"] = report.finishedAt.empty() ? Json::Value() : Json::Value(report.finishedAt);
    // operator[] creates the missing member, and the reference then fills it in place inside the
    // document.
    Json::Value& method = doc["method"];
    method["rounds"] = Json::UInt64(report.plan.rounds);
    method["warmup"] = report.plan.warmup;
    method["uncached"] = report.plan.uncached;
    method["timeoutMs"] = report.plan.timeoutMs;
    method["jobs"] = Json::UInt64(report.plan.jobs);
    method["rankedBy"] = report.guarded ? "paired_access_ms" : "mean_access_ms";
    method["guarded"] = report.guarded;
    method["minGainMs"] = report.verdictOptions.minGainMs;
    method["maxFailureRate"] = report.verdictOptions.maxFailureRate;
    method["alpha"] = report.verdictOptions.alpha;
    if (report.adapterName.empty()) {
        doc["adapter"] = Json::Value(Json::nullValue);
    } else {
        doc["adapter"]["name"] = JsonText(report.adapterName);
        doc["adapter"]["description"] = JsonText(report.adapterDescription);
        doc["adapter"]["address"] = JsonText(report.adapterAddress);
    }
    doc["current"]["primary"] = JsonText(report.currentPrimary);
    doc["current"]["secondary"] = JsonText(report.currentSecondary);
    doc["current"]["automatic"] = report.currentAutomatic;
    doc["sites"] = Json::Value(Json::arrayValue);
    for (const std::string& host : report.sites) doc["sites"].append(JsonText(host));
    doc["rows"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const RowResult& row = report.rows[i];
        const bool measured = row.Measured();
        Json::Value r(Json::objectValue);
        r["index"] = Json::UInt64(i);
        r["address"] = JsonText(row.address);
        r["protocol"] = ProtocolOfRow(row);
        r["handshakeMs"] =
            measured && row.samples.handshakeMs >= 0 ? JsonMs(row.samples.handshakeMs) : Json::Value();
        r["error"] = measured && !row.samples.failure.empty() ? JsonText(row.samples.failure) : Json::Value();
        r["provider"] = PlainUtf8(row.provider);
        r["note"] = PlainUtf8(row.note);
        r["current"] = row.current;
        r["measured"] = measured;
        r["standing"] = StandingName(row.standing);
        r["unknownNames"] = measured ? Json::Value(UnknownNamesName(row.samples.unknownNames)) : Json::Value();
        r["redirects"] = measured && row.samples.Redirects();
        r["meanResolveMs"] = measured ? JsonMs(row.meanResolveMs) : Json::Value();
        r["meanAccessMs"] = measured ? JsonMs(row.meanAccessMs) : Json::Value();
        // The bounds check covers a run in which nothing was ranked and the list is shorter than
        // the rows. rankingValues is read only for ranked rows and must reach at least as far as
        // those.
        const bool ranked = i < report.ranked.size() && report.ranked[i];
        r["rankingValue"] = ranked ? JsonMs(report.rankingValues[i]) : Json::Value();
        r["resolve"] = measured ? JsonStatistics(row.summary.resolve) : Json::Value();
        r["access"] = measured ? JsonStatistics(row.summary.access) : Json::Value();
        r["uncached"] = measured && report.plan.uncached ? JsonStatistics(row.summary.uncached) : Json::Value();
        r["sites"] = Json::Value(Json::arrayValue);
        // With measured in the loop condition an unmeasured row gets an empty array of sites, not
        // null.
        for (size_t s = 0; measured && s < row.sites.size(); ++s) {
            const TimeSummaries& t = row.sites[s];
            Json::Value site(Json::objectValue);
            site["host"] = JsonText(s < report.sites.size() ? report.sites[s] : std::string());
            site["resolveMs"] = t.resolve.succeeded ? JsonMs(t.resolve.medianMs) : Json::Value();
            site["accessMs"] = t.access.succeeded ? JsonMs(t.access.medianMs) : Json::Value();
            // True only if no round succeeded for this site: one success in three rounds gives
            // false, and the two failures show in the statistics below.
            site["resolveFailed"] = t.resolve.succeeded == 0;
            site["accessFailed"] = t.access.succeeded == 0;
            site["resolve"] = JsonStatistics(t.resolve);
            site["access"] = JsonStatistics(t.access);
            site["uncached"] = report.plan.uncached ? JsonStatistics(t.uncached) : Json::Value();
            site["samples"] = Json::Value(Json::arrayValue);
            // Here the site is fixed and the rounds vary, so each site lists its own samples in
            // the order of the rounds.
            for (size_t round = 0; round < row.samples.Rounds(); ++round) {
                site["samples"].append(JsonSample(row.samples.At(round, s), round, report.plan.uncached));
            }
            r["sites"].append(site);
        }
        doc["rows"].append(r);
    }
    doc["ranking"] = Json::Value(Json::arrayValue);
    for (const uint32_t i : report.order) doc["ranking"].append(Json::UInt64(i));
    // NoIndex is a marker and must not appear as a number, where it would pass for a row.
    doc["rankingReference"] =
        report.rankingReference == engine::NoIndex ? Json::Value() : Json::Value(Json::UInt64(report.rankingReference));
    Json::Value& decision = doc["decision"];
    decision["outcome"] = OutcomeName(report.outcome);
    decision["text"] = PlainUtf8(report.headline);
    decision["hint"] = PlainUtf8(report.hint);
    decision["reason"] = JsonText(report.reason);
    // The test's figures mean something only when the guard has run; otherwise the whole object is
    // null, so a reader need not check each value.
    if (report.guard.done) {
        Json::Value& test = decision["test"];
        test["name"] = "wilcoxon_signed_rank";
        test["sided"] = "one";
        test["exact"] = report.guard.test.exact;
        test["candidate"] = Json::UInt64(report.guard.candidate);
        test["against"] = Json::UInt64(report.guard.against);
        test["pairs"] = Json::UInt64(report.guard.test.pairs);
        test["wPlus"] = report.guard.test.wPlus;
        test["pValue"] = report.guard.test.pValue;
        test["alpha"] = report.verdictOptions.alpha;
        test["marginMs"] = report.verdictOptions.minGainMs;
        test["gainMs"] = JsonMs(report.guard.gainMs);
        // The comparison is strict: a p-value equal to alpha is not significant.
        test["significant"] = report.guard.test.pValue < report.verdictOptions.alpha;
    } else {
        decision["test"] = Json::Value(Json::nullValue);
    }
    if (report.hasPair) {
        doc["recommended"]["primary"] = JsonPairMember(report, report.primary);
        doc["recommended"]["alternate"] =
            report.hasAlternate ? JsonPairMember(report, report.alternate) : Json::Value(Json::nullValue);
    } else {
        doc["recommended"] = Json::Value(Json::nullValue);
    }
    return WriteJson(doc);
}

// Writes one line with the totals of each row and, if it was measured, one more for each site.
// Every line has 35 fields: 8 up to the host, 3 times 7 statistics, and 6 at the end. The heading,
// head, statistics and tail must be changed together to keep that count.
std::string FormatRunCsv(const RunReport& report) {
    std::string out = "row,address,provider,status,current,redirects,site,host";
    for (const char* kind : {"resolve", "access", "uncached"}) {
        for (const char* field : {"samples", "failures", "failure_rate", "median_ms", "p90_ms", "min_ms", "stddev_ms"}) {
            out += std::string(",") + kind + "_" + field;
        }
    }
    out += ",mean_resolve_ms,mean_access_ms,ranking_value,choice,protocol,handshake_ms\n";
    const auto statistics = [&](const engine::SampleStatistics& s, bool present) {
        // Seven commas stand for seven empty fields, because each field brings its comma in front.
        // The uncached columns thus remain when they were not asked for, and the later columns do
        // not shift.
        if (!present || s.samples == 0) return std::string(",,,,,,,");
        const bool any = s.succeeded > 0;
        return "," + std::to_string(s.samples) + "," + std::to_string(s.failures) + "," +
               platform::FormatNarrow("%.4f", s.failureRate) + "," + (any ? Ms3(s.medianMs) : "") + "," +
               (any ? Ms3(s.p90Ms) : "") + "," + (any ? Ms3(s.minMs) : "") + "," + (any ? Ms3(s.stddevMs) : "");
    };
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const RowResult& row = report.rows[i];
        const bool measured = row.Measured();
        std::string status = "measured";
        // The note tells the reasons for not measuring apart, by comparison with the engine's own
        // texts; any other note counts as "not_measured".
        if (!measured) status = row.note == engine::NoteNoServer ? "no_server"
                                : row.note == engine::NoteRisky  ? "risky"
                                                                 : "not_measured";
        // The head ends with a comma and the tail begins with one, so the site, host and
        // statistics fit between them. Both are built once and repeated on each line of the row,
        // which lets every line be read without its neighbours.
        const std::string head = std::to_string(i) + "," + CsvField(row.address) + "," +
                                 CsvField(PlainUtf8(row.provider)) + "," + status + "," + (row.current ? "1" : "0") +
                                 "," + (measured && row.samples.Redirects() ? "1" : "0") + ",";
        const bool ranked = i < report.ranked.size() && report.ranked[i];
        const std::string tail = "," + (measured ? Ms3(row.meanResolveMs) : "") + "," +
                                 (measured ? Ms3(row.meanAccessMs) : "") + "," +
                                 (ranked ? Ms3(report.rankingValues[i]) : "") + "," + Choice(report, i) + "," +
                                 ProtocolOfRow(row) + "," +
                                 (measured && row.samples.handshakeMs >= 0 ? Ms3(row.samples.handshakeMs) : "") + "\n";
        const auto line = [&](const std::string& site, const std::string& host, const TimeSummaries& t) {
            out += head + site + "," + CsvField(host) + statistics(t.resolve, true) + statistics(t.access, true) +
                   statistics(t.uncached, report.plan.uncached) + tail;
        };
        // The totals line has "all" as its site and no host. For an unmeasured row the site is
        // empty as well, and this is its only line.
        line(measured ? "all" : "", "", row.summary);
        for (size_t s = 0; measured && s < row.sites.size(); ++s) {
            line(std::to_string(s + 1), s < report.sites.size() ? report.sites[s] : "", row.sites[s]);
        }
    }
    return out;
}

std::string FormatHistoryTable(const std::vector<HistoryLine>& lines) {
    if (lines.empty()) return "No recorded settings.\n";
    std::vector<std::vector<std::string>> cells = {
        {"#", "Id", "Primary", "Provider", "Secondary", "Provider", "Time", "Risky"}};
    for (const HistoryLine& line : lines) {
        // An entry without a time is shown with the text for restoring the original settings; the
        // JSON form gives null there.
        std::string time = line.record.time ? EntryTime(line.record.time)
                                            : PlainUtf8(ui::texts::RestoreOriginal);
        if (line.backup) time += " (backup)";
        const std::string risky = line.primaryRisky || line.secondaryRisky ? "yes" : "";
        // The text for automatic settings goes into the Primary column, and the three cells after
        // it stay empty so that time and risk remain under their headings.
        if (Automatic(line)) {
            cells.push_back({std::to_string(line.number), line.id, PlainUtf8(ui::texts::RestoreAutomatic), "", "",
                             "", time, risky});
        } else {
            cells.push_back({std::to_string(line.number), line.id, HistoryServer(line, false),
                             HistoryLabel(line, false), HistoryServer(line, true), HistoryLabel(line, true), time,
                             risky});
        }
    }
    return Columns(cells, {true});
}

std::string FormatHistoryJson(const std::vector<HistoryLine>& lines) {
    Json::Value doc(Json::objectValue);
    doc["schemaVersion"] = JsonSchemaVersion;
    doc["entries"] = Json::Value(Json::arrayValue);
    for (const HistoryLine& line : lines) {
        Json::Value e(Json::objectValue);
        e["id"] = line.id;
        e["number"] = Json::UInt64(line.number);
        e["automatic"] = Automatic(line);
        e["primary"] = JsonText(line.record.primary);
        e["secondary"] = JsonText(line.record.secondary);
        e["primaryProvider"] = Utf8(line.primaryLabel);
        e["secondaryProvider"] = Utf8(line.secondaryLabel);
        e["primaryRisky"] = line.primaryRisky;
        e["secondaryRisky"] = line.secondaryRisky;
        e["time"] = line.record.time ? Json::Value(IsoTime(line.record.time)) : Json::Value();
        e["backup"] = line.backup;
        doc["entries"].append(e);
    }
    return WriteJson(doc);
}

std::string FormatChangeJson(const ChangeReport& report) {
    Json::Value doc(Json::objectValue);
    doc["schemaVersion"] = JsonSchemaVersion;
    doc["command"] = report.command;
    doc["adapter"] = JsonText(report.adapter);
    // Starting from an array value makes an empty request come out as [] and not as null.
    Json::Value requested(Json::arrayValue);
    for (const auto& s : report.requested) requested.append(s);
    doc["requested"] = requested;
    doc["done"] = report.done;
    doc["recorded"] = report.recorded;
    // Three cases stay apart: null when the servers in effect are not known, [] when there are
    // none, and otherwise the list.
    if (report.inEffect) {
        Json::Value servers(Json::arrayValue);
        for (const auto& s : *report.inEffect) servers.append(s);
        doc["inEffect"] = servers;
    } else {
        doc["inEffect"] = Json::Value();
    }
    doc["reason"] = JsonText(report.reason);
    return WriteJson(doc);
}

std::string InEffectText(const std::optional<std::vector<std::string>>& servers) {
    // Makes the same distinction in words as FormatChangeJson does with null and [], so a missing
    // report is not taken for an empty list.
    if (!servers) return "not reported by the system";
    if (servers->empty()) return "no servers";
    std::string text;
    for (const auto& s : *servers) text += (text.empty() ? "" : ", ") + s;
    return text;
}

}  // namespace cli
