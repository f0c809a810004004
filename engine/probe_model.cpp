/*
 * Classifies server addresses, supplies the built-in servers and test sites, and averages timings.
 * Both label functions switch on the result of ProviderOf, so the long and short texts cannot
 * disagree about a provider. Settings are read on each call. The measurement cache is handed out
 * by reference without a lock, so its writer and readers must be kept apart in time.
 */
#include "engine/probe_model.h"

#include <cstdint>

#include "app/settings.h"
#include "platform/net/inet.h"

namespace engine {
namespace {

struct Range {
    uint32_t first;
    uint32_t last;
};

constexpr Range PrivateRanges[] = {
    {0x0A000000u, 0x0AFFFFFFu},  // 10.0.0.0 - 10.255.255.255
    {0xAC100000u, 0xAC1FFFFFu},  // 172.16.0.0 - 172.31.255.255
    {0xC0A80000u, 0xC0A8FFFFu},  // 192.168.0.0 - 192.168.255.255
};

// Fractions are dropped before summing: 10.9 and 20.9 give (10 + 20) / 2 = 15, not 15.9. The step
// through int64_t keeps the conversion to unsigned defined for a negative sample. The division is
// in double, so the mean itself keeps its fraction.
float TruncatingMean(const std::vector<float>& samples) {
    if (samples.empty()) return 0.0f;
    uint32_t sum = 0;
    for (const float v : samples) sum += static_cast<uint32_t>(static_cast<int64_t>(v));
    return static_cast<float>(static_cast<double>(sum) /
                              static_cast<double>(static_cast<uint32_t>(samples.size())));
}

}  // namespace

std::vector<ServerMeasurement>& MeasurementCache() {
    // Never destroyed: the worker of a run is not waited for and may still write the
    // cache while the process exits.
    static auto* const cache = new std::vector<ServerMeasurement>;
    return *cache;
}

ProviderKind ProviderOf(const std::string& address) {
    const auto& s = app::Settings();
    if (address == s.vokResolverSecond) return ProviderVok;
    if (address == s.vokResolverFirst) return ProviderVok;
    if (address == "114.114.114.114") return Provider114;
    if (address == "8.8.8.8") return ProviderGoogle;
    return ProviderNone;
}

std::wstring ProviderLabel(const std::string& address) {
    switch (ProviderOf(address)) {
        case ProviderVok: return L"Vok安全DNS";
        case Provider114: return L"114DNS";
        case ProviderGoogle: return L"谷歌DNS";
        case ProviderNone: break;
    }
    return {};
}

std::wstring ProviderShortLabel(const std::string& address) {
    switch (ProviderOf(address)) {
        case ProviderVok: return L"Vok";
        case Provider114: return L"114";
        case ProviderGoogle: return L"谷歌";
        case ProviderNone: break;
    }
    return {};
}

std::vector<std::string> BuiltinServers() {
    const auto& s = app::Settings();
    return {s.vokResolverSecond, s.vokResolverFirst, "114.114.114.114", "8.8.8.8"};
}

std::vector<std::string> TestSites() {
    const auto& hosts = app::Settings().testSiteHosts;
    return {hosts.begin(), hosts.end()};
}

std::vector<std::wstring> TestSiteLabels() {
    return {L"淘宝", L"京东", L"新浪", L"腾讯", L"Rurov", L"百度"};
}

bool IsPrivateAddress(const std::string& address) {
    const uint32_t host = platform::NetworkToHost32(platform::ParseDottedQuad(address));
    for (const auto& r : PrivateRanges) {
        if (host >= r.first && host <= r.last) return true;
    }
    return false;
}

float AverageAccessTime(const ServerMeasurement& record) { return TruncatingMean(record.accessMs); }
float AverageResolveTime(const ServerMeasurement& record) {
    return TruncatingMean(record.resolveMs);
}

}  // namespace engine
