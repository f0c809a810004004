/*
 * Creates one system resolver and gives the same instance to the IP helper, the registry bindings,
 * the shell and the DNS configuration, so that the four work on one resolver state, and keeps it
 * for InstalledResolver.
 */
#include "platform/linux/linux_platform.h"

#include "platform/registry/file_registry.h"
#include "platform/net/ip_helper.h"
#include "platform/linux/linux_dns_config.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/linux_shell.h"
#include "platform/linux/registry_bindings.h"
#include "platform/process/paths.h"
#include "platform/process/shell.h"

namespace platform {
namespace {

std::shared_ptr<lnx::SystemResolver> installedResolver;

}  // namespace

void InstallLinuxPlatform() {
    auto resolver = std::make_shared<lnx::SystemResolver>(lnx::MachineResolverConfig());
    installedResolver = resolver;
    lnx::NeighbourWait wait;
    wait.provoke = !SandboxRoot();
    InstallIpHelper(std::make_shared<lnx::LinuxIpHelper>(lnx::kSysfsRoot, resolver, wait));
    auto registry = std::make_shared<FileRegistry>(DefaultHiveFiles());
    // The bindings go onto the registry before it is installed, so nobody can fetch a file store
    // that still lacks them.
    lnx::BindLinuxRegistry(*registry, lnx::kSysfsRoot, resolver);
    InstallRegistry(registry);
    InstallShell(std::make_shared<lnx::LinuxShell>(resolver, MakeSystemShell()));
    InstallDnsConfig(std::make_shared<lnx::LinuxDnsConfig>(lnx::kSysfsRoot, resolver));
}

std::shared_ptr<lnx::SystemResolver> lnx::InstalledResolver() { return installedResolver; }

}  // namespace platform
