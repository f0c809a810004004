#include "engine/verdict.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/ranking.h"
#include "engine/sample_statistics.h"
#include "platform/text/text_helpers.h"

namespace engine {
namespace {

// Samples keep their time to the microsecond.
constexpr double kShortestMs = 0.001;

bool Measured(const ServerSamples& row) { return !row.samples.empty(); }

std::string Row(uint32_t i, const VerdictInput& input) {
    return "row " + std::to_string(i) + " (" + input.rows[i].address + ")";
}

// Rows with a value first, by value, then the others; equal values by index.
std::vector<uint32_t> Order(const std::vector<double>& values, const std::vector<bool>& ranked) {
    std::vector<uint32_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (ranked[a] != ranked[b]) return static_cast<bool>(ranked[a]);
        return ranked[a] && values[a] < values[b];
    });
    return order;
}

// The first eligible row in order whose address differs from except's.
uint32_t BestEligible(const Verdict& v, const VerdictInput& input, uint32_t except) {
    for (const uint32_t i : v.order) {
        if (v.standing[i] != RowStanding::Eligible) continue;
        if (except != NoIndex && input.rows[i].address == input.rows[except].address) continue;
        return i;
    }
    return NoIndex;
}

// The window's ranking over one record per row. Rows that redirect unknown names, and
// rows none of whose web requests got an answer (a refusal is quick, but no access),
// take part as rows without timings, so that they are never chosen.
void DecideByMean(const VerdictInput& input, Verdict* v) {
    std::vector<ServerMeasurement> records;
    for (size_t i = 0; i < input.rows.size(); ++i) {
        ServerMeasurement record = RecordOf(input.rows[i]);
        if (v->standing[i] == RowStanding::Redirects || v->standing[i] == RowStanding::NoAnswer) {
            record = ServerMeasurement{record.address, {}, {}};
        }
        records.push_back(std::move(record));
    }
    const std::vector<float> values = RankingValues(records);
    for (size_t i = 0; i < records.size(); ++i) {
        v->ranked[i] = records[i].HasTimings();
        v->rankingValues[i] = v->ranked[i] ? values[i] : 0;
    }
    v->order = Order(v->rankingValues, v->ranked);
    const bool anyTimings = std::any_of(records.begin(), records.end(),
                                        [](const ServerMeasurement& r) { return r.HasTimings(); });
    if (!anyTimings && std::count(v->standing.begin(), v->standing.end(), RowStanding::Redirects) > 0) {
        v->outcome = VerdictOutcome::NoCandidate;
        v->reason = "every server that answered redirects unknown names";
        return;
    }
    if (AllSitesTimedOut(records)) {
        v->outcome = VerdictOutcome::AllSitesTimedOut;
        v->reason = "no server got an answer from any site";
        return;
    }
    const RecommendedPair pair = PickRecommendedPair(records);
    const bool currentChosen =
        input.currentRows == 2 && CurrentPairChosen(pair.primary, pair.alternate, input.currentAutomatic);
    v->primary = pair.primary;
    v->alternate = pair.alternate;
    // A second record of the primary's address, or one without timings, is no alternate.
    if (v->alternate != NoIndex &&
        (!records[v->alternate].HasTimings() || records[v->alternate].address == records[v->primary].address)) {
        v->alternate = NoIndex;
    }
    if (currentChosen) {
        v->outcome = VerdictOutcome::CurrentIsBest;
        v->reason = "the current servers have the lowest mean access times";
    } else {
        v->outcome = VerdictOutcome::Recommend;
        v->reason = Row(v->primary, input) + " has the lowest mean access time";
    }
}

// The access times of the pairs (same round, same site) of two rows; a failure takes the
// time-out, slower than any answer.
void PairedTimes(const ServerSamples& a, const ServerSamples& b, double failureMs, std::vector<double>* ta,
                 std::vector<double>* tb) {
    const size_t n = std::min(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < n; ++i) {
        double x = failureMs, y = failureMs;
        SampleTime(a.samples[i], SampleKind::Access, &x);
        SampleTime(b.samples[i], SampleKind::Access, &y);
        ta->push_back(x);
        tb->push_back(y);
    }
}

// The row every row is compared with in the guarded ranking: the usable row of the lowest
// median access time, else the answering row of the lowest median; NoIndex without one.
uint32_t Reference(const Verdict& v, const std::vector<SampleStatistics>& access) {
    for (const bool usableOnly : {true, false}) {
        uint32_t reference = NoIndex;
        for (uint32_t i = 0; i < v.ranked.size(); ++i) {
            if (!v.ranked[i] || (usableOnly && v.standing[i] != RowStanding::Eligible)) continue;
            if (reference == NoIndex || access[i].medianMs < access[reference].medianMs) reference = i;
        }
        if (reference != NoIndex) return reference;
    }
    return NoIndex;
}

// A row's typical ratio of access times to the reference's over the pairs of the same
// site and round: what a site or a moment of the link costs both cancels, and a slow
// site's jitter, proportional to its time, weighs no more than a quick one's. The
// Hodges-Lehmann estimate of the log-ratios (a time of nothing counts as a microsecond).
double RatioTo(const ServerSamples& row, const ServerSamples& reference, double failureMs) {
    std::vector<double> times, against, logRatios;
    PairedTimes(row, reference, failureMs, &times, &against);
    for (size_t i = 0; i < times.size(); ++i) {
        logRatios.push_back(std::log(std::max(times[i], kShortestMs) / std::max(against[i], kShortestMs)));
    }
    return std::exp(HodgesLehmann(std::move(logRatios)));
}

void DecideGuarded(const VerdictInput& input, const std::vector<SampleStatistics>& access, Verdict* v) {
    v->guarded = true;
    for (size_t i = 0; i < input.rows.size(); ++i) {
        v->ranked[i] = access[i].succeeded > 0 && v->standing[i] != RowStanding::Redirects;
    }
    v->reference = Reference(*v, access);
    for (size_t i = 0; i < input.rows.size() && v->reference != NoIndex; ++i) {
        if (!v->ranked[i]) continue;
        v->rankingValues[i] = access[v->reference].medianMs *
                              RatioTo(input.rows[i], input.rows[v->reference], input.options.failureMs);
    }
    v->order = Order(v->rankingValues, v->ranked);
    const uint32_t best = BestEligible(*v, input, NoIndex);
    if (best == NoIndex) {
        const bool anyAnswer = std::any_of(access.begin(), access.end(),
                                           [](const SampleStatistics& s) { return s.succeeded > 0; });
        v->outcome = anyAnswer ? VerdictOutcome::NoCandidate : VerdictOutcome::AllSitesTimedOut;
        v->reason = anyAnswer ? "every server that answered redirects unknown names or fails too often"
                              : "no server got an answer from any site";
        return;
    }
    const auto recommend = [&](const std::string& why) {
        v->outcome = VerdictOutcome::Recommend;
        v->primary = best;
        v->alternate = BestEligible(*v, input, best);
        v->reason = why;
    };
    if (input.currentRows < 2) {
        recommend(Row(best, input) + " has the lowest access times, site by site and round by round");
        return;
    }
    // The current primary; with automatic servers their order means nothing, so the
    // faster usable one of the two.
    uint32_t current = 0;
    if (input.currentAutomatic && v->standing[1] == RowStanding::Eligible &&
        (v->standing[0] != RowStanding::Eligible || v->rankingValues[1] < v->rankingValues[0])) {
        current = 1;
    }
    // The current servers stay as they are: the pair is theirs.
    const auto keep = [&](const std::string& why) {
        v->outcome = VerdictOutcome::CurrentIsBest;
        v->primary = current;
        const uint32_t other = current == 0 ? 1 : 0;
        v->alternate = Measured(input.rows[other]) ? other : NoIndex;
        v->reason = why;
    };
    if (input.rows[best].address == input.rows[current].address) {
        keep("the current primary has the lowest access times, site by site and round by round");
        return;
    }
    switch (v->standing[current]) {
        case RowStanding::Eligible: break;
        case RowStanding::Redirects:
            recommend("the current primary redirects unknown names");
            return;
        case RowStanding::FailsTooOften:
            recommend(platform::FormatNarrow("the current primary fails %.1f %% of its web requests",
                                   access[current].failureRate * 100));
            return;
        default:
            recommend("the current primary was not measured or got no answer");
            return;
    }
    std::vector<double> slower, faster;
    PairedTimes(input.rows[current], input.rows[best], input.options.failureMs, &slower, &faster);
    v->guard.done = true;
    v->guard.candidate = best;
    v->guard.against = current;
    v->guard.test = WilcoxonSignedRank(slower, faster, 0);
    std::vector<double> gains;
    for (size_t i = 0; i < slower.size(); ++i) gains.push_back(slower[i] - faster[i]);
    v->guard.gainMs = HodgesLehmann(std::move(gains));
    // Faster with confidence, and by the margin as far as the estimate goes: confidence
    // in the margin itself would often keep the current servers against a gain of twice
    // the margin at a few rounds.
    const std::string figures = platform::FormatNarrow("estimated gain %.3f ms, margin %.3f ms, p = %.2g, alpha %.2f",
                                                       v->guard.gainMs, input.options.minGainMs,
                                                       v->guard.test.pValue, input.options.alpha);
    if (v->guard.test.pValue >= input.options.alpha) {
        keep(Row(best, input) + " is not faster than the current primary with confidence (" + figures + ")");
    } else if (v->guard.gainMs < input.options.minGainMs) {
        keep(Row(best, input) + " is faster than the current primary, but by less than the margin (" + figures + ")");
    } else {
        recommend(Row(best, input) + " is faster than the current primary with confidence and by the margin (" +
                  figures + ")");
    }
}

}  // namespace

ServerMeasurement RecordOf(const ServerSamples& samples) {
    ServerMeasurement record{samples.address, {}, {}};
    for (const SiteSample& sample : samples.samples) {
        const SiteTiming timing = RecordedTiming(sample);
        record.resolveMs.push_back(timing.resolveMs);
        record.accessMs.push_back(timing.accessMs);
    }
    return record;
}

Verdict DecideVerdict(const VerdictInput& input) {
    Verdict v;
    const size_t n = input.rows.size();
    v.standing.assign(n, RowStanding::Eligible);
    v.rankingValues.assign(n, 0);
    v.ranked.assign(n, false);
    const bool guarded = input.rounds >= GuardedMinRounds;
    std::vector<SampleStatistics> access;
    for (size_t i = 0; i < n; ++i) {
        const ServerSamples& row = input.rows[i];
        access.push_back(SummarizeServer(row, SampleKind::Access));
        if (!Measured(row)) {
            v.standing[i] = RowStanding::NotMeasured;
        } else if (row.Redirects()) {
            v.standing[i] = RowStanding::Redirects;
        } else if (access[i].succeeded == 0) {
            v.standing[i] = RowStanding::NoAnswer;
        } else if (guarded && access[i].failureRate > input.options.maxFailureRate) {
            v.standing[i] = RowStanding::FailsTooOften;
        }
    }
    if (guarded) {
        DecideGuarded(input, access, &v);
    } else {
        DecideByMean(input, &v);
    }
    return v;
}

}  // namespace engine
