/*
 * Picks one network adapter as the active one and keeps a copy of it for the whole process.
 * DiscoverActiveAdapter fetches the adapter list once and hands it to five choosers in turn; the
 * first that returns an adapter decides. The first four insist on a physical adapter, and the last
 * drops that test but still needs an accepted type. Choosers return pointers into the caller's
 * list, so only a copy goes into the shared state, which a mutex guards.
 */
#include "netconfig/adapter_discovery.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/text/text_helpers.h"
#include "platform/net/inet.h"
#include "platform/registry/registry.h"

namespace netconfig {
namespace {

// Process-wide and never destroyed: a worker still running while the process exits
// may read it after static destructors have run.
struct ActiveState {
    std::mutex lock;
    platform::AdapterInfo adapter;
};

ActiveState& Active() {
    static ActiveState* const state = new ActiveState;
    return *state;
}

// Only A to Z change; every other byte stays, whatever the code page.
std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool Accepted(const platform::AdapterInfo& adapter) {
    return std::find(AcceptedAdapterTypes.begin(), AcceptedAdapterTypes.end(), adapter.type) !=
           AcceptedAdapterTypes.end();
}

// The first match in list order wins. The result points into adapters and is valid only as long as
// that list is.
template <typename Rule>
const platform::AdapterInfo* FirstAccepted(const AdapterList& adapters, Rule rule) {
    for (const auto& adapter : adapters) {
        if (Accepted(adapter) && rule(adapter)) return &adapter;
    }
    return nullptr;
}

bool Physical(const platform::AdapterInfo& adapter) {
    return IsPhysicalAdapter(adapter.adapterName, adapter.description);
}

const platform::AdapterInfo* ByBestRoute(const AdapterList& adapters, bool physicalOnly) {
    uint32_t index = 0;
    if (!platform::GetIpHelper().GetBestInterface(platform::ParseDottedQuad("0.0.0.0"), &index)) {
        return nullptr;
    }
    return FirstAccepted(adapters, [&](const platform::AdapterInfo& adapter) {
        return adapter.index == index && (!physicalOnly || Physical(adapter));
    });
}

}  // namespace

// Returns a copy, so the caller can use it without the lock. Before the first successful discovery
// it is a default-constructed AdapterInfo.
platform::AdapterInfo ActiveAdapter() {
    ActiveState& active = Active();
    std::lock_guard<std::mutex> lock(active.lock);
    return active.adapter;
}

// The registry decides first: the first class subkey whose instance identifier occurs in the
// adapter's name settles the answer. The description's words count only when no subkey matches.
// Without the class key the answer is false and the description is not looked at.
bool IsPhysicalAdapter(const std::string& adapterName, const std::string& description) {
    platform::Registry& registry = platform::GetRegistry();
    const std::unique_ptr<platform::RegistryKey> classKey =
        registry.OpenKey(platform::Hive::LocalMachine, NetworkClassKeyPath);
    if (!classKey) return false;

    const std::string name = LowerAscii(adapterName);
    std::wstring subkey;
    for (uint32_t i = 0; classKey->EnumSubkey(i, ClassSubkeyNameChars, &subkey); ++i) {
        const std::wstring subkeyPath = std::wstring(NetworkClassKeyPath) + L"\\" + subkey;
        std::wstring instanceId;
        if (!registry.GetText(platform::Hive::LocalMachine, subkeyPath, L"NetCfgInstanceId",
                              InstanceIdBytes, &instanceId)) {
            continue;
        }
        // Both sides are lowered and compared by containment, so a name "x_{ab1}" matches the
        // identifier "{AB1}".
        const std::string id = LowerAscii(platform::WideToAnsi(instanceId));
        // An empty identifier is contained in every name; it identifies no adapter.
        if (id.empty() || name.find(id) == std::string::npos) continue;
        uint32_t characteristics = 0;
        // A value that cannot be read counts as not physical; the search ends here either way.
        return registry.GetDword(platform::Hive::LocalMachine, subkeyPath, L"Characteristics",
                                 &characteristics) &&
               (characteristics & PhysicalAdapterFlag) != 0;
    }

    const std::string text = LowerAscii(description);
    // The text is lowered but the words are not, so a word with a capital letter would never
    // match.
    for (const char* word : ExcludedDescriptionWords) {
        if (text.find(word) != std::string::npos) return false;
    }
    return true;
}

const platform::AdapterInfo* ChooseByBestRoute(const AdapterList& adapters) {
    return ByBestRoute(adapters, true);
}

const platform::AdapterInfo* ChooseByHostAddress(const AdapterList& adapters) {
    platform::IpHelper& helper = platform::GetIpHelper();
    std::string hostName;
    platform::Ipv4Address address = platform::kAddressNone;
    // The name must fit the host-name buffer with its terminator.
    if (!helper.GetHostName(&hostName) || hostName.size() >= HostNameBufferBytes ||
        !helper.ResolveHostName(hostName, &address) || address == platform::kAddressNone) {
        return nullptr;
    }
    return FirstAccepted(adapters, [&](const platform::AdapterInfo& adapter) {
        return platform::ParseDottedQuad(adapter.ipAddress) == address && Physical(adapter);
    });
}

const platform::AdapterInfo* ChooseByOperStatus(const AdapterList& adapters) {
    return FirstAccepted(adapters, [](const platform::AdapterInfo& adapter) {
        if (!Physical(adapter)) return false;
        // The status is looked at only after a successful query, so a failed one rejects the
        // adapter.
        uint32_t status = platform::kIfOperStatusNonOperational;
        return platform::GetIpHelper().GetIfOperStatus(adapter.index, &status) &&
               (status == platform::kIfOperStatusConnected ||
                status == platform::kIfOperStatusOperational);
    });
}

const platform::AdapterInfo* ChooseFirstAccepted(const AdapterList& adapters) {
    return FirstAccepted(adapters, Physical);
}

const platform::AdapterInfo* ChooseByBestRouteUnfiltered(const AdapterList& adapters) {
    return ByBestRoute(adapters, false);
}

// On false, the adapter found by an earlier call stays in place.
bool DiscoverActiveAdapter() {
    AdapterList adapters;
    if (!platform::GetIpHelper().GetAdaptersInfo(&adapters) || adapters.empty()) return false;
    // The order matters: a non-physical adapter holding the default route is taken only after the
    // first four choosers find nothing.
    for (auto chooser : {ChooseByBestRoute, ChooseByHostAddress, ChooseByOperStatus,
                         ChooseFirstAccepted, ChooseByBestRouteUnfiltered}) {
        if (const platform::AdapterInfo* chosen = chooser(adapters)) {
            ActiveState& active = Active();
            // Locked only for the copy; the system and registry queries above run without it, so
            // readers do not wait for them.
            std::lock_guard<std::mutex> lock(active.lock);
            active.adapter = *chosen;
            return true;
        }
    }
    return false;
}

}  // namespace netconfig
