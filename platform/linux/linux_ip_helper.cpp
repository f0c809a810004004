/*
 * Answers adapter, route, link state, DNS server and neighbour queries from Linux sources, and
 * leaves host names to a second helper. Callers identify interfaces by index, which LinkByIndex
 * maps back to a link by scanning sysfs on each call. SendArp combines the pieces: it picks a
 * link, checks that the link can answer, then lets NeighbourAnswers do the test.
 */
#include "platform/linux/linux_ip_helper.h"

#include <cstring>

#include "platform/linux/resolv_conf.h"

namespace platform::lnx {
namespace {

// TEST-NET-1: routed like any internet address, never used by a real host.
constexpr const char* kProbeDestination = "192.0.2.1";

}  // namespace

std::string AdapterNameOf(const std::string& interfaceName) { return "{" + interfaceName + "}"; }

// Undoes AdapterNameOf and returns "" for anything malformed. "{eth0}" has 6 characters, so the 4
// from position 1 give "eth0"; "{}" is shorter than 3 and is refused. The limit of 15 is Linux's
// 16-byte name buffer less its terminator.
std::string InterfaceNameOf(const std::string& adapterName) {
    if (adapterName.size() < 3 || adapterName.front() != '{' || adapterName.back() != '}') return "";
    const std::string name = adapterName.substr(1, adapterName.size() - 2);
    // Interface names are short, never "." or "..", and hold no separator, blank or
    // control character.
    if (name.size() > 15 || name == "." || name == "..") return "";
    // Unsigned, so that bytes from 0x80 up compare as large values and fall under the upper bound.
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || std::strchr("/:{}\\", c)) return "";
    return name;
}

AdapterInfo ToAdapterInfo(const KernelAdapter& adapter) {
    AdapterInfo info;
    info.adapterName = AdapterNameOf(adapter.link.name);
    info.description = DescribeLink(adapter.link);
    info.index = static_cast<uint32_t>(adapter.link.index);
    info.type = static_cast<uint32_t>(InterfaceTypeOf(adapter.link));
    info.ipAddress = adapter.address;
    info.ipMask = adapter.mask;
    info.gateway = adapter.gateway ? FormatDottedQuad(adapter.gateway) : "";
    return info;
}

LinuxIpHelper::LinuxIpHelper(std::string sysfsRoot, std::shared_ptr<SystemResolver> resolver,
                             NeighbourWait wait)
    : sysfsRoot_(std::move(sysfsRoot)),
      resolver_(std::move(resolver)),
      wait_(wait),
      hostNames_(MakeSystemIpHelper()) {}

// *link is written only when the index is found.
bool LinuxIpHelper::LinkByIndex(uint32_t index, SysfsLink* link) const {
    for (SysfsLink& l : ReadSysfsLinks(sysfsRoot_))
        if (static_cast<uint32_t>(l.index) == index) {
            *link = std::move(l);
            return true;
        }
    return false;
}

bool LinuxIpHelper::GetAdaptersInfo(std::vector<AdapterInfo>* adapters) {
    const auto found = ReadKernelAdapters(sysfsRoot_);
    // A machine without links counts as a failure too, and in both cases the caller's list is left
    // as it was.
    if (!found || found->empty()) return false;
    adapters->clear();
    for (const KernelAdapter& a : *found) adapters->push_back(ToAdapterInfo(a));
    return true;
}

bool LinuxIpHelper::GetBestInterface(Ipv4Address destination, uint32_t* index) {
    // Destination 0 asks for the way to the internet in general, so an ordinary outside address is
    // looked up in its place.
    if (destination == 0) destination = ParseDottedQuad(kProbeDestination);
    RouteNetlink netlink;
    const auto found = netlink.OutputInterfaceFor(destination);
    if (!found) return false;
    *index = static_cast<uint32_t>(*found);
    return true;
}

bool LinuxIpHelper::GetIfOperStatus(uint32_t index, uint32_t* operStatus) {
    SysfsLink link;
    if (!LinkByIndex(index, &link)) return false;
    *operStatus = static_cast<uint32_t>(OperStatusOf(link.operState));
    return true;
}

// Without a resolver the servers come from the resolv.conf files and are the same for every index.
bool LinuxIpHelper::GetPerAdapterDnsServers(uint32_t index, std::vector<std::string>* servers) {
    SysfsLink link;
    if (!LinkByIndex(index, &link)) return false;
    *servers = resolver_ ? resolver_->AutomaticServers(link.name, link.index)
                         : SystemNameservers(kResolvConfPath, kResolvedUpstreamPath);
    return true;
}

bool LinuxIpHelper::SendArp(Ipv4Address destination, Ipv4Address source) {
    // The link that holds the source address, else the one the kernel routes through.
    int index = 0;
    // Only the first address of each interface is compared, so a source that is a secondary
    // address finds no match here and falls through to the route lookup.
    for (const auto& a : FirstIpv4Addresses())
        if (a.address == source) {
            SysfsLink link;
            if (ReadSysfsLink(sysfsRoot_, a.name, link)) index = link.index;
            break;
        }
    // Also reached when the matching interface could not be read from sysfs; no route leaves the
    // index at 0, which is refused below.
    if (index == 0) {
        RouteNetlink netlink;
        index = netlink.OutputInterfaceFor(destination).value_or(0);
    }
    SysfsLink link;
    if (index <= 0 || !LinkByIndex(static_cast<uint32_t>(index), &link)) return false;
    // Without carrier a cached entry says nothing about the neighbour now.
    if (!UsesArp(link) || OperStatusOf(link.operState) == kOperDown) return false;
    // Holding the source address does not prove that the destination is on that link; with provoke
    // set, NeighbourAnswers checks the route itself. The call can block for as long as wait_
    // allows.
    return NeighbourAnswers(index, destination, source, wait_);
}

bool LinuxIpHelper::GetHostName(std::string* name) { return hostNames_->GetHostName(name); }

bool LinuxIpHelper::ResolveHostName(const std::string& name, Ipv4Address* address) {
    return hostNames_->ResolveHostName(name, address);
}

}  // namespace platform::lnx
