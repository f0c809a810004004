// platform/linux/linux_ip_helper: IpHelper over the kernel of this network namespace.
//
//   adapters       sysfs + getifaddrs + the route dump (kernel_adapters.h); AdapterName
//                  is the interface name in braces ("{eth0}"), so that one name never
//                  contains another as the instance identifiers are matched
//   best interface the route the kernel picks toward a documentation address when asked
//                  for 0.0.0.0 (a lookup of 0.0.0.0 itself answers with lo)
//   oper status    operstate: up 5, unknown 4, dormant 3, anything else 2
//   DNS servers    the link's automatic servers from the system resolver
//   ARP            the neighbour test; links without ARP or without carrier answer false
//   host name      the C library (gethostname, getaddrinfo)
#pragma once

#include <memory>
#include <string>

#include "platform/net/ip_helper.h"
#include "platform/linux/kernel_adapters.h"
#include "platform/linux/system_resolver.h"

namespace platform::lnx {

// "{eth0}" for "eth0", and back; "" when the text is no braced interface name.
std::string AdapterNameOf(const std::string& interfaceName);
std::string InterfaceNameOf(const std::string& adapterName);

AdapterInfo ToAdapterInfo(const KernelAdapter& adapter);

class LinuxIpHelper : public IpHelper {
public:
    // resolver may be null: the DNS servers then come from the system resolv.conf.
    LinuxIpHelper(std::string sysfsRoot, std::shared_ptr<SystemResolver> resolver,
                  NeighbourWait wait = {});

    bool GetAdaptersInfo(std::vector<AdapterInfo>* adapters) override;
    bool GetBestInterface(Ipv4Address destination, uint32_t* index) override;
    bool GetIfOperStatus(uint32_t index, uint32_t* operStatus) override;
    bool GetPerAdapterDnsServers(uint32_t index, std::vector<std::string>* servers) override;
    bool SendArp(Ipv4Address destination, Ipv4Address source) override;
    bool GetHostName(std::string* name) override;
    bool ResolveHostName(const std::string& name, Ipv4Address* address) override;

private:
    bool LinkByIndex(uint32_t index, SysfsLink* link) const;

    std::string sysfsRoot_;
    std::shared_ptr<SystemResolver> resolver_;
    NeighbourWait wait_;
    std::shared_ptr<IpHelper> hostNames_;  // the C library's answers
};

}  // namespace platform::lnx
