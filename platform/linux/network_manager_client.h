// platform/linux/network_manager_client: the DNS servers of a link that NetworkManager
// manages, through its D-Bus interface.
//
// Static servers are the active profile's ipv4.dns with ipv4.ignore-auto-dns; setting
// them edits the profile and reapplies it to the device, reverting clears both. The
// automatic servers are the DHCP4 options of the device.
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

    // D-Bus error name of the last failed change, for diagnostics.
    const std::string& LastError() const { return lastError_; }

private:
    struct LinkObjects {
        std::string device;
        std::string settings;  // the active profile's settings object
    };
    std::optional<LinkObjects> FindLink(const std::string& name) const;
    // Replaces the ipv4 DNS keys of the profile and reapplies it.
    bool ChangeProfile(const std::string& name, const std::vector<std::string>& servers);

    ConnectionPtr connection_;
    std::string lastError_;
};

}  // namespace platform::lnx
