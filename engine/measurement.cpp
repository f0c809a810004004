/*
 * Measures a server site by site and keeps the times in the process-wide cache. MeasureServer
 * copies an earlier record with timings when there is one; otherwise it appends an empty record,
 * lets MeasureSites do the traffic and folds each sample through RecordedTiming into that record.
 * AppendSiteTiming writes to whichever record is last, so nothing else may be appended until the
 * loop is done. No lock is taken here.
 */
#include "engine/measurement.h"

#include <algorithm>

#include "engine/dns_probe.h"
#include "platform/text/text_helpers.h"
#include "online/http_request.h"
#include "platform/net/inet.h"
#include "platform/process/random.h"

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

// Unlike FindAnsweringRecord, this also finds records without timings, so a hit does not prove
// that the server was measured.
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

std::string RandomLabel(size_t length) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<unsigned char> bytes(length);
    if (length == 0 || !platform::FillRandom(bytes.data(), bytes.size())) return {};
    std::string label;
    // The terminating zero is left out, giving 36 characters. Since 256 is 7 * 36 + 4, the letters
    // a to d each come from 8 byte values and the others from 7.
    for (const unsigned char b : bytes) label += kAlphabet[b % (sizeof kAlphabet - 1)];
    return label;
}

std::vector<SiteSample> MeasureSites(const std::string& address, const std::vector<std::string>& sites,
                                     const SiteOptions& options, const SiteObserver& observer) {
    const platform::Ipv4Address server = platform::ParseDottedQuad(address);
    // Sized up front so that sample i belongs to site i; a site left out keeps the defaults, with
    // queried false.
    std::vector<SiteSample> samples(sites.size());
    int failures = 0;
    for (size_t site = 0; site < sites.size(); ++site) {
        const std::string& host = sites[site];
        if (observer) observer(site, sites.size());
        // Goes on instead of leaving the loop, so the observer still hears of the remaining sites.
        if (failures >= FailureLimit) continue;
        SiteSample& sample = samples[site];
        sample.queried = true;
        const DnsQueryResult query = QueryDnsServer(host, server, options.timeoutMs);
        if (query.replied && query.hasAddress) {
            // Whatever the web request does, the query succeeded: failures stays.
            sample.resolved = true;
            sample.resolveMs = query.elapsedMs;
            const online::WebTiming web = online::TimeWebRequest(host, query.address, options.timeoutMs);
            sample.access = web.outcome;
            sample.accessMs = web.elapsedMs;
        } else {
            // A reply without an address, such as a name error, counts as a failure just like
            // silence.
            ++failures;
        }
        // Also runs when the site's own query has just failed, and its outcome never adds to
        // failures.
        if (options.uncached) {
            sample.uncachedQueried = true;
            if (const std::string label = RandomLabel(); !label.empty()) {
                const DnsQueryResult fresh = QueryDnsServer(label + "." + host, server, options.timeoutMs);
                sample.uncachedReplied = fresh.replied;
                sample.uncachedMs = fresh.elapsedMs;
            }
        }
    }
    return samples;
}

SiteTiming RecordedTiming(const SiteSample& sample) {
    SiteTiming timing;
    if (!sample.resolved) return timing;
    timing.resolveMs = sample.resolveMs;
    switch (sample.access) {
        case online::WebOutcome::NotMade: break;
        // With a time-out of 1000 ms the elapsed time would be about 1000, and the unanswered
        // request would pass for a quick one in the mean.
        case online::WebOutcome::TimedOut: timing.accessMs = std::max(sample.accessMs, FailureMs); break;
        default: timing.accessMs = sample.accessMs; break;
    }
    return timing;
}

float MeasureServer(const std::string& address, const SiteObserver& observer) {
    if (const uint32_t hit = FindAnsweringRecord(address); hit != NoIndex) {
        AppendMeasurementCopy(hit);
        // An index stays valid after the append, where a reference into the cache might not.
        return AverageAccessTime(MeasurementCache()[hit]);
    }
    AddMeasurement(address);
    // The whole pass ends before the first timing is stored, so the new record is still empty
    // while the observer is being called.
    for (const SiteSample& sample : MeasureSites(address, TestSites(), SiteOptions{}, observer)) {
        const SiteTiming timing = RecordedTiming(sample);
        AppendSiteTiming(timing.resolveMs, timing.accessMs);
    }
    return AverageAccessTime(MeasurementCache().back());
}

std::wstring MeasurementNote(float meanMs) {
    if (IsFailureTime(meanMs)) return NoteTimedOut;
    // Written so that a mean that is no number also shows the floor.
    const float shown = meanMs > DisplayFloorMs ? meanMs : DisplayFloorMs;
    // Milliseconds become seconds: a mean of 1234, if above the floor, shows as 1.23.
    return platform::FormatWide(NoteSecondsFormat, shown / 1000.0);
}

}  // namespace engine
