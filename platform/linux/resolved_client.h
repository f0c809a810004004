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

namespace platform::lnx {

class ResolvedClient {
public:
    explicit ResolvedClient(GDBusConnection* connection);

    bool IsRunning() const;

    // The link's current servers; nullopt when the link is unknown to resolved.
    std::optional<std::vector<std::string>> LinkServers(int index) const;
    // The link's domains, "~" before a routing-only one; nullopt when unreadable.
    std::optional<std::vector<std::string>> LinkDomains(int index) const;
    // The link's servers when they were set as static ones ("~." routing domain).
    std::optional<std::vector<std::string>> StaticServers(int index) const;

    bool SetStaticServers(int index, const std::vector<std::string>& servers);
    // Gives the link these servers and domains (as LinkDomains gives them), the way
    // another program had set them; a refused domain puts the servers back.
    bool SetLinkServersAndDomains(int index, const std::vector<std::string>& servers,
                                  const std::vector<std::string>& domains);
    bool RevertToAutomatic(int index);
    // Asks for a cache flush and does not wait for the answer.
    void FlushCachesAsync();

    const std::string& LastError() const { return lastError_; }

private:
    std::string LinkPath(int index) const;
    bool SetLinkDns(int index, const std::vector<std::string>& servers);
    ConnectionPtr connection_;
    std::string lastError_;
};

}  // namespace platform::lnx
