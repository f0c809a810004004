#include "engine/candidate_rows.h"

#include "engine/measurement.h"
#include "platform/text/text_helpers.h"
#include "history/history_file.h"
#include "netconfig/dns_settings.h"
#include "online/risk_list.h"

namespace engine {

CurrentServers ReadCurrentServers() {
    CurrentServers current;
    if (netconfig::ReadStaticDns(&current.primary, &current.secondary)) return current;
    current.primary.clear();
    current.secondary.clear();
    netconfig::ReadAutomaticDns(&current.primary, &current.secondary);
    current.automatic = true;
    return current;
}

bool IsIntranetSetting(const CurrentServers& current) {
    if (current.automatic) return false;
    // Cheap conditions first: the gateway test waits for an ARP answer.
    if (!IsPrivateAddress(current.primary) && !IsPrivateAddress(current.secondary)) return false;
    if (history::HistoryHasAutomaticRecord()) return false;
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

void AppendRows(std::vector<DnsCandidate>* rows, const std::vector<DnsCandidate>& more) {
    rows->insert(rows->end(), more.begin(), more.end());
}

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
