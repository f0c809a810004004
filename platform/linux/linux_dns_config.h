// platform/linux/linux_dns_config: the DnsConfig of this machine, over the system
// resolver: adapter names ({eth0}) become the interface and its index in sysfs.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/system_resolver.h"
#include "platform/net/dns_config.h"

namespace platform::lnx {

// The interface an adapter name stands for and its index; false when there is none such.
bool AdapterLink(const std::string& sysfsRoot, const std::string& adapterName, std::string* name,
                 int* index);

class LinuxDnsConfig : public DnsConfig {
public:
    LinuxDnsConfig(std::string sysfsRoot, std::shared_ptr<SystemResolver> resolver);
    DnsPlace PlaceOf(const std::string& adapterName) override;
    PlaceRestore RestorePlace(const DnsPlace& place) override;
    std::optional<std::vector<std::string>> ServersInEffect(const std::string& adapterName) override;
    std::optional<std::vector<std::string>> LeaseServers(const std::string& adapterName) override;
    std::string LastChangeError() override;
    bool SetServers(const std::string& adapterName, const std::vector<DnsServer>& servers) override;

private:
    std::string sysfsRoot_;
    std::shared_ptr<SystemResolver> resolver_;
    std::string error_;  // why the last change did not reach the resolver
};

}  // namespace platform::lnx
