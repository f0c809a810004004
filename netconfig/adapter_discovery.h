// netconfig/adapter_discovery: which network adapter carries the computer's traffic.
//
// DiscoverActiveAdapter runs five choosers in order over the system's adapter list and
// copies the first adapter one of them yields into ActiveAdapter; the caller stores
// the result in AdapterKnown (start-up, and the main dialog's start-over):
//     AdapterKnown = DiscoverActiveAdapter();
// A discovery that finds nothing leaves the previous copy in place.
//
// Every chooser takes only adapters whose type is in AcceptedAdapterTypes; the first
// four also require IsPhysicalAdapter:
//   1 ChooseByBestRoute           the interface of the best route toward 0.0.0.0
//   2 ChooseByHostAddress         the first address of the computer's host name
//   3 ChooseByOperStatus          an interface that is connected or operational
//   4 ChooseFirstAccepted         the first one
//   5 ChooseByBestRouteUnfiltered as 1, physical or not
// Each returns the first adapter of the list that meets its rule, or null.
//
// IsPhysicalAdapter looks the adapter up among the subkeys of the network-class key
// (NetCfgInstanceId contained in the adapter name); a matching subkey decides by bit
// 0x4 of its Characteristics. Without one, the description decides: it must name none
// of ExcludedDescriptionWords. When the class key cannot be opened, nothing is physical.
//
// Discovery and the filter run on the user-interface thread; ActiveAdapter() hands out
// a copy and may be called from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/ip_helper.h"

namespace netconfig {

inline constexpr std::array<uint32_t, 3> AcceptedAdapterTypes = {
    platform::kIfTypeEthernet, platform::kIfTypePpp, platform::kIfTypeIeee80211};
inline constexpr std::array<const char*, 4> ExcludedDescriptionWords = {"vmware", "anchorfree",
                                                                        "tap-win32", "vpn"};

// HKEY_LOCAL_MACHINE: the class of network adapters.
inline constexpr const wchar_t* NetworkClassKeyPath =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr size_t ClassSubkeyNameChars = 64;  // 63 characters and the terminator
inline constexpr size_t InstanceIdBytes = 128;
inline constexpr uint32_t PhysicalAdapterFlag = 0x4;  // in Characteristics
inline constexpr size_t HostNameBufferBytes = 256;

// The result of the last discovery; false until the first one.
inline std::atomic<bool> AdapterKnown{false};

// A copy of the chosen adapter's record; empty fields before the first success.
platform::AdapterInfo ActiveAdapter();

bool DiscoverActiveAdapter();
bool IsPhysicalAdapter(const std::string& adapterName, const std::string& description);

using AdapterList = std::vector<platform::AdapterInfo>;
const platform::AdapterInfo* ChooseByBestRoute(const AdapterList& adapters);
const platform::AdapterInfo* ChooseByHostAddress(const AdapterList& adapters);
const platform::AdapterInfo* ChooseByOperStatus(const AdapterList& adapters);
const platform::AdapterInfo* ChooseFirstAccepted(const AdapterList& adapters);
const platform::AdapterInfo* ChooseByBestRouteUnfiltered(const AdapterList& adapters);

}  // namespace netconfig
