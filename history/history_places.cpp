#include "history/history_places.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include "platform/text/text_helpers.h"
#include "netconfig/dns_settings.h"
#include "platform/process/durable_file.h"

namespace history {
namespace {

constexpr size_t kMaxFileBytes = 1 << 20;
constexpr const char* kBackends[] = {"NetworkManager", "systemd-resolved", "resolv.conf"};

// A field may hold neither the separators nor other control characters.
bool PlainField(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

bool AddressOrEmpty(const std::string& text) { return text.empty() || netconfig::IsDottedQuad(text); }

// A place's server: a dotted quad, or one with its TLS name ("ADDRESS#NAME").
bool PlaceServer(const std::string& text) {
    const size_t hash = text.find('#');
    if (!netconfig::IsDottedQuad(text.substr(0, hash))) return false;
    return hash == std::string::npos ||
           (hash + 1 < text.size() && std::all_of(text.begin() + hash + 1, text.end(), [](unsigned char c) {
                return std::isalnum(c) || c == '-' || c == '.' || c == '_';
            }));
}

// An IPv6 server of a profile, as its canonical text.
bool Ipv6Server(const std::string& text) {
    const auto address = platform::ParseIpAddress(text);
    return address && address->v6 && platform::FormatIpAddress(*address) == text;
}

// A domain of a resolved link as the file keeps it: "~" before a routing-only one, then
// "." or a name of letters, digits, '-', '_' and dots.
bool PlainDomain(const std::string& text) {
    const std::string name = text.starts_with('~') ? text.substr(1) : text;
    if (name.empty() || name.size() > 253) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.';
    });
}

std::string JoinList(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& s : items) text += (text.empty() ? "" : ",") + s;
    return text;
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool ReadText(const std::string& path, std::string* text) {
    return platform::ReadWholeFile(path, kMaxFileBytes, text);
}

bool WriteText(const std::string& path, const std::string& text) {
    return platform::ReplaceFileDurably(path, text.data(), text.size(), HistoryFileMode);
}

bool InHistory(const OptimizeRecord& record) {
    OptimizeRecord r;
    for (size_t i = 0; GetHistoryRecord(i, &r); ++i)
        if (r == record) return true;
    return false;
}

}  // namespace

std::string HistoryPlacesPath() {
    const std::string history = HistoryFilePath();
    return history.empty() ? "" : history + HistoryPlacesSuffix;
}

std::string EncodeRecordPlaces(const std::vector<RecordPlace>& places) {
    std::string text;
    for (const RecordPlace& p : places) {
        text += std::to_string(p.record.time) + '\t' + p.record.primary + '\t' + p.record.secondary + '\t' +
                p.place.backend + '\t' + p.place.id + '\t' + (p.place.ignoreAutoDns ? "1" : "0") + '\t' +
                JoinList(p.place.servers) + '\t' + JoinList(p.place.domains) +
                // DNS over TLS only when the place has its own mode (or more follows): a
                // ninth field; a profile's ipv6 DNS, 0/1 for ignore-auto-dns and its
                // servers: a tenth and eleventh.
                (p.place.dnsOverTls == -1 && !p.place.ipv6 ? "" : "\t" + std::to_string(p.place.dnsOverTls)) +
                (p.place.ipv6 ? std::string("\t") + (p.place.ipv6->ignoreAutoDns ? "1" : "0") + '\t' +
                                    JoinList(p.place.ipv6->servers)
                              : "") +
                '\n';
    }
    return text;
}

std::vector<RecordPlace> DecodeRecordPlaces(const std::string& text) {
    std::vector<RecordPlace> places;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = SplitFields(line);
        RecordPlace p;
        // Lines of seven fields come from before the domains were kept; a ninth is the
        // place's own DNS over TLS mode, and eleven hold a profile's ipv6 DNS too.
        if (f.size() < 7 || f.size() == 10 || f.size() > 11) continue;
        if (f.size() >= 9) {
            if (f[8] != "0" && f[8] != "1" && f[8] != "2" && (f.size() == 9 || f[8] != "-1")) continue;
            p.place.dnsOverTls = std::stoi(f[8]);
        }
        if (f.size() == 11) {
            if (f[9] != "0" && f[9] != "1") continue;
            platform::FamilyDns ipv6{{}, f[9] == "1"};
            if (!f[10].empty()) ipv6.servers = platform::SplitText(f[10], ",");
            if (!std::all_of(ipv6.servers.begin(), ipv6.servers.end(), Ipv6Server)) continue;
            p.place.ipv6 = std::move(ipv6);
        }
        const auto [end, error] = std::from_chars(f[0].data(), f[0].data() + f[0].size(), p.record.time);
        if (f[0].empty() || error != std::errc() || end != f[0].data() + f[0].size()) continue;
        p.record.primary = f[1];
        p.record.secondary = f[2];
        p.place.backend = f[3];
        p.place.id = f[4];
        if (!AddressOrEmpty(p.record.primary) || !AddressOrEmpty(p.record.secondary)) continue;
        if (std::find(std::begin(kBackends), std::end(kBackends), p.place.backend) == std::end(kBackends)) continue;
        if (p.place.id.empty() || !PlainField(p.place.id) || (f[5] != "0" && f[5] != "1")) continue;
        p.place.ignoreAutoDns = f[5] == "1";
        bool servers = true;
        if (!f[6].empty()) {
            for (const std::string& s : platform::SplitText(f[6], ",")) {
                servers = servers && PlaceServer(s);
                p.place.servers.push_back(s);
            }
        }
        if (!servers) continue;
        if (f.size() >= 8) {
            if (!f[7].empty()) p.place.domains = platform::SplitText(f[7], ",");
            if (!std::all_of(p.place.domains.begin(), p.place.domains.end(), PlainDomain)) continue;
        } else if (p.place.backend == "systemd-resolved" && !p.place.servers.empty()) {
            // Then a link's servers were kept only when set as static ones, with "~.".
            p.place.domains = {"~."};
        }
        places.push_back(std::move(p));
    }
    return places;
}

bool RememberRecordPlace(const OptimizeRecord& record, const platform::DnsPlace& place) {
    const std::string path = HistoryPlacesPath();
    // Writers of the files beside the history take turns on its lock, as the history's do.
    if (!HistoryLocked() || path.empty() || place.backend.empty() || !PlainField(place.id) ||
        !std::all_of(place.domains.begin(), place.domains.end(), PlainDomain))
        return false;
    std::string text;
    std::vector<RecordPlace> places;
    if (ReadText(path, &text)) places = DecodeRecordPlaces(text);
    // Places of records that left the list go, and an equal record's place is replaced.
    std::erase_if(places, [&](const RecordPlace& p) { return p.record == record || !InHistory(p.record); });
    places.push_back({record, place});
    return WriteText(path, EncodeRecordPlaces(places));
}

std::optional<platform::DnsPlace> PlaceOfRecord(const OptimizeRecord& record) {
    const std::string path = HistoryPlacesPath();
    std::string text;
    if (path.empty() || !ReadText(path, &text)) return std::nullopt;
    for (const RecordPlace& p : DecodeRecordPlaces(text))
        if (p.record == record) return p.place;
    return std::nullopt;
}

bool HasRecordOn(const platform::DnsPlace& where) {
    const std::string path = HistoryPlacesPath();
    std::string text;
    if (where.backend.empty() || path.empty() || !ReadText(path, &text)) return false;
    for (const RecordPlace& p : DecodeRecordPlaces(text))
        if (p.place.backend == where.backend && p.place.id == where.id && InHistory(p.record)) return true;
    return false;
}

}  // namespace history
