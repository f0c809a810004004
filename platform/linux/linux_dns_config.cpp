/*
 * Translates adapter names into an interface name and index, then passes DNS queries and changes
 * to the shared resolver. The lookup in sysfs is repeated on each call, so an interface that was
 * recreated is found under its new index. An adapter that cannot be found ends the call before the
 * resolver is asked.
 */
#include "platform/linux/linux_dns_config.h"

#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/sysfs_links.h"

namespace platform::lnx {

// "{eth0}" gives "eth0" and its index. On failure *name has already been overwritten, while *index
// keeps its old value.
bool AdapterLink(const std::string& sysfsRoot, const std::string& adapterName, std::string* name,
                 int* index) {
    *name = InterfaceNameOf(adapterName);
    SysfsLink link;
    if (name->empty() || !ReadSysfsLink(sysfsRoot, *name, link) || link.index <= 0) return false;
    *index = link.index;
    return true;
}

LinuxDnsConfig::LinuxDnsConfig(std::string sysfsRoot, std::shared_ptr<SystemResolver> resolver)
    : sysfsRoot_(std::move(sysfsRoot)), resolver_(std::move(resolver)) {}

DnsPlace LinuxDnsConfig::PlaceOf(const std::string& adapterName) {
    std::string name;
    int index = 0;
    if (!AdapterLink(sysfsRoot_, adapterName, &name, &index)) return {};
    return resolver_->PlaceOf(name, index);
}

PlaceRestore LinuxDnsConfig::RestorePlace(const DnsPlace& place) {
    // A link's place names the interface; a profile's names no link.
    SysfsLink link;
    // Index 0 tells the resolver that no present link goes with the place.
    const int index = ReadSysfsLink(sysfsRoot_, place.id, link) ? link.index : 0;
    return resolver_->RestorePlace(place, index);
}

std::optional<std::vector<std::string>> LinuxDnsConfig::ServersInEffect(const std::string& adapterName) {
    std::string name;
    int index = 0;
    // nullopt here means the adapter is unknown, which differs from an empty server list.
    if (!AdapterLink(sysfsRoot_, adapterName, &name, &index)) return std::nullopt;
    return resolver_->ServersInEffect(name, index);
}

std::optional<std::vector<std::string>> LinuxDnsConfig::LeaseServers(const std::string& adapterName) {
    std::string name;
    int index = 0;
    if (!AdapterLink(sysfsRoot_, adapterName, &name, &index)) return std::nullopt;
    return resolver_->LeaseServers(name);
}

std::string LinuxDnsConfig::LastChangeError() { return error_.empty() ? resolver_->LastError() : error_; }

bool LinuxDnsConfig::SetServers(const std::string& adapterName, const std::vector<DnsServer>& servers) {
    // Cleared first, so that once the adapter is found LastChangeError reports the resolver's
    // error and not an older lookup failure.
    error_.clear();
    std::string name;
    int index = 0;
    if (!AdapterLink(sysfsRoot_, adapterName, &name, &index)) {
        error_ = "no network interface is " + adapterName;
        return false;
    }
    return resolver_->SetServers(name, index, servers);
}

}  // namespace platform::lnx
