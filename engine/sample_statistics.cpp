/*
 * Turns timed samples into counts, a failure rate and time statistics. SummarizeServer and
 * SummarizeSite differ only in the site filter they give SummarizeWhere, which asks SampleTime for
 * each chosen sample's time, collects the times and counts the failures, then leaves the
 * arithmetic to Summarize. Nothing is kept between calls, and the samples are only read.
 */
#include "engine/sample_statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace engine {
namespace {

template <typename Select>
SampleStatistics SummarizeWhere(const ServerSamples& server, SampleKind kind, Select select) {
    std::vector<double> times;
    size_t failures = 0;
    // Returns zero samples for what was not measured, which differs from a failure rate of 1.
    if (kind == SampleKind::Uncached && !server.uncached) return {};
    for (size_t i = 0; i < server.samples.size(); ++i) {
        // Samples lie round after round, so with 3 sites index 7 is site 1. A siteCount of 0 makes
        // every sample site 0 and avoids a division by zero.
        if (!select(server.siteCount ? i % server.siteCount : 0)) continue;
        double ms = 0;
        if (SampleTime(server.samples[i], kind, &ms)) {
            times.push_back(ms);
        } else {
            ++failures;
        }
    }
    return Summarize(times, failures);
}

}  // namespace

double Quantile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // For 10, 20, 30, 40 and p = 0.9 the position is 2.7, so the result is 30 + 10 * 0.7 = 37.
    const double position = std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size() - 1);
    const size_t below = static_cast<size_t>(std::floor(position));
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

SampleStatistics Summarize(const std::vector<double>& times, size_t failures) {
    SampleStatistics s;
    s.succeeded = times.size();
    s.failures = failures;
    s.samples = s.succeeded + failures;
    if (s.samples) s.failureRate = static_cast<double>(failures) / static_cast<double>(s.samples);
    // Without a success the rate stays set and the times stay 0; min_element has nothing to point
    // at in an empty vector.
    if (times.empty()) return s;
    s.medianMs = Quantile(times, 0.5);
    s.p90Ms = Quantile(times, 0.9);
    s.minMs = *std::min_element(times.begin(), times.end());
    s.meanMs = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    if (times.size() > 1) {
        double squares = 0;
        for (const double t : times) squares += (t - s.meanMs) * (t - s.meanMs);
        s.stddevMs = std::sqrt(squares / static_cast<double>(times.size() - 1));
    }
    return s;
}

bool SampleTime(const SiteSample& sample, SampleKind kind, double* ms) {
    switch (kind) {
        case SampleKind::Resolve:
            if (!sample.resolved) return false;
            *ms = sample.resolveMs;
            return true;
        case SampleKind::Access:
            if (!sample.AccessAnswered()) return false;
            *ms = sample.accessMs;
            return true;
        case SampleKind::Uncached:
            if (!sample.uncachedReplied) return false;
            *ms = sample.uncachedMs;
            return true;
    }
    return false;
}

SampleStatistics SummarizeServer(const ServerSamples& server, SampleKind kind) {
    return SummarizeWhere(server, kind, [](size_t) { return true; });
}

SampleStatistics SummarizeSite(const ServerSamples& server, size_t site, SampleKind kind) {
    return SummarizeWhere(server, kind, [site](size_t s) { return s == site; });
}

}  // namespace engine
