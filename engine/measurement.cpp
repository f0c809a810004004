#include "engine/measurement.h"

#include "engine/dns_probe.h"
#include "platform/text/text_helpers.h"
#include "online/http_request.h"
#include "platform/net/inet.h"

namespace engine {
namespace {

// The record a request for address is answered from: the first one of that address
// that holds timings. A record without timings (a row that a run skipped) was never a
// measurement, so a later request for the address measures it.
uint32_t FindAnsweringRecord(const std::string& address) {
    const auto& cache = MeasurementCache();
    for (uint32_t i = 0; i < cache.size(); ++i) {
        if (cache[i].address == address && cache[i].HasTimings()) return i;
    }
    return NoIndex;
}

}  // namespace

uint32_t FindMeasurement(const std::string& address) {
    const auto& cache = MeasurementCache();
    for (uint32_t i = 0; i < cache.size(); ++i) {
        if (cache[i].address == address) return i;
    }
    return NoIndex;
}

void AddMeasurement(const std::string& address) {
    MeasurementCache().push_back(ServerMeasurement{address, {}, {}});
}

void AppendSiteTiming(float resolveMs, float accessMs) {
    auto& cache = MeasurementCache();
    if (cache.empty()) return;
    cache.back().resolveMs.push_back(resolveMs);
    cache.back().accessMs.push_back(accessMs);
}

void AppendMeasurementCopy(uint32_t index) {
    auto& cache = MeasurementCache();
    if (index >= cache.size()) return;
    // Copied before the cache grows: the growth may move the source.
    ServerMeasurement copy = cache[index];
    cache.push_back(std::move(copy));
}

float MeasureServer(const std::string& address, const SiteObserver& observer) {
    if (const uint32_t hit = FindAnsweringRecord(address); hit != NoIndex) {
        AppendMeasurementCopy(hit);
        return AverageAccessTime(MeasurementCache()[hit]);
    }
    AddMeasurement(address);
    const platform::Ipv4Address server = platform::ParseDottedQuad(address);
    int failures = 0;
    const std::vector<std::string> sites = TestSites();
    for (size_t site = 0; site < sites.size(); ++site) {
        const std::string& host = sites[site];
        if (observer) observer(site, sites.size());
        if (failures >= FailureLimit) {
            AppendSiteTiming(FailureMs, FailureMs);
            continue;
        }
        float resolve = FailureMs;
        platform::Ipv4Address answer = 0;
        if (!ProbeDnsServer(host, server, &answer, &resolve)) {
            AppendSiteTiming(FailureMs, FailureMs);
            ++failures;
            continue;
        }
        // Whatever the web request did, the query succeeded: failures stays.
        float access = FailureMs;
        if (!online::TimedWebRequest(host, answer, &access)) access = FailureMs;
        AppendSiteTiming(resolve, access);
    }
    return AverageAccessTime(MeasurementCache().back());
}

std::wstring MeasurementNote(float meanMs) {
    if (IsFailureTime(meanMs)) return NoteTimedOut;
    // Written so that a mean that is no number also shows the floor.
    const float shown = meanMs > DisplayFloorMs ? meanMs : DisplayFloorMs;
    return platform::FormatWide(NoteSecondsFormat, shown / 1000.0);
}

}  // namespace engine
