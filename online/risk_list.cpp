/*
 * Tests server addresses against text patterns supplied by the cloud engine. LoadCloudEngine has
 * to succeed first: it puts the module, its factory function and the available flag into one
 * process-wide RiskList, and without that flag IsRiskyServer answers false. IsRiskyServer then has
 * LoadRiskList fill the patterns on demand and stops at the first one that MatchesAddressPattern
 * accepts.
 */
#include "online/risk_list.h"

#include <algorithm>

#include "engine/probe_model.h"
#include "platform/text/text_helpers.h"
#include "online/component_libraries.h"
#include "platform/net/inet.h"

namespace online {
namespace {

constexpr const char* kBroadcast = "255.255.255.255";

// The address in host order; false for a text that is not an address (the parser
// gives the broadcast value for those).
bool ParseBound(const std::string& text, uint32_t* value) {
    const platform::Ipv4Address address = platform::ParseDottedQuad(text);
    // The broadcast address is also the parser's failure value, so its exact text is what tells a
    // real one from an error.
    if (address == platform::kAddressNone && text != kBroadcast) return false;
    *value = platform::NetworkToHost32(address);
    return true;
}

bool InRange(const std::string& low, const std::string& high, const std::string& address) {
    uint32_t lowValue = 0, highValue = 0, value = 0;
    return ParseBound(low, &lowValue) && ParseBound(high, &highValue) &&
           ParseBound(address, &value) && lowValue <= value && value <= highValue;
}

}  // namespace

RiskList& ProcessRiskList() {
    static RiskList list;
    return list;
}

bool LoadCloudEngine(const std::string& path) {
    RiskList& list = ProcessRiskList();
    // Once a load has succeeded, later calls return here and ignore their path; after a failure
    // the next call tries again.
    if (list.available) return true;
    list.module = platform::Module(path);
    if (!list.module.IsLoaded()) return false;
    list.engCreateObject = list.module.GetFunction<vok::EngCreateObjectFunction>("EngCreateObject");
    list.available = list.engCreateObject != nullptr;
    return list.available;
}

bool LoadCloudEngine() { return LoadCloudEngine(ProgramRelativePath(CloudEnginePath)); }

void LoadRiskList() {
    RiskList& list = ProcessRiskList();
    if (!list.engCreateObject) return;
    vok::VokPtr<vok::IVokCloudEngine> engine;
    if (vok::Failed(list.engCreateObject(vok::kNullGuid, vok::kClsidCloudEngine, engine.Out())) ||
        !engine) {
        return;
    }
    vok::VokVariant text;
    vok::VokVariantInit(&text);
    if (vok::Succeeded(engine->GetEngineText(vok::kEngineTextRiskList, &text)) &&
        text.type == vok::VariantBstr) {
        const std::wstring wide(text.bstrValue ? text.bstrValue : L"",
                                vok::VokStringLength(text.bstrValue));
        list.patterns = platform::SplitText(platform::WideToAnsi(wide), "\n");
    }
    // Runs whether or not the fetch succeeded; by now the patterns are copies of their own.
    vok::VokVariantClear(&text);
}

bool MatchesAddressPattern(const std::string& pattern, const std::string& address) {
    // Equal text matches before any parsing, so this also holds for texts that are not addresses.
    if (pattern == address) return true;
    if (const size_t dash = pattern.find('-'); dash != std::string::npos) {
        return InRange(pattern.substr(0, dash), pattern.substr(dash + 1), address);
    }
    if (pattern.empty() || pattern.back() != '*') return false;
    std::string low = pattern.substr(0, pattern.size() - 1);
    std::string high = low;
    const size_t wholeParts = static_cast<size_t>(std::count(low.begin(), low.end(), '.'));
    if (!low.empty() && low.back() == '.' && wholeParts <= 3) {
        // "10.1." names the parts it has; the missing ones span their whole range.
        for (size_t part = wholeParts; part < 4; ++part) {
            low += part == wholeParts ? "0" : ".0";
            high += part == wholeParts ? "255" : ".255";
        }
    } else {
        low += "0";
        high += "255";
    }
    return InRange(low, high, address);
}

bool IsRiskyServer(const std::string& address) {
    RiskList& list = ProcessRiskList();
    if (!list.available || address.empty()) return false;
    // An address with a known provider is never reported as risky, whatever the list holds, and
    // does not cause a fetch.
    if (engine::ProviderOf(address) != engine::ProviderNone) return false;
    // A fetch that gave nothing leaves the list empty, so the next test asks the engine again.
    if (list.patterns.empty()) LoadRiskList();
    for (const std::string& pattern : list.patterns) {
        if (MatchesAddressPattern(pattern, address)) return true;
    }
    return false;
}

}  // namespace online
