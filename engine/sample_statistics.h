// engine/sample_statistics: the summary of a set of timed samples, as the terminal
// reports it per server and per site.
//
// Times are milliseconds as measured (not cut to whole ones). A failed sample has no
// time: it counts in the failure rate and nowhere else. The percentiles interpolate
// linearly between the closest ranks (p = 0.5 of an even count is the mean of the two
// middle values); the standard deviation is that of a sample (divided by n - 1).
//
//   SampleStatistics access = Summarize(times, failures);
//   if (access.succeeded) ... access.medianMs ...
#pragma once

#include <cstddef>
#include <vector>

#include "engine/repeated_measurement.h"

namespace engine {

struct SampleStatistics {
    size_t samples = 0;    // successes and failures
    size_t failures = 0;
    size_t succeeded = 0;  // the time statistics below need at least one
    double failureRate = 0;
    double medianMs = 0;
    double p90Ms = 0;
    double minMs = 0;
    double meanMs = 0;
    double stddevMs = 0;  // 0 for a single success
};

// The p-quantile (0 to 1) by linear interpolation; 0 for no values.
double Quantile(std::vector<double> values, double p);

SampleStatistics Summarize(const std::vector<double>& times, size_t failures);

// Which time of a sample a summary is about.
enum class SampleKind { Resolve, Access, Uncached };

// The time of one sample, false when that part failed. A sample left out after the
// failure limit fails for every kind: it was not measured because its server failed.
bool SampleTime(const SiteSample& sample, SampleKind kind, double* ms);

// Over every round and site of a server, or over the rounds of one site. Uncached
// summaries are empty unless the server was measured with the uncached queries.
SampleStatistics SummarizeServer(const ServerSamples& server, SampleKind kind);
SampleStatistics SummarizeSite(const ServerSamples& server, size_t site, SampleKind kind);

}  // namespace engine
