// history/history_places: which profile or link each history record's change was made
// on, with that place's DNS setting as it stood before the change, so that a restore
// goes back to that place and gives back its setting exactly (an inactive profile, the
// automatic servers beside the extra ones).
//
// The places live in a small file beside the history file ("OptimizeRecord.dat.places"),
// so that the history file keeps its format; each line names its record by servers and
// time (fields: time, primary, secondary, resolver manager, profile or link, 0/1 for
// ignore-auto-dns, the place's servers, a resolved link's domains, then where needed
// its DNS over TLS mode, and a profile's ipv6 ignore-auto-dns and ipv6 servers). The file is replaced whole (a new file made durable, renamed over the old, the
// folder made durable); lines
// that no longer match a record of the list are dropped then. A missing or damaged file
// (or line) only means that those records have no place: they restore as before, to the
// adapter's "NameServer" value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "platform/net/dns_config.h"

namespace history {

inline constexpr const char* HistoryPlacesSuffix = ".places";

struct RecordPlace {
    OptimizeRecord record;
    platform::DnsPlace place;
    bool operator==(const RecordPlace&) const = default;
};

// Keeps place for the record (replacing what was kept for an equal record) and rewrites
// the file; true when it was written. Needs the history's lock (LoadHistory).
bool RememberRecordPlace(const OptimizeRecord& record, const platform::DnsPlace& place);
// The place kept for the record, if any.
std::optional<platform::DnsPlace> PlaceOfRecord(const OptimizeRecord& record);

// A record of the list was made on that place (the same resolver manager and profile
// or link): this program changed it and has not restored it yet.
bool HasRecordOn(const platform::DnsPlace& where);

std::string HistoryPlacesPath();

// The file's text, for the calls above and for tests. Decoding skips a line that is
// not well formed: a field out of place, an address that is no dotted quad or a domain
// that is no plain name.
std::string EncodeRecordPlaces(const std::vector<RecordPlace>& places);
std::vector<RecordPlace> DecodeRecordPlaces(const std::string& text);

}  // namespace history
