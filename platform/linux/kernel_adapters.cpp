/*
 * Builds the adapter list and tests whether a neighbour on a link answers. ReadKernelAdapters
 * takes three separate readings and hands them to JoinAdapters, which matches addresses to links
 * by interface name and gateways by interface index. NeighbourAnswers stands apart: it checks the
 * route, lets SendDiscardDatagram trigger resolution, then polls the neighbour table until an
 * entry's state or the time limit decides.
 */
#include "platform/linux/kernel_adapters.h"

#include <ifaddrs.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace platform::lnx {
namespace {

constexpr uint16_t kDiscardPort = 9;

// Owns one descriptor and closes it on every way out of a scope. A negative value marks a failed
// open and is not closed; copying is barred because two owners would close the same number twice.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Both addresses are in network byte order and go into the socket structures unconverted. Nothing
// is returned, as the caller judges by the neighbour table and not by the send.
void SendDiscardDatagram(Ipv4Address destination, Ipv4Address source) {
    Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (s.Fd() < 0) return;
    if (source != 0 && source != kAddressNone) {
        // The port stays 0, so the kernel picks a free one.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = source;
        // Not local (any more): the kernel picks the source itself.
        (void)::bind(s.Fd(), reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = HostToNetwork16(kDiscardPort);
    peer.sin_addr.s_addr = destination;
    const char byte = 0;
    // A failed send (no route, link down) still leaves the table to look at.
    (void)::sendto(s.Fd(), &byte, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
}

}  // namespace

std::vector<Ipv4Assignment> FirstIpv4Addresses() {
    std::vector<Ipv4Assignment> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // The list has one entry per address and family, and an interface without an address can
        // have a null ifa_addr.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        bool seen = false;
        for (const auto& o : out) seen = seen || o.name == a->ifa_name;
        if (seen) continue;
        Ipv4Assignment assignment;
        assignment.name = a->ifa_name;
        assignment.address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET)
            assignment.mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
        out.push_back(assignment);
    }
    ::freeifaddrs(list);
    return out;
}

std::vector<KernelAdapter> JoinAdapters(const std::vector<SysfsLink>& links,
                                        const std::vector<Ipv4Assignment>& addresses,
                                        const std::vector<RouteEntry>& routes) {
    std::vector<KernelAdapter> adapters;
    for (const SysfsLink& link : links) {
        KernelAdapter adapter;
        adapter.link = link;
        // A link without an IPv4 address stays in the result, with address and mask empty.
        for (const auto& a : addresses)
            if (a.name == link.name) {
                adapter.address = FormatDottedQuad(a.address);
                adapter.mask = FormatDottedQuad(a.mask);
                break;
            }
        adapter.gateway = DefaultGatewayOf(routes, link.index);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

// Only a failed route dump gives nullopt; if getifaddrs fails, the adapters merely lack addresses.
// The readings are not one snapshot, so an address whose link has vanished in between is dropped
// by the join.
std::optional<std::vector<KernelAdapter>> ReadKernelAdapters(const std::string& sysfsRoot) {
    RouteNetlink netlink;
    const auto routes = netlink.DumpRoutes();
    if (!routes) return std::nullopt;
    return JoinAdapters(ReadSysfsLinks(sysfsRoot), FirstIpv4Addresses(), *routes);
}

bool NeighbourAnswers(int index, Ipv4Address destination, Ipv4Address source,
                      const NeighbourWait& wait) {
    if (index <= 0 || destination == 0 || destination == kAddressNone) return false;
    RouteNetlink netlink;
    if (!netlink.IsOpen()) return false;
    if (wait.provoke) {
        // The datagram may only go to a neighbour on this very link: never to an address
        // the kernel would route through a gateway or out of another link.
        const auto route = netlink.RouteTo(destination);
        // The type test also turns away this machine's own addresses and broadcasts, which the
        // kernel routes as local and broadcast.
        if (!route || route->outputIndex != index || route->gateway != 0 || route->type != RTN_UNICAST)
            return false;
    }
    using Clock = std::chrono::steady_clock;
    // Taken before the send, so the limits cover the whole exchange.
    const auto start = Clock::now();
    if (wait.provoke) SendDiscardDatagram(destination, source);
    bool resolving = false;  // our own resolution is under way
    for (;;) {
        const auto entries = netlink.DumpNeighbours();
        // Reset on each pass: a missing entry or a failed dump counts as no state, and polling
        // goes on until the answer limit.
        uint16_t state = 0;
        if (entries)
            for (const NeighbourEntry& e : *entries)
                if (e.index == index && e.address == destination) state = e.state;
        if (state & (kNudReachable | kNudPermanent)) return true;
        if (!wait.provoke) return false;
        // A failure left from before our datagram restarts resolution; one after it is final.
        if ((state & kNudFailed) && resolving) return false;
        if (state & kNudIncomplete) resolving = true;
        // Chosen anew on each pass against the same start. With the default waits, a delay entry
        // at 4000 ms is below 7000 and polling continues, while an incomplete one at 4000 ms is
        // past 3000 and gives false.
        const auto limit = (state & (kNudStale | kNudDelay | kNudProbe)) ? wait.confirm : wait.answer;
        if (Clock::now() - start >= limit) return false;
        std::this_thread::sleep_for(wait.poll);
    }
}

}  // namespace platform::lnx
