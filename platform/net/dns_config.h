// platform/net/dns_config: what the system's resolver configuration tells beyond an
// adapter's "NameServer" value: where a change of the adapter's servers lands (a
// profile, a link, a file) with what it holds there, what the adapter uses in effect,
// and the reason the system gave for the last change it refused.
//
//   PlaceOf          where a change goes now and that place's DNS setting as it stands
//   RestorePlace     writes a place's setting back to that place, wherever the adapter
//                    is now (an inactive profile changes without being activated)
//   ServersInEffect  the servers the adapter uses now, as the resolver manager reports
//   LeaseServers     the servers the adapter's DHCP lease names, which it uses again
//                    once its setting is automatic (nullopt: none the system can tell)
//   LastChangeError  the system's words for the last refused or failed change
//   SetServers       static servers beyond plain IPv4 ones (IPv6, a port, DNS over TLS
//                    with a name) through the resolver manager (false with
//                    LastChangeError where it cannot hold them)
//
// GetDnsConfig() returns the installed implementation, else one that knows nothing (no
// place, nothing in effect to tell): the program then trusts the "NameServer" value
// alone. Install before other threads use it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/ip_address.h"

namespace platform {

// One address family's DNS of a profile: its static servers and whether the
// automatic ones are left out.
struct FamilyDns {
    std::vector<std::string> servers;
    bool ignoreAutoDns = false;
    bool operator==(const FamilyDns&) const = default;
};

struct DnsPlace {
    std::string backend;               // the resolver manager; empty: no known place
    std::string id;                    // the profile's UUID, the link's or file's name
    std::vector<std::string> servers;  // the static servers there; none: automatic
                                       // (a resolved link: its servers, whoever set them)
    bool ignoreAutoDns = false;        // the automatic servers were left out
    // A resolved link's domains, "~" before a routing-only one ("~." with static
    // servers); a link without servers and domains is automatic.
    std::vector<std::string> domains = {};
    // DNS over TLS there, in NetworkManager's numbers: -1 the default, 0 no,
    // 1 opportunistic, 2 yes. A server of such a place may carry its TLS name as
    // "ADDRESS#NAME".
    int dnsOverTls = -1;
    // A NetworkManager profile's ipv6.dns and ipv6.ignore-auto-dns (servers above are
    // its ipv4 ones); none: not known, a restore leaves them as they are.
    std::optional<FamilyDns> ipv6 = std::nullopt;
    bool operator==(const DnsPlace&) const = default;
};

// A server of either family: port 0 is the protocol's default one (53, or 853 for DNS
// over TLS); a name makes it a DNS over TLS server with that certificate name.
struct DnsServer {
    IpAddress address;
    uint16_t port = 0;
    std::string name;
};

enum class PlaceRestore { Done, Failed, Gone };

class DnsConfig {
  public:
    virtual ~DnsConfig() = default;
    virtual DnsPlace PlaceOf(const std::string& adapterName) = 0;
    virtual PlaceRestore RestorePlace(const DnsPlace& place) = 0;
    // nullopt when the system cannot tell.
    virtual std::optional<std::vector<std::string>> ServersInEffect(const std::string& adapterName) = 0;
    virtual std::optional<std::vector<std::string>> LeaseServers(const std::string&) { return std::nullopt; }
    virtual std::string LastChangeError() = 0;
    virtual bool SetServers(const std::string& adapterName, const std::vector<DnsServer>& servers) = 0;
};

DnsConfig& GetDnsConfig();
// Returns the implementation it replaces (null when none was installed).
std::shared_ptr<DnsConfig> InstallDnsConfig(std::shared_ptr<DnsConfig> config);

}  // namespace platform
