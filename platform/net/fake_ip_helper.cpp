/*
 * Answers each call from the public fields a test has filled, and records some of the arguments
 * for it to inspect. On failure the output parameter is left untouched.
 */
#include "platform/net/fake_ip_helper.h"

namespace platform {

bool FakeIpHelper::GetAdaptersInfo(std::vector<AdapterInfo>* list) {
    // An empty list fails just as adaptersFail does, so success comes with at least one adapter.
    if (adaptersFail || adapters.empty()) return false;
    *list = adapters;
    return true;
}

bool FakeIpHelper::GetBestInterface(Ipv4Address destination, uint32_t* index) {
    // Recorded before the answer is checked, so failed queries are listed too.
    bestInterfaceQueries.push_back(destination);
    if (!bestInterface) return false;
    *index = *bestInterface;
    return true;
}

bool FakeIpHelper::GetIfOperStatus(uint32_t index, uint32_t* status) {
    auto it = operStatus.find(index);
    if (it == operStatus.end()) return false;
    *status = it->second;
    return true;
}

bool FakeIpHelper::GetPerAdapterDnsServers(uint32_t index, std::vector<std::string>* servers) {
    auto it = dnsServers.find(index);
    if (it == dnsServers.end()) return false;
    *servers = it->second;
    return true;
}

bool FakeIpHelper::SendArp(Ipv4Address destination, Ipv4Address source) {
    arpRequests.emplace_back(destination, source);
    return arpAnswers.count(destination) != 0;
}

bool FakeIpHelper::GetHostName(std::string* name) {
    if (!hostName) return false;
    *name = *hostName;
    return true;
}

bool FakeIpHelper::ResolveHostName(const std::string& name, Ipv4Address* address) {
    // The name is only recorded: every name resolves to the same hostAddress.
    resolvedNames.push_back(name);
    if (!hostAddress) return false;
    *address = *hostAddress;
    return true;
}

}  // namespace platform
