// engine/measurement: measures one DNS server over the six test sites.
//
// For each site in TestSites order: resolve the host name through the server
// (ProbeDnsServer), then time a web request to the answer (TimedWebRequest), and record
// both times as one SiteTiming. After the second failed query (counted over the whole
// server, not in a row) the remaining sites are recorded as failed without traffic.
// Only access times make the server's mean; resolve times are kept for display.
//
// This component owns every write to the measurement cache, and each MeasureServer or
// AddMeasurement call appends exactly one record, so the records of a run follow its
// candidate rows. A server measured once is answered from the cache (a copy of its
// record) for the rest of the process. All of it runs on the run's worker thread;
// EnsureNetLibrary must have succeeded beforehand (start-up does it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/probe_model.h"

namespace engine {

// "None" for the unsigned 32-bit indices of the cache and the candidate list.
inline constexpr uint32_t NoIndex = 0xFFFFFFFFu;

// Told as each test site of a measurement begins (site index from 0, number of sites),
// on the measuring thread; for a progress display. A server answered from the cache
// tells nothing.
using SiteObserver = std::function<void(size_t site, size_t siteCount)>;

// The server's AverageAccessTime in milliseconds (exactly FailureMs when every site
// failed). Blocks for the whole measurement: up to two query time-outs for a dead
// server, about six web time-outs for one whose sites never answer.
float MeasureServer(const std::string& address, const SiteObserver& observer = {});

// Index of the first record whose address equals address exactly; NoIndex when there
// is none.
uint32_t FindMeasurement(const std::string& address);
// Appends a record with this address and no timings (also for a row a run skips).
void AddMeasurement(const std::string& address);
// Appends one site's times to the last record; nothing when the cache is empty.
void AppendSiteTiming(float resolveMs, float accessMs);
// Appends a copy of record index (which may be any record, the last one included);
// nothing when index is outside the cache.
void AppendMeasurementCopy(uint32_t index);

// What a measurement learnt beside the times, for the record of the same index.
struct ProbeDetails {
    // An encrypted server's connection set-up time, apart from the query times;
    // negative for a UDP server or when no connection was made.
    float handshakeMs = -1.0f;
    // Why the last failed query failed, as far as the probe could tell (a refused
    // certificate, a closed connection); empty when none failed.
    std::string failure;
};
// The details of cache record index; empty ones for a record that has none (one
// without timings, or outside the cache).
ProbeDetails MeasurementDetails(uint32_t index);

// The note a measured row shows: "超时" when the mean is exactly FailureMs, else the mean
// in seconds with two decimals ("%.2f秒"), never below DisplayFloorMs (nor for a mean
// that is no number).
std::wstring MeasurementNote(float meanMs);

}  // namespace engine
