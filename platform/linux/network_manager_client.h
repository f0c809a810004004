// platform/linux/network_manager_client: the DNS servers of a link that NetworkManager
// manages, through its D-Bus interface.
//
// Static servers are the active profile's ipv4.dns with ipv4.ignore-auto-dns (and, for
// IPv6 servers, ipv6.dns with ipv6.ignore-auto-dns); setting them edits the saved
// profile and the device's applied connection in those fields only (the user's other
// edits of the profile, not yet applied, stay pending), and reverting clears the ipv4
// ones. The automatic servers are the DHCP4 options of the device; the servers in
// effect are the device's IP4Config and IP6Config name servers.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/gdbus_call.h"
#include "platform/net/dns_config.h"

namespace platform::lnx {

class NetworkManagerClient {
public:
    explicit NetworkManagerClient(GDBusConnection* connection);

    bool IsRunning() const;
    // NetworkManager manages the link and has a profile active on it.
    bool ManagesLink(const std::string& name) const;

    // The profile's static servers (empty: automatic); nullopt when unreadable.
    std::optional<std::vector<std::string>> StaticServers(const std::string& name) const;
    // The servers that DHCP supplied to the link.
    std::optional<std::vector<std::string>> DhcpServers(const std::string& name) const;

    bool SetStaticServers(const std::string& name, const std::vector<std::string>& servers);
    // DNS over TLS servers ("ADDRESS#NAME", IPv4) as the active profile's static ones,
    // with connection.dns-over-tls "yes".
    bool SetTlsServers(const std::string& name, const std::vector<std::string>& servers);
    // A pair of either family: the IPv4 servers as ipv4.dns, the IPv6 ones as ipv6.dns,
    // the automatic servers of both families left out. Refused, nothing written, on a
    // profile whose ipv6.method keeps IPv6 off the link.
    bool SetServerPair(const std::string& name, const std::vector<std::string>& ipv4,
                       const std::vector<std::string>& ipv6);
    bool RevertToAutomatic(const std::string& name);

    // The active profile's UUID and its DNS fields as they stand.
    struct ProfileDns {
        std::string uuid;
        std::vector<std::string> servers;  // "ADDRESS" or, for DNS over TLS, "ADDRESS#NAME"
        bool ignoreAutoDns = false;
        int dnsOverTls = -1;  // connection.dns-over-tls: -1 default, 0 no, 1 opportunistic, 2 yes
        // ipv6.dns and ipv6.ignore-auto-dns; none: the profile has no ipv6 section, or
        // (for a change) they stay as they are.
        std::optional<FamilyDns> ipv6 = std::nullopt;
        std::string ipv6Method = "";  // as read; a change ignores it
    };
    std::optional<ProfileDns> ActiveProfileDns(const std::string& name) const;
    enum class ProfileChange { Done, Failed, Gone };
    // Gives the profile of that UUID these DNS fields, active or not.
    ProfileChange SetProfileDns(const ProfileDns& dns);
    // The name servers the device uses now.
    std::optional<std::vector<std::string>> ServersInEffect(const std::string& name) const;

    // The daemon's reason for the last failed change, for a person.
    const std::string& LastError() const { return lastError_; }

private:
    struct LinkObjects {
        std::string device;
        std::string settings;  // the active profile's settings object
    };
    std::optional<LinkObjects> FindLink(const std::string& name) const;
    // The IPv4 name servers of the device's IP4Config.
    std::optional<std::vector<std::string>> Ipv4ServersInEffect(const std::string& device) const;
    // The device a profile is active on, "" when none.
    std::string DeviceOfProfile(const std::string& settings) const;
    // Replaces the ipv4 DNS keys (and the ipv6 ones when given) of the saved profile
    // and, when a device is given, of its applied connection, reapplied with the
    // version it had. A failed reapply puts the saved profile back.
    // dnsOverTls: the value connection.dns-over-tls gets; nothing keeps the profile's.
    bool ChangeProfile(const std::string& settings, const std::string& device, const FamilyDns& ipv4,
                       const std::optional<FamilyDns>& ipv6 = std::nullopt,
                       std::optional<int> dnsOverTls = std::nullopt);

    ConnectionPtr connection_;
    std::string lastError_;
};

}  // namespace platform::lnx
