/*
 * Builds the rows of DNS servers to measure, from the servers in use or from a given address list,
 * and measures them one at a time. ReadCurrentServers supplies the primary and secondary addresses
 * that IsIntranetSetting judges and that IntranetRows and CurrentRows turn into rows. A row's note
 * also steers the measurement: MeasureCandidate does not query a row that already has one.
 */
#include "engine/candidate_rows.h"

#include "engine/measurement.h"
#include "engine/server_address.h"
#include "platform/text/text_helpers.h"
#include "history/history_file.h"
#include "netconfig/dns_settings.h"
#include "online/risk_list.h"

namespace engine {

namespace {

// Static servers the resolver manager uses over DNS over TLS become their tls:// texts:
// the names come from the place's setting (NetworkManager's "ADDRESS#NAME") or from
// the link's servers as resolved reports them.
void ShowDnsOverTls(CurrentServers* current) {
    const platform::DnsPlace place = netconfig::CurrentDnsPlace();
    if (place.dnsOverTls != 2) return;
    std::vector<std::string> texts;
    for (const std::string& s : place.servers) {
        if (const size_t hash = s.find('#'); hash != std::string::npos) {
            texts.push_back("tls://" + s);
        }
    }
    std::string first, second;
    // Added after the setting's own texts, so those win when both name the same address: the loop
    // below stops at the first match.
    if (netconfig::ReadAutomaticDns(&first, &second, true)) texts.insert(texts.end(), {first, second});
    for (std::string* address : {&current->primary, &current->secondary}) {
        for (const std::string& text : texts) {
            // The protocol is checked because the servers just added need not be DNS over TLS
            // ones. Only the address part is compared, as the current entry has no name yet.
            if (!address->empty() && ProtocolOf(text) == DnsProtocol::Tls && AddressOfServer(text) == *address) {
                *address = text;
                break;
            }
        }
    }
}

}  // namespace

// Static servers take precedence, and the automatic ones are read only when there are none. The
// automatic flag is set even if that second read finds nothing, so both addresses may be empty.
CurrentServers ReadCurrentServers(bool withIpv6) {
    CurrentServers current;
    if (netconfig::ReadStaticDns(&current.primary, &current.secondary)) {
        if (withIpv6) ShowDnsOverTls(&current);
        return current;
    }
    // Removes anything the static read may have left, so the two sources cannot mix.
    current.primary.clear();
    current.secondary.clear();
    netconfig::ReadAutomaticDns(&current.primary, &current.secondary, withIpv6);
    current.automatic = true;
    return current;
}

// One private address of the two is enough to go on to the later tests; automatic settings never
// count as intranet.
bool IsIntranetSetting(const CurrentServers& current) {
    if (current.automatic) return false;
    // Cheap conditions first: the gateway test waits for an ARP answer.
    // A DNS over TLS server is an intranet one by its address as well.
    if (!IsPrivateAddress(AddressOfServer(current.primary)) && !IsPrivateAddress(AddressOfServer(current.secondary)))
        return false;
    if (history::HistoryHasAutomaticRecord()) return false;
    // The order matters: the gateway is asked only when there is a usable address.
    return netconfig::HasUsableAddress() && netconfig::GatewayAnswers();
}

DnsCandidate MakeCandidate(const std::string& address, const std::wstring& provider,
                           const std::wstring& note) {
    return DnsCandidate{address, platform::AnsiToWide(address), provider, note};
}

std::vector<DnsCandidate> IntranetRows(const CurrentServers& current) {
    std::vector<DnsCandidate> rows;
    for (const std::string* address : {&current.primary, &current.secondary}) {
        rows.push_back(MakeCandidate(*address, IsPrivateAddress(*address) ? ProviderIntranet
                                                                          : ProviderLocal));
    }
    return rows;
}

// Gives two rows, primary first, even when an address is empty. The empty one gets a note, which
// keeps MeasureCandidate from querying it.
std::vector<DnsCandidate> CurrentRows(const CurrentServers& current) {
    std::vector<DnsCandidate> rows;
    for (const std::string* address : {&current.primary, &current.secondary}) {
        std::wstring note;
        if (address->empty()) {
            note = NoteNoServer;
        } else if (online::IsRiskyServer(*address)) {
            note = NoteRisky;
        }
        rows.push_back(MakeCandidate(*address, ProviderLocal, note));
    }
    return rows;
}

std::vector<DnsCandidate> BuiltinRows(const std::vector<std::string>& addresses) {
    std::vector<DnsCandidate> rows;
    for (const std::string& address : addresses) {
        rows.push_back(MakeCandidate(address, ProviderLabel(address)));
    }
    return rows;
}

// The two vectors must be different ones, since inserting a vector's own range into itself is
// undefined.
void AppendRows(std::vector<DnsCandidate>* rows, const std::vector<DnsCandidate>& more) {
    rows->insert(rows->end(), more.begin(), more.end());
}

// True means the server was measured and the note written. For a row with a note of its own the
// result is false and the output note stays untouched, but the address is still passed to
// AddMeasurement.
bool MeasureCandidate(const DnsCandidate& row, std::wstring* note,
                      const SiteObserver& observer) {
    if (!row.note.empty()) {
        AddMeasurement(row.address);
        return false;
    }
    *note = MeasurementNote(MeasureServer(row.address, observer));
    return true;
}

}  // namespace engine
