// platform/linux/kernel_adapters: the machine's IPv4 adapters as the kernel reports
// them (sysfs for the link facts, getifaddrs for the first address, a netlink route
// dump for the default gateway), and the neighbour test that stands in for an ARP
// request.
//
// All of it works on the calling process's network namespace; the sysfs root is a
// parameter because sysfs shows the namespace of whoever mounted it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/inet.h"
#include "platform/linux/netlink_route.h"
#include "platform/linux/sysfs_links.h"

namespace platform::lnx {

struct KernelAdapter {
    SysfsLink link;
    std::string address;  // first IPv4 address, dotted quad; "" when none
    std::string mask;
    Ipv4Address gateway = 0;  // default gateway through this link, 0 when none
};

struct Ipv4Assignment {
    std::string name;
    Ipv4Address address = 0;
    Ipv4Address mask = 0;
};

// The first IPv4 address of every interface that has one (getifaddrs order).
std::vector<Ipv4Assignment> FirstIpv4Addresses();

// Joins the three sources; interfaces in sysfs order.
std::vector<KernelAdapter> JoinAdapters(const std::vector<SysfsLink>& links,
                                        const std::vector<Ipv4Assignment>& addresses,
                                        const std::vector<RouteEntry>& routes);

// The whole list for this namespace; nullopt when the kernel cannot be asked.
std::optional<std::vector<KernelAdapter>> ReadKernelAdapters(const std::string& sysfsRoot);

struct NeighbourWait {
    // How long an unanswered resolution may take.
    std::chrono::milliseconds answer{3000};
    // An entry the kernel is re-confirming (delay, probe) gets this long in all: its
    // first unicast probe leaves only after the delay of 5 s.
    std::chrono::milliseconds confirm{7000};
    std::chrono::milliseconds poll{50};
    // False: send nothing and answer from the table as it stands (a sandboxed run
    // sends no traffic to the machine's network).
    bool provoke = true;
};

// Provokes neighbour resolution of destination on the link with one UDP datagram to
// its discard port (sent from source when that address is local), then watches the
// kernel's neighbour table: true once the entry is reachable or permanent, false when
// it fails or the wait runs out. A destination the kernel does not reach directly on
// that link (through a gateway, out of another link, a broadcast) is false at once and
// gets nothing.
bool NeighbourAnswers(int index, Ipv4Address destination, Ipv4Address source,
                      const NeighbourWait& wait = {});

}  // namespace platform::lnx
