// platform/linux/system_resolver: the DNS servers of one link as the machine's resolver
// configuration holds them, with the backend chosen at each call:
//   NetworkManager when it manages the link, else systemd-resolved when it runs, else
//   the plain resolv.conf file when neither runs (root only; the file store of a
//   sandbox root always).
// The automatic servers come from NetworkManager's DHCP4 options, else resolved's
// servers for the link, else the system resolv.conf (following the local stub).
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/network_manager_client.h"
#include "platform/net/dns_config.h"
#include "platform/linux/resolv_conf.h"
#include "platform/linux/resolved_client.h"

namespace platform::lnx {

enum class ResolverBackend { None, NetworkManager, Resolved, File };
const char* ResolverBackendName(ResolverBackend backend);

struct SystemResolverConfig {
    GDBusConnection* bus = nullptr;  // the system bus; null: no resolver manager reachable
    std::string resolvConf = kResolvConfPath;
    std::string upstreamConf = kResolvedUpstreamPath;
    bool fileEdits = false;          // the plain file may be rewritten (root, or a sandbox)
    std::string resolvectl;          // the flush command; "" flushes over D-Bus
};

// The configuration for this process: the system bus and the machine's files, or, with a
// sandbox root set, that root's resolv.conf and no bus and no commands.
SystemResolverConfig MachineResolverConfig();

class SystemResolver {
public:
    explicit SystemResolver(SystemResolverConfig config);

    ResolverBackend BackendFor(const std::string& name) const;
    // Safe to call from any thread.
    // The link's static servers; empty when it uses automatic ones.
    std::vector<std::string> StaticServers(const std::string& name, int index) const;
    std::vector<std::string> AutomaticServers(const std::string& name, int index) const;
    bool SetStaticServers(const std::string& name, int index, const std::vector<std::string>& servers);
    bool RevertToAutomatic(const std::string& name, int index);
    // Servers of either family, or DNS over TLS servers (all with a name), as the link's
    // static ones: resolved's link servers with port and name (DNS over TLS on for named
    // ones), or NetworkManager's profile for DNS over TLS on port 853 (IPv4,
    // "ADDRESS#NAME", connection.dns-over-tls yes). What a backend cannot hold it
    // refuses, and LastError says why.
    bool SetServers(const std::string& name, int index, const std::vector<DnsServer>& servers);
    // Why the last SetStaticServers or RevertToAutomatic failed; empty after a success.
    std::string LastError() const;
    // Empties resolved's cache where it runs, without waiting; nothing to do elsewhere.
    // True when a flush was started.
    bool FlushCache();

    // Where a change of the link's servers goes now (the active profile, the link, the
    // file) with the setting it holds there.
    DnsPlace PlaceOf(const std::string& name, int index) const;
    // Writes the place's setting back; index is the index of the link the place names
    // now (0 when there is none such).
    PlaceRestore RestorePlace(const DnsPlace& place, int index);
    // The servers the link uses now, as the backend reports them.
    std::optional<std::vector<std::string>> ServersInEffect(const std::string& name, int index) const;
    // The servers of the link's DHCP lease where NetworkManager manages it.
    std::optional<std::vector<std::string>> LeaseServers(const std::string& name) const;

private:
    ResolverBackend ChooseBackend(const std::string& name) const;
    void NoteOutcome(ResolverBackend backend, bool done);  // with mutex_ held

    mutable std::mutex mutex_;  // the clients keep their last error
    SystemResolverConfig config_;
    mutable NetworkManagerClient networkManager_;
    mutable ResolvedClient resolved_;
    ResolvConfFile file_;
    std::string lastError_;
};

}  // namespace platform::lnx
