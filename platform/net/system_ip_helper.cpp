// The base answers about adapters: only the host name queries, which are the C
// library's own. The adapter, route, status, DNS and ARP queries report failure here;
// the kernel's answers come with InstallLinuxPlatform (platform/linux/linux_platform.h).
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/net/ip_helper.h"

namespace platform {
namespace {

class SystemIpHelper : public IpHelper {
  public:
    bool GetAdaptersInfo(std::vector<AdapterInfo>*) override { return false; }
    bool GetBestInterface(Ipv4Address, uint32_t*) override { return false; }
    bool GetIfOperStatus(uint32_t, uint32_t*) override { return false; }
    bool GetPerAdapterDnsServers(uint32_t, std::vector<std::string>*) override { return false; }
    bool SendArp(Ipv4Address, Ipv4Address) override { return false; }

    bool GetHostName(std::string* name) override {
        char buffer[256] = {};
        if (gethostname(buffer, sizeof buffer - 1) != 0) return false;
        *name = buffer;
        return true;
    }

    bool ResolveHostName(const std::string& name, Ipv4Address* address) override {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
        sockaddr_in first{};
        memcpy(&first, found->ai_addr, std::min<size_t>(sizeof first, found->ai_addrlen));
        *address = first.sin_addr.s_addr;
        freeaddrinfo(found);
        return true;
    }
};

}  // namespace

std::shared_ptr<IpHelper> MakeSystemIpHelper() { return std::make_shared<SystemIpHelper>(); }

}  // namespace platform
