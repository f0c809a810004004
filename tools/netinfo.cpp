// vokdnsopt-netinfo: shows what the program's network layer sees on this computer:
// the adapter list, the active adapter and its DNS servers, and which resolver backend
// would apply a change. Read-only: it changes nothing, and sends nothing but the
// host-name lookup that adapter discovery may make (the C library's resolver).
#include <cstdio>
#include <string>
#include <vector>

#include "netconfig/adapter_discovery.h"
#include "netconfig/dns_settings.h"
#include "platform/net/ip_helper.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/linux_platform.h"

namespace {

// An empty field prints as "-", so an adapter without a gateway still gives "via -" and the line
// keeps its shape.
std::string OrNone(const std::string& text) { return text.empty() ? "-" : text; }

}  // namespace

int main() {
    // The Linux platform layer goes in before the first use of GetIpHelper below.
    platform::InstallLinuxPlatform();

    std::vector<platform::AdapterInfo> adapters;
    if (platform::GetIpHelper().GetAdaptersInfo(&adapters)) {
        std::printf("Adapters:\n");
        for (const auto& a : adapters) {
            // The result of the status query is not checked; starting from 0 keeps the printed
            // number defined when the call writes nothing.
            uint32_t status = 0;
            platform::GetIpHelper().GetIfOperStatus(a.index, &status);
            std::printf("  %-3u %-18s type %-3u status %u  %s/%s via %s  (%s)\n", a.index,
                        a.adapterName.c_str(), a.type, status, OrNone(a.ipAddress).c_str(),
                        OrNone(a.ipMask).c_str(), OrNone(a.gateway).c_str(), a.description.c_str());
        }
    } else {
        std::printf("Adapters: none readable\n");
    }

    // The outcome is kept in the shared AdapterKnown flag, and ActiveAdapter is read only after it
    // is true. With no adapter the tool ends with exit code 1, which a script can tell from the 0
    // of a full report.
    netconfig::AdapterKnown = netconfig::DiscoverActiveAdapter();
    if (!netconfig::AdapterKnown) {
        std::printf("ActiveAdapter: none\n");
        return 1;
    }
    const platform::AdapterInfo active = netconfig::ActiveAdapter();
    std::printf("ActiveAdapter: %s (%s), index %u, type %u\n", active.adapterName.c_str(),
                active.description.c_str(), active.index, active.type);
    std::printf("  address %s, mask %s, gateway %s\n", OrNone(active.ipAddress).c_str(),
                OrNone(active.ipMask).c_str(), OrNone(active.gateway).c_str());
    std::printf("  physical: %s\n",
                netconfig::IsPhysicalAdapter(active.adapterName, active.description) ? "yes" : "no");

    // The backend line is left out when no resolver is installed. The backend is asked for by
    // interface name, so the adapter name is converted first.
    if (auto resolver = platform::lnx::InstalledResolver()) {
        const std::string name = platform::lnx::InterfaceNameOf(active.adapterName);
        std::printf("  resolver backend: %s\n",
                    platform::lnx::ResolverBackendName(resolver->BackendFor(name)));
    }
    std::string primary, secondary;
    // Static servers are tried first; the automatic ones are read only when that fails.
    if (netconfig::ReadStaticDns(&primary, &secondary)) {
        std::printf("  DNS servers (static): %s %s\n", primary.c_str(), secondary.c_str());
    } else {
        // Both strings are emptied so that nothing from the failed static read can appear among
        // the automatic servers.
        primary.clear();
        secondary.clear();
        if (netconfig::ReadAutomaticDns(&primary, &secondary))
            std::printf("  DNS servers (automatic): %s %s\n", OrNone(primary).c_str(), secondary.c_str());
        else
            std::printf("  DNS servers: not readable\n");
    }
    return 0;
}
