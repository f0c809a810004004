// platform/linux/network_manager_client: the DNS servers of a link that NetworkManager
// manages, through its D-Bus interface.
//
// Static servers are the active profile's ipv4.dns with ipv4.ignore-auto-dns; setting
// them edits the saved profile and the device's applied connection in those two fields
// only (the user's other edits of the profile, not yet applied, stay pending), and
// reverting clears both. The automatic servers are the DHCP4 options of the device; the
// servers in effect are the device's IP4Config name servers.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/gdbus_call.h"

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
    bool RevertToAutomatic(const std::string& name);

    // The active profile's UUID and its DNS fields as they stand.
    struct ProfileDns {
        std::string uuid;
        std::vector<std::string> servers;
        bool ignoreAutoDns = false;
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
    // The device a profile is active on, "" when none.
    std::string DeviceOfProfile(const std::string& settings) const;
    // Replaces the ipv4 DNS keys of the saved profile and, when a device is given, of
    // its applied connection, reapplied with the version it had. A failed reapply puts
    // the saved profile back.
    bool ChangeProfile(const std::string& settings, const std::string& device,
                       const std::vector<std::string>& servers, bool ignoreAutoDns);

    ConnectionPtr connection_;
    std::string lastError_;
};

}  // namespace platform::lnx
