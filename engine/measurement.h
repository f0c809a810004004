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
#include "online/http_request.h"

namespace engine {

// "None" for the unsigned 32-bit indices of the cache and the candidate list.
inline constexpr uint32_t NoIndex = 0xFFFFFFFFu;

// Told as each test site of a measurement begins (site index from 0, number of sites),
// on the measuring thread; for a progress display. A server answered from the cache
// tells nothing.
using SiteObserver = std::function<void(size_t site, size_t siteCount)>;

// One site of one server as measured, with how each part ended; the terminal's
// statistics keep what the window folds into FailureMs.
struct SiteSample {
    bool queried = false;   // false: left out after the failure limit, nothing sent
    bool resolved = false;  // the query brought an address
    float resolveMs = 0;    // meaningful when resolved
    online::WebOutcome access = online::WebOutcome::NotMade;  // NotMade unless resolved
    float accessMs = 0;     // meaningful unless access is NotMade
    // The query for a random name under the site's, when asked for: any reply counts,
    // a name error included, since it times the server's own lookup.
    bool uncachedQueried = false;
    bool uncachedReplied = false;
    float uncachedMs = 0;

    bool AccessAnswered() const { return access == online::WebOutcome::Answered; }
};

struct SiteOptions {
    unsigned timeoutMs = FailureTimeoutMs;  // the query's and the web request's
    bool uncached = false;                  // add the random-name query per site
};

// One pass over sites for address: per site the query, then (with an address) the web
// request, then the uncached query when asked for; after FailureLimit failed queries the
// remaining sites are left out. observer hears of each site as it begins.
std::vector<SiteSample> MeasureSites(const std::string& address, const std::vector<std::string>& sites,
                                     const SiteOptions& options, const SiteObserver& observer = {});

// The window's record of a sample: FailureMs for a failed query or a request that
// could not be made, the elapsed time otherwise (never below FailureMs for a request
// that ran into its time-out, however short that was).
SiteTiming RecordedTiming(const SiteSample& sample);

// A random label of lowercase letters and digits, for names nobody has asked for before;
// empty when the random source fails.
std::string RandomLabel(size_t length = 12);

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

// The note a measured row shows: "超时" when the mean is exactly FailureMs, else the mean
// in seconds with two decimals ("%.2f秒"), never below DisplayFloorMs (nor for a mean
// that is no number).
std::wstring MeasurementNote(float meanMs);

}  // namespace engine
