// platform/linux/resolved_client: per-link DNS servers of systemd-resolved over D-Bus.
//
// Static servers are set with SetLinkDNS together with the routing domain "~." (so the
// link answers every name); that domain is also how a later run recognises servers it
// set, since resolved keeps no other trace of who set a link's servers. When the domain
// cannot be set, the servers go back to what the link had, whoever set them. RevertLink hands the link
// back to automatic configuration.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/gdbus_call.h"
#include "platform/net/dns_config.h"

namespace platform::lnx {

class ResolvedClient {
public:
    explicit ResolvedClient(GDBusConnection* connection);

    bool IsRunning() const;

    // The link's current IPv4 servers; nullopt when the link is unknown to resolved.
    std::optional<std::vector<std::string>> LinkServers(int index) const;
    // The link's domains, "~" before a routing-only one; nullopt when unreadable.
    std::optional<std::vector<std::string>> LinkDomains(int index) const;
    // The link's current servers as server texts: IPv4 and IPv6 addresses ("[A]:PORT"
    // with a port of their own), and with DNS over TLS on for the link ("yes", the
    // link's or else the global setting) "tls://ADDRESS[:PORT]#NAME" for each server
    // that has a name. nullopt when the link is unknown to resolved.
    // addressesOnly: each server's address alone (either family), as in effect.
    std::optional<std::vector<std::string>> LinkServerTexts(int index, bool addressesOnly = false) const;
    // The link's servers when they were set as static ones ("~." routing domain).
    std::optional<std::vector<std::string>> StaticServers(int index) const;

    bool SetStaticServers(int index, const std::vector<std::string>& servers);
    // Gives the link these servers and domains (as LinkDomains gives them), the way
    // another program had set them; a refused domain puts the servers back.
    bool SetLinkServersAndDomains(int index, const std::vector<std::string>& servers,
                                  const std::vector<std::string>& domains);
    // The same for servers of either family with a port and a TLS name each
    // (SetLinkDNSEx), DNS over TLS set to "yes" for the link, or back to the global
    // setting, then the routing domain. On a failure the link goes back to automatic
    // configuration.
    bool SetStaticLinkServers(int index, const std::vector<DnsServer>& servers, bool dnsOverTls);
    // The link's own DNS over TLS mode as a DnsPlace has it (-1 when the link follows the
    // global setting), and setting it back.
    int LinkDnsOverTls(int index) const;
    bool SetLinkDnsOverTls(int index, int mode);
    bool RevertToAutomatic(int index);
    // Asks for a cache flush and does not wait for the answer.
    void FlushCachesAsync();

    const std::string& LastError() const { return lastError_; }

private:
    std::string LinkPath(int index) const;
    bool SetLinkDns(int index, const std::vector<std::string>& servers);
    // The link's domains, "~" before a routing-only one; lastError_ on a refusal.
    bool SetDomains(int index, const std::vector<std::string>& domains);
    ConnectionPtr connection_;
    std::string lastError_;
};

}  // namespace platform::lnx
