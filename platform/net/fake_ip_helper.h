// platform/net/fake_ip_helper: an IpHelper whose answers a test sets.
//
// Fill the public fields, install it with InstallIpHelper() and keep the shared pointer
// to change answers later. An interface index missing from operStatus or dnsServers
// makes that call fail, as does an unset bestInterface or hostAddress. Every ARP request
// is recorded; the ones whose destination is in arpAnswers succeed.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/net/ip_helper.h"

namespace platform {

class FakeIpHelper : public IpHelper {
  public:
    bool adaptersFail = false;
    std::vector<AdapterInfo> adapters;
    std::optional<uint32_t> bestInterface;
    std::vector<Ipv4Address> bestInterfaceQueries;  // destinations asked for
    std::map<uint32_t, uint32_t> operStatus;
    std::map<uint32_t, std::vector<std::string>> dnsServers;
    std::set<Ipv4Address> arpAnswers;
    std::vector<std::pair<Ipv4Address, Ipv4Address>> arpRequests;  // destination, source
    std::optional<std::string> hostName;
    std::optional<Ipv4Address> hostAddress;
    std::vector<std::string> resolvedNames;

    bool GetAdaptersInfo(std::vector<AdapterInfo>* list) override;
    bool GetBestInterface(Ipv4Address destination, uint32_t* index) override;
    bool GetIfOperStatus(uint32_t index, uint32_t* status) override;
    bool GetPerAdapterDnsServers(uint32_t index, std::vector<std::string>* servers) override;
    bool SendArp(Ipv4Address destination, Ipv4Address source) override;
    bool GetHostName(std::string* name) override;
    bool ResolveHostName(const std::string& name, Ipv4Address* address) override;
};

}  // namespace platform
