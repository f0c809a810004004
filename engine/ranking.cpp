/*
 * Reduces each record to its mean access time, picks a primary and an alternate by repeated
 * minimum searches, and turns the pair into the outcome of a run. DecideRunEnd drives this: it
 * first rules out a run in which nothing answered, then asks PickRecommendedPair, then compares
 * the pair with rows 0 and 1. Results are indices into the record list, with NoIndex for none. The
 * overloads without a record list work on the shared cache, so the measuring worker must have
 * finished before they are called.
 */
#include "engine/ranking.h"

#include <atomic>

namespace engine {
namespace {

std::atomic<bool> g_preferOwnResolver{false};

uint32_t CacheSize() { return static_cast<uint32_t>(MeasurementCache().size()); }

// The first minimum over the measured records that are not excluded; a web time-out
// records a little above FailureMs, so a measured record can rank above ExcludedMs and
// must still win over a skipped or excluded one. Only when no such record remains does
// the first minimum of all values decide.
uint32_t FirstMeasuredMinimum(const std::vector<ServerMeasurement>& records,
                              const std::vector<float>& values,
                              const std::vector<bool>& excluded) {
    // NoIndex doubles as "nothing found yet", so the first eligible record is taken whatever its
    // value; starting from index 0 could let an excluded record win.
    uint32_t best = NoIndex;
    for (uint32_t i = 0; i < values.size(); ++i) {
        if (excluded[i] || !records[i].HasTimings()) continue;
        if (best == NoIndex || values[i] < values[best]) best = i;
    }
    return best != NoIndex ? best : FirstMinimum(values);
}

// The lowest index of address among the records with timings, else among all.
uint32_t FindMeasuredRecord(const std::vector<ServerMeasurement>& records, const std::string& address) {
    // Two passes, because an address can occur twice and its first record may have no timings;
    // that one must not hide a later measured one.
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (records[i].address == address && records[i].HasTimings()) return i;
    }
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (records[i].address == address) return i;
    }
    return NoIndex;
}

// Ranks copies of the ProviderVok records among themselves. On false the pair is left untouched,
// which lets PickRecommendedPair go on with its ordinary choice.
bool PickOwnResolver(const std::vector<ServerMeasurement>& records, uint32_t ordinaryPrimary,
                     RecommendedPair* pair) {
    std::vector<ServerMeasurement> own;
    for (const auto& record : records) {
        if (ProviderOf(record.address) == ProviderVok) own.push_back(record);
    }
    if (own.empty()) return false;
    const std::vector<float> values = RankingValues(own);
    const uint32_t m = FirstMeasuredMinimum(own, values, std::vector<bool>(own.size(), false));
    // FirstMeasuredMinimum falls back to a record without timings when none was measured, so m
    // alone does not prove a measurement.
    if (!own[m].HasTimings() || !(values[m] < PreferenceThresholdMs)) return false;
    // m counts within own, not within records, so the address is looked up again: with the only
    // such server at row 3, m is 0 and primary becomes 3.
    pair->primary = FindMeasuredRecord(records, own[m].address);
    pair->alternate = ordinaryPrimary;
    return true;
}

}  // namespace

void SetPreferOwnResolver(bool prefer) { g_preferOwnResolver.store(prefer); }
bool PreferOwnResolver() { return g_preferOwnResolver.load(); }

std::vector<float> RankingValues(const std::vector<ServerMeasurement>& records) {
    std::vector<float> values;
    values.reserve(records.size());
    for (const auto& record : records) {
        // Since samples are truncated, single samples of 20.9 and 20.1 both rank as 20, and the
        // lower index then wins.
        values.push_back(record.HasTimings() ? AverageAccessTime(record) : ExcludedMs);
    }
    return values;
}

uint32_t FirstMinimum(const std::vector<float>& values) {
    if (values.empty()) return NoIndex;
    uint32_t best = 0;
    for (uint32_t i = 1; i < values.size(); ++i) {
        if (values[i] < values[best]) best = i;
    }
    return best;
}

bool PickOwnResolver(uint32_t ordinaryPrimary, RecommendedPair* pair) {
    return PickOwnResolver(MeasurementCache(), ordinaryPrimary, pair);
}

RecommendedPair PickRecommendedPair() { return PickRecommendedPair(MeasurementCache()); }

RecommendedPair PickRecommendedPair(const std::vector<ServerMeasurement>& records) {
    std::vector<float> values = RankingValues(records);
    std::vector<bool> excluded(values.size(), false);
    RecommendedPair pair;
    pair.primary = FirstMeasuredMinimum(records, values, excluded);
    if (pair.primary == NoIndex) return pair;
    // The preference step is needed only when the ordinary winner belongs to another provider;
    // otherwise the usual search for an alternate follows.
    if (PreferOwnResolver() && ProviderOf(records[pair.primary].address) != ProviderVok &&
        PickOwnResolver(records, pair.primary, &pair)) {
        return pair;
    }
    // No record of the primary's address may be the alternate: a current server can
    // equal a built-in one, and both current servers can be that one too.
    const std::string& address = records[pair.primary].address;
    // For addresses A, B, A with values 20, 30, 25 the primary is 0. Without this loop the
    // alternate would be 2, the same server again; with it the alternate is 1.
    for (uint32_t i = 0; i < values.size(); ++i) {
        if (records[i].address == address) {
            // The value is raised as well as the flag set, because the fallback to FirstMinimum
            // sees values only. With one record that fallback returns 0, which gives the pair (0,
            // 0).
            values[i] = ExcludedMs;
            excluded[i] = true;
        }
    }
    pair.alternate = FirstMeasuredMinimum(records, values, excluded);
    return pair;
}

uint32_t FindSameServer(uint32_t i) {
    const auto& cache = MeasurementCache();
    if (i >= cache.size()) return NoIndex;
    for (uint32_t j = 0; j < cache.size(); ++j) {
        if (j != i && cache[j].address == cache[i].address) return j;
    }
    return NoIndex;
}

bool IsSameServer(uint32_t a, uint32_t b) {
    if (a >= CacheSize() || b >= CacheSize()) return false;
    const uint32_t r = FindSameServer(a);
    return r != NoIndex && r == b;
}

bool AllSitesTimedOut() { return AllSitesTimedOut(MeasurementCache()); }

bool AllSitesTimedOut(const std::vector<ServerMeasurement>& records) {
    for (const auto& record : records) {
        // The mean decides, not the single sites: five requests at 5200 and one at 100 average
        // 4350, so that server still counts as answering.
        if (record.HasTimings() && !IsFailureTime(AverageAccessTime(record))) return false;
    }
    return true;
}

bool GetMeasurement(uint32_t i, ServerMeasurement* out) {
    if (!out || i >= CacheSize()) return false;
    *out = MeasurementCache()[i];
    return true;
}

bool CurrentPairChosen(uint32_t primary, uint32_t alternate, bool currentIsAutomatic) {
    if (primary == 0 && alternate == 1) return true;
    return currentIsAutomatic && primary == 1 && alternate == 0;
}

bool GivenPairIsCurrent(const std::vector<DnsCandidate>& candidates, uint32_t primary,
                        uint32_t alternate) {
    if (candidates.size() < 2 || primary >= candidates.size() || alternate >= candidates.size()) {
        return false;
    }
    // Addresses are compared rather than indices, so for rows A, B, C, A the pair (3, 1) is the
    // current one too.
    return candidates[primary].address == candidates[0].address &&
           candidates[alternate].address == candidates[1].address;
}

RunDecision DecideRunEnd(bool currentIsAutomatic, bool currentPairMeasured) {
    RunDecision d;
    // This check must come before the ranking, which names a pair even when no record has timings.
    // It is also true for an empty cache, so past this point the pair holds real indices.
    if (AllSitesTimedOut()) {
        d.outcome = RunOutcome::AllSitesTimedOut;
        d.primary = 0;
        d.alternate = 1;
        return d;
    }
    const RecommendedPair pair = PickRecommendedPair();
    d.primary = pair.primary;
    d.alternate = pair.alternate;
    d.ranked = true;
    if (currentPairMeasured && CurrentPairChosen(pair.primary, pair.alternate, currentIsAutomatic)) {
        d.outcome = RunOutcome::CurrentIsBest;
    } else {
        d.outcome = RunOutcome::Recommend;
    }
    return d;
}

}  // namespace engine
