#include "app/cli/cli_output.h"

#include <json/json.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <sstream>

#include "engine/probe_model.h"
#include "platform/text/text_helpers.h"
#include "ui/text_catalogue.h"

namespace cli {
namespace {

constexpr const wchar_t* kStyleEnd = L"[/.]";

// A web time-out records a little above the failure value.
bool Failed(float ms) { return engine::IsFailureTime(ms); }

std::string Ms(float ms) { return platform::FormatNarrow("%.1f", static_cast<double>(ms)); }

// A mean for the table: the failure value reads as a time-out.
std::string MeanCell(float ms) { return Failed(ms) ? "timeout" : Ms(ms) + " ms"; }

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

std::string Pad(const std::string& text, size_t width) {
    const size_t used = DisplayWidth(text);
    return used >= width ? text : text + std::string(width - used, ' ');
}

std::string PadLeft(const std::string& text, size_t width) {
    const size_t used = DisplayWidth(text);
    return used >= width ? text : std::string(width - used, ' ') + text;
}

// Rows of cells laid out in columns two blanks apart; right-aligned columns as asked.
std::string Columns(const std::vector<std::vector<std::string>>& rows,
                    const std::vector<bool>& rightAligned) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            const bool right = c < rightAligned.size() && rightAligned[c];
            line += (c ? "  " : "") + (right ? PadLeft(row[c], widths[c]) : Pad(row[c], widths[c]));
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

std::string Choice(const RunReport& report, size_t row) {
    if (!report.hasPair) return {};
    if (row == report.primary) return "primary";
    if (row == report.alternate) return "alternate";
    return {};
}

std::string Utf8(const std::wstring& wide) { return platform::WideToUtf8(wide); }

std::string WriteJson(const Json::Value& document) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    builder["precision"] = 3;
    builder["precisionType"] = "decimal";
    return Json::writeString(builder, document) + "\n";
}

Json::Value JsonTime(float ms) { return Json::Value(static_cast<double>(ms)); }

Json::Value JsonPairMember(const RunReport& report, size_t row) {
    Json::Value member(Json::objectValue);
    member["index"] = Json::UInt64(row);
    member["address"] = report.rows[row].address;
    member["provider"] = PlainUtf8(report.rows[row].provider);
    return member;
}

std::string PairLine(const RunReport& report, const char* label, size_t row) {
    const RowResult& r = report.rows[row];
    std::string line = std::string("  ") + label + OrDash(r.address) + "  (row " + std::to_string(row);
    if (const std::string provider = PlainUtf8(r.provider); !provider.empty()) line += ", " + provider;
    return line + ")\n";
}

std::string SiteCell(const SiteResult& site) {
    if (Failed(site.resolveMs)) return "failed";
    return Ms(site.resolveMs) + "/" + (Failed(site.accessMs) ? std::string("failed") : Ms(site.accessMs));
}

std::string HistoryServer(const HistoryLine& line, bool secondary) {
    return OrDash(secondary ? line.record.secondary : line.record.primary);
}

std::string HistoryLabel(const HistoryLine& line, bool secondary) {
    if (secondary ? line.secondaryRisky : line.primaryRisky) return PlainUtf8(ui::texts::RiskLabel);
    return Utf8(secondary ? line.secondaryLabel : line.primaryLabel);
}

bool Automatic(const HistoryLine& line) {
    return line.record.primary.empty() && line.record.secondary.empty();
}

}  // namespace

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Recommend: return "recommend";
        case Outcome::CurrentIsBest: return "current_is_best";
        case Outcome::AllSitesTimedOut: return "all_sites_timed_out";
        case Outcome::Intranet: return "intranet";
        case Outcome::NoNetwork: break;
    }
    return "no_network";
}

std::wstring PlainText(const std::wstring& markup) {
    if (!markup.starts_with(L"[.]")) return markup;
    const size_t end = markup.find(kStyleEnd);
    return end == std::wstring::npos ? markup : markup.substr(end + 4);
}

std::string PlainUtf8(const std::wstring& markup) {
    std::string text = Utf8(PlainText(markup));
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

size_t DisplayWidth(const std::string& utf8) {
    size_t width = 0;
    for (const wchar_t c : platform::Utf8ToWide(utf8)) {
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

std::string EntryTime(platform::FileTime time) {
    if (time == 0) return {};
    const platform::CalendarTime t = platform::CalendarFromFileTime(time);
    return platform::FormatNarrow("%d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
}

std::vector<size_t> RankingOrder(const std::vector<float>& values, const std::vector<bool>& measured) {
    std::vector<size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    const auto isMeasured = [&](size_t i) { return i < measured.size() && measured[i]; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (isMeasured(a) != isMeasured(b)) return isMeasured(a);
        return values[a] < values[b];
    });
    return order;
}

std::string CsvField(const std::string& text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string FormatRunTable(const RunReport& report, bool verbose) {
    std::ostringstream out;
    if (!report.adapterName.empty()) {
        out << "Adapter:  " << report.adapterName;
        if (!report.adapterDescription.empty()) out << " (" << report.adapterDescription << ")";
        out << "  " << OrDash(report.adapterAddress) << "\n";
        out << "Current:  " << OrDash(report.currentPrimary) << ", " << OrDash(report.currentSecondary)
            << (report.currentAutomatic ? "  (automatic)" : "  (static)") << "\n";
    }
    if (!report.rows.empty()) {
        out << "\n";
        std::vector<std::vector<std::string>> cells = {
            {"#", "Server", "Provider", "Note", "Resolve", "Access", "Choice"}};
        for (size_t i = 0; i < report.rows.size(); ++i) {
            const RowResult& row = report.rows[i];
            const bool measured = !row.sites.empty();
            cells.push_back({std::to_string(i), OrDash(row.address), PlainUtf8(row.provider),
                             PlainUtf8(row.note), measured ? MeanCell(row.meanResolveMs) : "-",
                             measured ? MeanCell(row.meanAccessMs) : "-", Choice(report, i)});
        }
        out << Columns(cells, {true, false, false, false, true, true, false});
    }
    if (verbose && !report.sites.empty() && !report.rows.empty()) {
        out << "\nPer site, resolve/access in ms:\n";
        for (size_t s = 0; s < report.sites.size(); ++s) {
            out << "  site" << s + 1 << " = " << report.sites[s] << "\n";
        }
        out << "\n";
        std::vector<std::string> header = {"#", "Server"};
        for (size_t s = 0; s < report.sites.size(); ++s) header.push_back("site" + std::to_string(s + 1));
        std::vector<std::vector<std::string>> cells = {header};
        std::vector<bool> right = {true, false};
        right.resize(header.size(), true);
        for (size_t i = 0; i < report.rows.size(); ++i) {
            const RowResult& row = report.rows[i];
            std::vector<std::string> line = {std::to_string(i), OrDash(row.address)};
            for (size_t s = 0; s < report.sites.size(); ++s) {
                line.push_back(s < row.sites.size() ? SiteCell(row.sites[s]) : "-");
            }
            cells.push_back(line);
        }
        out << Columns(cells, right);
    }
    out << "\n" << PlainUtf8(report.headline) << "\n";
    if (!report.hint.empty()) out << PlainUtf8(report.hint) << "\n";
    if (report.hasPair && report.outcome == Outcome::Recommend) {
        out << PairLine(report, "Primary:    ", report.primary);
        out << PairLine(report, "Alternate:  ", report.alternate);
    }
    return out.str();
}

std::string FormatRunJson(const RunReport& report) {
    Json::Value doc(Json::objectValue);
    if (report.adapterName.empty()) {
        doc["adapter"] = Json::Value(Json::nullValue);
    } else {
        doc["adapter"]["name"] = report.adapterName;
        doc["adapter"]["description"] = report.adapterDescription;
        doc["adapter"]["address"] = report.adapterAddress;
    }
    doc["current"]["primary"] = report.currentPrimary;
    doc["current"]["secondary"] = report.currentSecondary;
    doc["current"]["automatic"] = report.currentAutomatic;
    doc["sites"] = Json::Value(Json::arrayValue);
    for (const std::string& host : report.sites) doc["sites"].append(host);
    doc["rows"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const RowResult& row = report.rows[i];
        Json::Value r(Json::objectValue);
        r["index"] = Json::UInt64(i);
        r["address"] = row.address;
        r["provider"] = PlainUtf8(row.provider);
        r["note"] = PlainUtf8(row.note);
        r["current"] = row.current;
        r["measured"] = !row.sites.empty();
        r["meanResolveMs"] = row.sites.empty() ? Json::Value() : JsonTime(row.meanResolveMs);
        r["meanAccessMs"] = row.sites.empty() ? Json::Value() : JsonTime(row.meanAccessMs);
        r["rankingValue"] = i < report.rankingValues.size() ? JsonTime(report.rankingValues[i]) : Json::Value();
        r["sites"] = Json::Value(Json::arrayValue);
        for (const SiteResult& site : row.sites) {
            Json::Value s(Json::objectValue);
            s["host"] = site.host;
            s["resolveMs"] = JsonTime(site.resolveMs);
            s["accessMs"] = JsonTime(site.accessMs);
            s["resolveFailed"] = Failed(site.resolveMs);
            s["accessFailed"] = Failed(site.accessMs);
            r["sites"].append(s);
        }
        doc["rows"].append(r);
    }
    doc["ranking"] = Json::Value(Json::arrayValue);
    std::vector<bool> measured;
    for (const RowResult& row : report.rows) measured.push_back(!row.sites.empty());
    for (const size_t i : RankingOrder(report.rankingValues, measured)) {
        doc["ranking"].append(Json::UInt64(i));
    }
    doc["decision"]["outcome"] = OutcomeName(report.outcome);
    doc["decision"]["text"] = PlainUtf8(report.headline);
    doc["decision"]["hint"] = PlainUtf8(report.hint);
    if (report.hasPair) {
        doc["recommended"]["primary"] = JsonPairMember(report, report.primary);
        doc["recommended"]["alternate"] = JsonPairMember(report, report.alternate);
    } else {
        doc["recommended"] = Json::Value(Json::nullValue);
    }
    return WriteJson(doc);
}

std::string FormatRunCsv(const RunReport& report) {
    std::string out =
        "row,address,provider,note,current,site,host,resolve_ms,access_ms,resolve_failed,"
        "access_failed,mean_resolve_ms,mean_access_ms,choice\n";
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const RowResult& row = report.rows[i];
        const std::string head = std::to_string(i) + "," + CsvField(row.address) + "," +
                                 CsvField(PlainUtf8(row.provider)) + "," + CsvField(PlainUtf8(row.note)) +
                                 "," + (row.current ? "1" : "0") + ",";
        // A row that was not measured is one line with empty site and time fields.
        if (row.sites.empty()) {
            out += head + ",,,,,,,," + CsvField(Choice(report, i)) + "\n";
            continue;
        }
        const std::string tail = "," + Ms(row.meanResolveMs) + "," + Ms(row.meanAccessMs) + "," +
                                 CsvField(Choice(report, i));
        for (size_t s = 0; s < row.sites.size(); ++s) {
            const SiteResult& site = row.sites[s];
            out += head + std::to_string(s + 1) + "," + CsvField(site.host) + "," + Ms(site.resolveMs) +
                   "," + Ms(site.accessMs) + "," + (Failed(site.resolveMs) ? "1" : "0") + "," +
                   (Failed(site.accessMs) ? "1" : "0") + tail + "\n";
        }
    }
    return out;
}

std::string FormatHistoryTable(const std::vector<HistoryLine>& lines) {
    if (lines.empty()) return "No recorded settings.\n";
    std::vector<std::vector<std::string>> cells = {
        {"#", "Primary", "Provider", "Secondary", "Provider", "Time", "Risky"}};
    for (const HistoryLine& line : lines) {
        std::string time = line.record.time ? EntryTime(line.record.time)
                                            : PlainUtf8(ui::texts::RestoreOriginal);
        if (line.backup) time += " (backup)";
        const std::string risky = line.primaryRisky || line.secondaryRisky ? "yes" : "";
        if (Automatic(line)) {
            cells.push_back({std::to_string(line.number), PlainUtf8(ui::texts::RestoreAutomatic), "", "", "",
                             time, risky});
        } else {
            cells.push_back({std::to_string(line.number), HistoryServer(line, false), HistoryLabel(line, false),
                             HistoryServer(line, true), HistoryLabel(line, true), time, risky});
        }
    }
    return Columns(cells, {true});
}

std::string FormatHistoryJson(const std::vector<HistoryLine>& lines) {
    Json::Value doc(Json::arrayValue);
    for (const HistoryLine& line : lines) {
        Json::Value e(Json::objectValue);
        e["number"] = Json::UInt64(line.number);
        e["automatic"] = Automatic(line);
        e["primary"] = line.record.primary;
        e["secondary"] = line.record.secondary;
        e["primaryProvider"] = Utf8(line.primaryLabel);
        e["secondaryProvider"] = Utf8(line.secondaryLabel);
        e["primaryRisky"] = line.primaryRisky;
        e["secondaryRisky"] = line.secondaryRisky;
        e["time"] = line.record.time ? Json::Value(EntryTime(line.record.time)) : Json::Value();
        e["backup"] = line.backup;
        doc.append(e);
    }
    return WriteJson(doc);
}

std::string FormatChangeJson(const ChangeReport& report) {
    Json::Value doc(Json::objectValue);
    doc["command"] = report.command;
    doc["adapter"] = report.adapter;
    Json::Value requested(Json::arrayValue);
    for (const auto& s : report.requested) requested.append(s);
    doc["requested"] = requested;
    doc["done"] = report.done;
    doc["recorded"] = report.recorded;
    if (report.inEffect) {
        Json::Value servers(Json::arrayValue);
        for (const auto& s : *report.inEffect) servers.append(s);
        doc["inEffect"] = servers;
    } else {
        doc["inEffect"] = Json::Value();
    }
    doc["reason"] = report.reason;
    return WriteJson(doc);
}

std::string InEffectText(const std::optional<std::vector<std::string>>& servers) {
    if (!servers) return "not reported by the system";
    if (servers->empty()) return "no servers";
    std::string text;
    for (const auto& s : *servers) text += (text.empty() ? "" : ", ") + s;
    return text;
}

}  // namespace cli
