#include "engine/measurement.h"

#include "engine/server_probe.h"
#include "platform/text/text_helpers.h"
#include "online/http_request.h"
#include "platform/net/inet.h"

#include <map>

namespace engine {
namespace {

// Kept beside the cache rather than in its records: by record index, written with the
// record on the same thread.
std::map<uint32_t, ProbeDetails>& DetailsByIndex() {
    static auto* details = new std::map<uint32_t, ProbeDetails>;
    return *details;
}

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
    ServerMeasurement record;
    record.address = address;
    MeasurementCache().push_back(std::move(record));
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
    if (const auto found = DetailsByIndex().find(index); found != DetailsByIndex().end()) {
        const ProbeDetails details = found->second;
        DetailsByIndex()[static_cast<uint32_t>(cache.size() - 1)] = details;
    }
}

float MeasureServer(const std::string& address, const SiteObserver& observer) {
    if (const uint32_t hit = FindAnsweringRecord(address); hit != NoIndex) {
        AppendMeasurementCopy(hit);
        return AverageAccessTime(MeasurementCache()[hit]);
    }
    AddMeasurement(address);
    // One probe for all the sites: an encrypted server's connection is kept.
    const std::unique_ptr<ServerProbe> probe = ServerProbe::For(address);
    ProbeDetails details;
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
        platform::IpAddress answer;
        if (!probe->Resolve(host, &answer, &resolve)) {
            AppendSiteTiming(FailureMs, FailureMs);
            details.failure = probe->Failure();
            ++failures;
            continue;
        }
        // Whatever the web request did, the query succeeded: failures stays.
        float access = FailureMs;
        if (!online::TimedWebRequest(host, answer, &access)) access = FailureMs;
        AppendSiteTiming(resolve, access);
    }
    details.handshakeMs = probe->HandshakeMs();
    DetailsByIndex()[static_cast<uint32_t>(MeasurementCache().size() - 1)] = details;
    return AverageAccessTime(MeasurementCache().back());
}

ProbeDetails MeasurementDetails(uint32_t index) {
    const auto found = DetailsByIndex().find(index);
    return found == DetailsByIndex().end() ? ProbeDetails{} : found->second;
}

std::wstring MeasurementNote(float meanMs) {
    if (IsFailureTime(meanMs)) return NoteTimedOut;
    // Written so that a mean that is no number also shows the floor.
    const float shown = meanMs > DisplayFloorMs ? meanMs : DisplayFloorMs;
    return platform::FormatWide(NoteSecondsFormat, shown / 1000.0);
}

}  // namespace engine
