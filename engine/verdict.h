// engine/verdict: the terminal's decision over rows measured in rounds.
//
// Fewer than GuardedMinRounds rounds: the window's ranking (PickRecommendedPair, the
// mean access time with every sample cut to whole milliseconds) over one record per
// row holding every sample. From GuardedMinRounds rounds on, the guarded verdict: the
// rows rank by their access times paired by site and round with those of the reference
// row (the usable row of the lowest median), by the Hodges-Lehmann estimate of the
// log-ratios of the pairs (the median of their Walsh averages); a switch is recommended
// only when the best row is faster than the current primary with confidence (a
// one-sided Wilcoxon signed-rank test over the pairs of the same site and round, p
// below alpha) and by the margin (the test's Hodges-Lehmann estimate of the gain at
// least minGainMs); otherwise the current servers stay (the pair is theirs), with the
// reason.
// In both, a row whose server sends unknown names somewhere (ServerSamples::Redirects)
// or none of whose web requests got an answer is never recommended, and neither is a
// second row of the primary's address or an unmeasured row as the alternate: with one
// usable server there is no alternate. The guarded verdict also passes over rows whose
// access failure rate is above the limit.
//
//   VerdictInput in;
//   in.rows = MeasureServers(addresses, TestSites(), plan);  // unmeasured rows: no samples
//   in.currentRows = 2;  in.rounds = plan.rounds;
//   const Verdict v = DecideVerdict(in);   // v.outcome, v.primary, v.alternate, v.reason
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/measurement.h"
#include "engine/paired_test.h"
#include "engine/repeated_measurement.h"

namespace engine {

inline constexpr size_t GuardedMinRounds = 3;
inline constexpr double DefaultMinGainMs = 5.0;
inline constexpr double DefaultMaxFailureRate = 0.10;
inline constexpr double DefaultAlpha = 0.05;

struct VerdictOptions {
    double minGainMs = DefaultMinGainMs;
    double maxFailureRate = DefaultMaxFailureRate;
    double alpha = DefaultAlpha;
    // The value a failed access sample takes in the paired test (the time-out: slower
    // than any answer).
    double failureMs = FailureMs;
};

struct VerdictInput {
    // One per row; a row that was not measured (a note of its own) has no samples.
    std::vector<ServerSamples> rows;
    // Rows 0 and 1 are the current primary and secondary when this is 2; 0 without them.
    size_t currentRows = 0;
    bool currentAutomatic = false;
    size_t rounds = 1;
    VerdictOptions options;
};

enum class VerdictOutcome {
    AllSitesTimedOut,  // no measured row got one answer
    CurrentIsBest,     // the current servers stay
    Recommend,         // primary (and alternate, when there is one) are better
    NoCandidate,       // something answered, but no row may be recommended
};

// Why a row may not be recommended; Eligible when it may.
enum class RowStanding { Eligible, NotMeasured, Redirects, FailsTooOften, NoAnswer };

struct GuardTest {
    bool done = false;
    uint32_t candidate = NoIndex;  // the row that would become primary
    uint32_t against = NoIndex;    // the current row it was tested against
    PairedTest test;
    // Hodges-Lehmann estimate of the differences of the pairs (current minus candidate).
    double gainMs = 0;
};

struct Verdict {
    VerdictOutcome outcome = VerdictOutcome::AllSitesTimedOut;
    bool guarded = false;  // ranked on paired samples, with the paired test
    uint32_t primary = NoIndex;
    uint32_t alternate = NoIndex;  // NoIndex: no second usable server
    std::vector<RowStanding> standing;  // per row
    // The value each row is ranked by, in ms: the mean access time, or guarded the
    // reference's median times the row's estimated ratio to the reference. Rows that were
    // not measured have none and rank after the others.
    std::vector<double> rankingValues;
    std::vector<bool> ranked;
    std::vector<uint32_t> order;  // rows best first, then those without a value
    uint32_t reference = NoIndex;  // guarded: the row every row was compared with
    GuardTest guard;
    std::string reason;  // one sentence for people
};

Verdict DecideVerdict(const VerdictInput& input);

// The window's record of a row: every sample in round order (RecordedTiming).
ServerMeasurement RecordOf(const ServerSamples& samples);

}  // namespace engine
