// engine/ranking: turns the measurements of a finished run into a decision.
//
// Everything here is a pure function of the measurement cache (record i belongs to
// candidate row i of the run), the candidate list where one is passed in, and the
// process-wide PreferOwnResolver flag. Only the mean access times order the servers;
// a record without timings, or one excluded from a choice, is chosen only when no
// measured record remains (a timed-out site records a little above FailureMs, so the
// values alone cannot say it). Every choice takes the first minimum, so of
// equal values the lowest index wins. Runs on the user-interface thread after the
// measuring worker has announced the end of its run.
//
//   const RunDecision d = DecideRunEnd(currentIsAutomatic);
//   // d.outcome, d.primary, d.alternate; the front end words the outcome
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/measurement.h"
#include "engine/probe_model.h"

namespace engine {

struct RecommendedPair {
    uint32_t primary = NoIndex;
    uint32_t alternate = NoIndex;
};

// Start-up sets this once, when the command line asks for the maker's resolvers.
void SetPreferOwnResolver(bool prefer);
bool PreferOwnResolver();

// AverageAccessTime of each record with timings, ExcludedMs for one without.
std::vector<float> RankingValues(const std::vector<ServerMeasurement>& records);
// The lowest index of the smallest value; NoIndex for an empty list.
uint32_t FirstMinimum(const std::vector<float>& values);

// Primary and alternate over the whole cache: the fastest record, then the fastest
// record of another address. With PreferOwnResolver, the faster of the maker's pair
// becomes primary (and the fastest server alternate) when it averages below
// PreferenceThresholdMs. A cache of one record gives (0, 0); an empty one (NoIndex,
// NoIndex).
RecommendedPair PickRecommendedPair();
// The same over records that are not the cache (the terminal's repeated rounds).
RecommendedPair PickRecommendedPair(const std::vector<ServerMeasurement>& records);
// The preference step alone: true and the pair when one of the maker's servers
// averages below the threshold; ordinaryPrimary becomes the alternate. The primary is
// the lowest record of that address that holds timings.
bool PickOwnResolver(uint32_t ordinaryPrimary, RecommendedPair* pair);

// The first other record with the same address (records before i first, then after);
// NoIndex when there is none or i is outside the cache.
uint32_t FindSameServer(uint32_t i);
// b is the record that FindSameServer(a) names; false when either is outside the cache.
bool IsSameServer(uint32_t a, uint32_t b);

// True when every record with timings averages FailureMs or more (a timed-out web
// request records a little above it); also when no record has timings.
bool AllSitesTimedOut();
bool AllSitesTimedOut(const std::vector<ServerMeasurement>& records);

// A copy of record i; false (out untouched) when i is outside the cache.
bool GetMeasurement(uint32_t i, ServerMeasurement* out);

// Rows 0 and 1 are the current primary and secondary servers; with automatic current
// servers their order carries no meaning, so (1, 0) counts too.
bool CurrentPairChosen(uint32_t primary, uint32_t alternate, bool currentIsAutomatic);
// The candidates' addresses at primary and alternate equal those of rows 0 and 1, in
// that order; false when an index is outside the list.
bool GivenPairIsCurrent(const std::vector<DnsCandidate>& candidates, uint32_t primary,
                        uint32_t alternate);

enum class RunOutcome {
    AllSitesTimedOut,  // no recommendation can be made; the current servers stay
    CurrentIsBest,     // the ranking chose the current servers; nothing to apply
    Recommend,         // the ranking chose another pair; offer to apply it
};

struct RunDecision {
    RunOutcome outcome = RunOutcome::AllSitesTimedOut;
    uint32_t primary = 0;
    uint32_t alternate = 1;
    // The pair came from PickRecommendedPair (the view remembers it as the
    // recommended pair); false for the all-timed-out outcome.
    bool ranked = false;
};

// The decision at the end of a measured run. Without the current pair in rows 0 and 1
// (currentPairMeasured false) no pair can be the current one, so a ranked pair is
// always a recommendation.
RunDecision DecideRunEnd(bool currentIsAutomatic, bool currentPairMeasured = true);

}  // namespace engine
