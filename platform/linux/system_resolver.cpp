/*
 * Reads and changes the DNS servers of one link through whichever of NetworkManager,
 * systemd-resolved or resolv.conf governs it at the moment of the call. A link operation takes
 * mutex_, asks ChooseBackend and passes the work to networkManager_, resolved_ or file_;
 * RestorePlace goes by the backend recorded in the place instead, and AutomaticServers tries the
 * sources in turn. The choice is not kept, so two successive calls for a link may land on
 * different backends. A refused or failed change leaves its reason in lastError_, which stays
 * there for LastError.
 */
#include "platform/linux/system_resolver.h"

#include <unistd.h>

#include "platform/process/paths.h"
#include "platform/process/shell.h"

namespace platform::lnx {

// These texts are also data: PlaceOf stores them in DnsPlace::backend and RestorePlace compares
// against them. Changing one would make places recorded with the old text impossible to restore.
const char* ResolverBackendName(ResolverBackend backend) {
    switch (backend) {
        case ResolverBackend::NetworkManager: return "NetworkManager";
        case ResolverBackend::Resolved: return "systemd-resolved";
        case ResolverBackend::File: return "resolv.conf";
        case ResolverBackend::None: break;
    }
    return "none";
}

// With a sandbox root the bus stays null and resolvectl empty, so ChooseBackend arrives at File
// for each link and FlushCache returns false.
SystemResolverConfig MachineResolverConfig() {
    SystemResolverConfig config;
    if (SandboxRoot()) {
        config.resolvConf = SystemPath(kResolvConfPath);
        config.upstreamConf = SystemPath(kResolvedUpstreamPath);
        config.fileEdits = true;
        return config;
    }
    // Process-wide; GIO keeps the shared connection for the process's lifetime.
    config.bus = ConnectSystemBus();
    // Decided once, from the effective user id; a later change of privileges does not alter this
    // configuration.
    config.fileEdits = ::geteuid() == 0;
    // The first executable path wins. If neither is there, resolvectl stays empty and FlushCache
    // goes over D-Bus.
    for (const char* path : {"/usr/bin/resolvectl", "/bin/resolvectl"})
        if (::access(path, X_OK) == 0) {
            config.resolvectl = path;
            break;
        }
    return config;
}

// The clients are built from config_, not from the parameter, which has been moved from by then.
// That relies on config_ being declared before them in the class, since members are initialised in
// declaration order.
SystemResolver::SystemResolver(SystemResolverConfig config)
    : config_(std::move(config)),
      networkManager_(config_.bus),
      resolved_(config_.bus),
      file_(config_.resolvConf) {}

// Locks and delegates. The other methods call ChooseBackend directly because they already hold
// mutex_, and locking a std::mutex twice in one thread is not allowed.
ResolverBackend SystemResolver::BackendFor(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ChooseBackend(name);
}

// Expects mutex_ to be held. Example: with both managers running and a link NetworkManager does
// not manage, the result is Resolved; if resolved is then stopped, it becomes None, even for root
// with fileEdits set.
ResolverBackend SystemResolver::ChooseBackend(const std::string& name) const {
    if (config_.bus) {
        // Asked once, so that both tests of managerRuns below rest on the same answer.
        const bool managerRuns = networkManager_.IsRunning();
        if (managerRuns && networkManager_.ManagesLink(name)) return ResolverBackend::NetworkManager;
        if (resolved_.IsRunning()) return ResolverBackend::Resolved;
        // A running NetworkManager owns resolv.conf even for links it leaves alone.
        if (managerRuns) return ResolverBackend::None;
    }
    // Reached without a bus or with neither manager running.
    return config_.fileEdits ? ResolverBackend::File : ResolverBackend::None;
}

// NetworkManager finds the link by name, resolved by index, so both must belong to the same link.
// A client's nullopt becomes an empty list here, and callers cannot tell it from a link with
// automatic servers.
std::vector<std::string> SystemResolver::StaticServers(const std::string& name, int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (ChooseBackend(name)) {
        case ResolverBackend::NetworkManager:
            return networkManager_.StaticServers(name).value_or(std::vector<std::string>{});
        case ResolverBackend::Resolved:
            return resolved_.StaticServers(index).value_or(std::vector<std::string>{});
        case ResolverBackend::File: return file_.StaticServers();
        case ResolverBackend::None: break;
    }
    // Without a backend that can change them, servers in a file we wrote earlier are
    // still ours.
    return file_.StaticServers();
}

// Does not go through ChooseBackend: each source is tried in turn, and an empty list counts as no
// answer, just like nullopt.
std::vector<std::string> SystemResolver::AutomaticServers(const std::string& name, int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (config_.bus) {
        if (auto dhcp = networkManager_.DhcpServers(name); dhcp && !dhcp->empty()) return *dhcp;
        if (auto link = resolved_.LinkServerTexts(index); link && !link->empty()) return *link;
    }
    // While static servers stand in the file, reading it directly would report them as automatic.
    // The automatic ones are therefore taken from file_, and only an unedited file goes to
    // SystemNameservers.
    if (!file_.StaticServers().empty()) return FollowStub(file_.AutomaticServers(), config_.upstreamConf);
    return SystemNameservers(config_.resolvConf, config_.upstreamConf);
}

// The list is passed on unchecked, even when empty. With no backend, done stays false and
// NoteOutcome supplies the reason.
bool SystemResolver::SetStaticServers(const std::string& name, int index,
                                      const std::vector<std::string>& servers) {
    std::lock_guard<std::mutex> lock(mutex_);
    const ResolverBackend backend = ChooseBackend(name);
    bool done = false;
    switch (backend) {
        case ResolverBackend::NetworkManager: done = networkManager_.SetStaticServers(name, servers); break;
        case ResolverBackend::Resolved: done = resolved_.SetStaticServers(index, servers); break;
        case ResolverBackend::File: done = file_.SetServers(servers); break;
        case ResolverBackend::None: break;
    }
    NoteOutcome(backend, done);
    return done;
}

// Checks the whole list before calling a backend, so a refusal here changes nothing. Refusals
// write lastError_ themselves and return early, because NoteOutcome would replace the text with
// the client's own last error.
bool SystemResolver::SetServers(const std::string& name, int index, const std::vector<DnsServer>& servers) {
    std::lock_guard<std::mutex> lock(mutex_);
    const ResolverBackend backend = ChooseBackend(name);
    // Counts the servers with a TLS name. For two servers, 0 means plain DNS and 2 means DNS over
    // TLS, while 1 is a mixed list and is refused, as is an empty one.
    size_t named = 0;
    for (const DnsServer& s : servers) named += s.name.empty() ? 0 : 1;
    if (servers.empty() || (named != 0 && named != servers.size())) {
        lastError_ = "a pair is DNS over TLS in both servers or in neither";
        return false;
    }
    const bool tls = named != 0;
    bool done = false;
    switch (backend) {
        case ResolverBackend::NetworkManager: {
            std::vector<std::string> texts, ipv6;
            for (const DnsServer& s : servers) {
                // The profile's DNS names addresses on the usual port only.
                if (tls ? s.address.v6 || (s.port != 0 && s.port != 853) : s.port != 0) {
                    lastError_ = tls ? "NetworkManager takes DNS over TLS servers as IPv4 ones on port 853 only"
                                     : "a NetworkManager profile's DNS (ipv4.dns, ipv6.dns) takes servers "
                                       "on port 53 only";
                    return false;
                }
                // TLS servers go into one list as address and name. Plain ones are split by
                // family, because SetServerPair takes the IPv4 and IPv6 servers separately.
                if (tls) texts.push_back(FormatIpAddress(s.address) + "#" + s.name);
                else (s.address.v6 ? ipv6 : texts).push_back(FormatIpAddress(s.address));
            }
            done = tls ? networkManager_.SetTlsServers(name, texts) : networkManager_.SetServerPair(name, texts, ipv6);
            break;
        }
        case ResolverBackend::Resolved: done = resolved_.SetStaticLinkServers(index, servers, tls); break;
        // Nothing from this call reaches the file, not even a plain IPv4 server; SetStaticServers
        // is the method that writes those.
        case ResolverBackend::File:
        case ResolverBackend::None:
            lastError_ = tls ? "DNS over TLS needs a resolver manager (NetworkManager or systemd-resolved); "
                               "resolv.conf cannot hold it"
                             : "IPv6 servers and ports need systemd-resolved here; resolv.conf takes plain "
                               "IPv4 servers only";
            return false;
    }
    NoteOutcome(backend, done);
    return done;
}

// Reverts only at the backend chosen now; a setting made earlier through a different backend is
// not looked for.
bool SystemResolver::RevertToAutomatic(const std::string& name, int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    const ResolverBackend backend = ChooseBackend(name);
    bool done = false;
    switch (backend) {
        case ResolverBackend::NetworkManager: done = networkManager_.RevertToAutomatic(name); break;
        case ResolverBackend::Resolved: done = resolved_.RevertToAutomatic(index); break;
        case ResolverBackend::File: done = file_.Revert(); break;
        case ResolverBackend::None: break;
    }
    NoteOutcome(backend, done);
    return done;
}

// Gives a place with an empty backend when there is no backend, no active profile with a UUID, or
// no answer from resolved.
DnsPlace SystemResolver::PlaceOf(const std::string& name, int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const ResolverBackend backend = ChooseBackend(name);
    DnsPlace place;
    switch (backend) {
        case ResolverBackend::NetworkManager:
            // The UUID is what RestorePlace later finds the profile by, so a profile without one
            // is not recorded.
            if (const auto dns = networkManager_.ActiveProfileDns(name); dns && !dns->uuid.empty()) {
                place = {ResolverBackendName(backend), dns->uuid, dns->servers, dns->ignoreAutoDns, {}, dns->dnsOverTls,
                         dns->ipv6};
            }
            break;
        case ResolverBackend::Resolved:
            // Everything the link has, whoever set it: a restore gives it back as it was.
            if (const auto servers = resolved_.LinkServers(index))
                place = {ResolverBackendName(backend), name, *servers, false,
                         resolved_.LinkDomains(index).value_or(std::vector<std::string>{}),
                         resolved_.LinkDnsOverTls(index)};
            break;
        case ResolverBackend::File:
            // An empty server list here stands for automatic, and RestorePlace answers it with a
            // revert.
            place = {ResolverBackendName(backend), config_.resolvConf, file_.StaticServers(), false, {}, -1};
            break;
        case ResolverBackend::None: break;
    }
    return place;
}

// Uses the recorded backend, not ChooseBackend, so the setting returns to where it was read even
// if something else governs the link now. Gone means the profile or link no longer exists; Failed
// means the write did not succeed. Success does not clear lastError_, so it is only meaningful
// after Failed.
PlaceRestore SystemResolver::RestorePlace(const DnsPlace& place, int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string& backend = place.backend;
    if (backend == ResolverBackendName(ResolverBackend::NetworkManager)) {
        if (!networkManager_.IsRunning()) {
            lastError_ = "NetworkManager does not run";
            return PlaceRestore::Failed;
        }
        using Change = NetworkManagerClient::ProfileChange;
        const Change change =
            networkManager_.SetProfileDns({place.id, place.servers, place.ignoreAutoDns, place.dnsOverTls, place.ipv6});
        if (change == Change::Done) return PlaceRestore::Done;
        lastError_ = networkManager_.LastError();
        return change == Change::Gone ? PlaceRestore::Gone : PlaceRestore::Failed;
    }
    // Two empty lists mean the link was automatic and is reverted. Otherwise the TLS mode is set
    // only once servers and domains were accepted; if that last step fails, the result is Failed
    // although the servers are already written.
    if (backend == ResolverBackendName(ResolverBackend::Resolved)) {
        if (index <= 0) return PlaceRestore::Gone;
        // The link's DNS over TLS mode goes back with its servers; a revert resets it.
        const bool done = place.servers.empty() && place.domains.empty()
                              ? resolved_.RevertToAutomatic(index)
                              : resolved_.SetLinkServersAndDomains(index, place.servers, place.domains) &&
                                    resolved_.SetLinkDnsOverTls(index, place.dnsOverTls);
        if (done) return PlaceRestore::Done;
        lastError_ = resolved_.LastError();
        return PlaceRestore::Failed;
    }
    // A file place needs fileEdits as well; without it, it falls through to the refusal at the
    // end, as an empty or unknown backend text does.
    if (backend == ResolverBackendName(ResolverBackend::File) && config_.fileEdits) {
        const bool done = place.servers.empty() ? file_.Revert() : file_.SetServers(place.servers);
        if (done) return PlaceRestore::Done;
        lastError_ = file_.LastError();
        return PlaceRestore::Failed;
    }
    lastError_ = "no way to change " + place.backend + " here";
    return PlaceRestore::Failed;
}

std::optional<std::vector<std::string>> SystemResolver::ServersInEffect(const std::string& name,
                                                                        int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (ChooseBackend(name)) {
        case ResolverBackend::NetworkManager: return networkManager_.ServersInEffect(name);
        case ResolverBackend::Resolved: return resolved_.LinkServerTexts(index, true);
        case ResolverBackend::File: {
            auto servers = file_.StaticServers();
            // Without static servers of ours, the file's current content is what the link uses.
            if (servers.empty()) servers = SystemNameservers(config_.resolvConf, config_.upstreamConf);
            return servers;
        }
        case ResolverBackend::None: break;
    }
    return std::nullopt;
}

// The lease is asked for only while NetworkManager is the chosen backend; nullopt otherwise.
std::optional<std::vector<std::string>> SystemResolver::LeaseServers(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ChooseBackend(name) != ResolverBackend::NetworkManager) return std::nullopt;
    return networkManager_.DhcpServers(name);
}

std::string SystemResolver::LastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

// Clears first, so a success leaves no stale reason. The client's error is copied while mutex_ is
// still held, before another call can replace it.
void SystemResolver::NoteOutcome(ResolverBackend backend, bool done) {
    lastError_.clear();
    if (done) return;
    switch (backend) {
        case ResolverBackend::NetworkManager: lastError_ = networkManager_.LastError(); break;
        case ResolverBackend::Resolved: lastError_ = resolved_.LastError(); break;
        case ResolverBackend::File: lastError_ = file_.LastError(); break;
        case ResolverBackend::None:
            lastError_ = "no resolver manager handles the link, and resolv.conf is only edited as root";
            break;
    }
}

// Depends on resolved running, not on which backend governs a link. If the command cannot be
// started, the D-Bus request is sent instead; true says only that a flush was begun, not that it
// finished.
bool SystemResolver::FlushCache() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!config_.bus || !resolved_.IsRunning()) return false;
    if (!config_.resolvectl.empty() && SpawnShell().StartHidden({config_.resolvectl, "flush-caches"}))
        return true;
    resolved_.FlushCachesAsync();
    return true;
}

}  // namespace platform::lnx
