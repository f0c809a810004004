// platform/linux/linux_platform: installs the Linux platform services for the whole
// process: the kernel's IpHelper, the registry file store with the live bindings of the
// resolver configuration, the Shell that routes the cache flush, and the DnsConfig that
// tells where a change lands and what is in effect. Start-up calls it
// once, before other threads run. With the sandbox root VOKDNSOPT_ROOT set, the
// resolver works on the root's files only (no D-Bus, no commands) and the ARP test
// only reads the neighbour table (no datagram to the gateway).
#pragma once

#include <memory>
#include <string>

#include "platform/linux/system_resolver.h"

namespace platform {

void InstallLinuxPlatform();

namespace lnx {

inline constexpr const char* kSysfsRoot = "/sys";

// The resolver InstallLinuxPlatform shared among the services, null before it ran.
std::shared_ptr<SystemResolver> InstalledResolver();

}  // namespace lnx
}  // namespace platform
