#include "engine/ranking.h"

#include <gtest/gtest.h>

#include "app/settings.h"

namespace engine {
namespace {

// One record per entry, in order: an address and the same access time on all six
// sites, or no timings at all (a skipped row).
struct Rec {
    std::string address;
    float ms;  // kSkipped: no timings
};
constexpr float kSkipped = -1.0f;

void Fill(const std::vector<Rec>& records) {
    for (const auto& r : records) {
        ServerMeasurement m{r.address, {}, {}};
        if (r.ms != kSkipped) {
            m.resolveMs.assign(TestSiteCount, 20.0f);
            m.accessMs.assign(TestSiteCount, r.ms);
        }
        MeasurementCache().push_back(m);
    }
}

void ExpectPair(uint32_t primary, uint32_t alternate) {
    const RecommendedPair pair = PickRecommendedPair();
    EXPECT_EQ(pair.primary, primary);
    EXPECT_EQ(pair.alternate, alternate);
}

const std::string& VokFirst() { return app::Settings().vokResolverFirst; }
const std::string& VokSecond() { return app::Settings().vokResolverSecond; }

// Rows as a run makes them: two current servers, then the built-in four.
std::vector<Rec> RunRows(Rec current0, Rec current1, float vok2, float vok1, float s114, float g) {
    return {current0,           current1,           {VokSecond(), vok2},
            {VokFirst(), vok1}, {"114.114.114.114", s114}, {"8.8.8.8", g}};
}

TEST(RankingValues, MeanOrExcludedValue) {
    ServerMeasurement partial{"1.1.1.1", {1.0f, 2.0f}, {12.9f, 30.5f}};
    const auto values = RankingValues({partial, {"2.2.2.2", {}, {}}});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], 21.0f);  // (12 + 30) / 2: truncated samples
    EXPECT_EQ(values[1], ExcludedMs);
}

TEST(FirstMinimum, LowestIndexOfEqualValues) {
    EXPECT_EQ(FirstMinimum({70, 50, 50, 90}), 1u);
    EXPECT_EQ(FirstMinimum({5001, 5001}), 0u);
    EXPECT_EQ(FirstMinimum({3}), 0u);
    EXPECT_EQ(FirstMinimum({}), NoIndex);
}

TEST(PickRecommendedPair, TieForPrimaryTakesTheLowestIndex) {
    Fill(RunRows({"10.0.0.1", 80}, {"10.0.0.2", 50}, 60, 50, 60, 90));
    ExpectPair(1, 3);  // 50 at rows 1 and 3
}

TEST(PickRecommendedPair, TieForAlternateTakesTheLowestIndex) {
    Fill(RunRows({"10.0.0.1", 80}, {"10.0.0.2", 40}, 60, 50, 50, 90));
    ExpectPair(1, 3);  // 50 at rows 3 and 4
}

TEST(PickRecommendedPair, CurrentServerEqualToBuiltinIsNotItsOwnAlternate) {
    Fill(RunRows({"114.114.114.114", 30}, {"10.0.0.2", 80}, 60, 70, 30, 90));
    ExpectPair(0, 2);  // record 4 is the same server as record 0
}

TEST(PickRecommendedPair, EveryRecordOfThePrimaryAddressIsExcluded) {
    Fill(RunRows({"8.8.8.8", 20}, {"8.8.8.8", 20}, 60, 70, 40, 20));
    ExpectPair(0, 4);  // not 1 or 5, which are 8.8.8.8 as well
}

TEST(PickRecommendedPair, SkippedRowIsNeverPrimaryWhileAnotherHasTimings) {
    Fill(RunRows({"10.0.0.1", kSkipped}, {"", kSkipped}, 5000, 5000, 5000, 4990));
    ExpectPair(5, 2);
}

// Web time-outs average a little above the failure value, above the value of a skipped
// or excluded record; neither may win over a measured record.
TEST(PickRecommendedPair, TimedOutRecordsRankBeforeSkippedAndExcludedOnes) {
    struct Case {
        const char* name;
        std::vector<Rec> rows;
        uint32_t primary, alternate;
    };
    const std::vector<Case> cases = {
        {"skipped rows, the rest timing out",
         RunRows({"10.0.0.1", kSkipped}, {"", kSkipped}, 5004, 5003, 5002, 5003), 4, 3},
        {"one fast server, the rest timing out",
         RunRows({"10.0.0.1", 5003}, {"10.0.0.2", 5003}, 5003, 5004, 40, 5002), 4, 5},
        {"the fast server twice, the rest timing out",
         RunRows({"8.8.8.8", 40}, {"", kSkipped}, 5003, 5004, 5002, 40), 0, 4},
    };
    for (const Case& c : cases) {
        MeasurementCache().clear();
        Fill(c.rows);
        const RecommendedPair pair = PickRecommendedPair();
        EXPECT_EQ(pair.primary, c.primary) << c.name;
        EXPECT_EQ(pair.alternate, c.alternate) << c.name;
    }
}

TEST(PickRecommendedPair, OneRecordIsPrimaryAndAlternate) {
    Fill({{"10.0.0.1", 40}});
    ExpectPair(0, 0);
}

TEST(PickRecommendedPair, EmptyCacheHasNoPair) { ExpectPair(NoIndex, NoIndex); }

TEST(PickRecommendedPair, PreferenceTakesOwnResolverBelowTheThreshold) {
    SetPreferOwnResolver(true);
    Fill(RunRows({"10.0.0.1", 300}, {"10.0.0.2", 500}, 3500, 2999, 200, 40));
    ExpectPair(3, 5);  // the maker's faster server, then the fastest server
}

TEST(PickRecommendedPair, PreferenceAtTheThresholdRanksAsUsual) {
    SetPreferOwnResolver(true);
    Fill(RunRows({"10.0.0.1", 300}, {"10.0.0.2", 500}, 3500, 3000, 200, 40));
    ExpectPair(5, 4);
}

TEST(PickRecommendedPair, PreferenceOffRanksAsUsual) {
    Fill(RunRows({"10.0.0.1", 300}, {"10.0.0.2", 500}, 3500, 2999, 200, 40));
    ExpectPair(5, 4);
}

TEST(PickRecommendedPair, PreferenceKeepsAnOwnServerThatIsBestAlready) {
    SetPreferOwnResolver(true);
    Fill(RunRows({"10.0.0.1", 300}, {"10.0.0.2", 500}, 90, 30, 200, 40));
    ExpectPair(3, 5);  // ordinary ranking: the other own server (90) is not preferred
}

TEST(PickRecommendedPair, PreferenceNamesTheLowestRecordOfTheOwnAddress) {
    SetPreferOwnResolver(true);
    // The current primary is the maker's first server: the preferred primary is row 0,
    // so the pair can come out as the current one.
    Fill(RunRows({VokFirst(), 2500}, {"10.0.0.2", 500}, 2800, 2500, 200, 40));
    ExpectPair(0, 5);
}

TEST(PickOwnResolver, NamesTheOwnRecordThatHoldsTimings) {
    // The current primary is the maker's first server but its row was skipped: the
    // preferred primary is the built-in row that was measured.
    Fill(RunRows({VokFirst(), kSkipped}, {"10.0.0.2", 500}, 2800, 2500, 200, 40));
    RecommendedPair pair;
    ASSERT_TRUE(PickOwnResolver(5, &pair));
    EXPECT_EQ(pair.primary, 3u);
    EXPECT_EQ(pair.alternate, 5u);
}

TEST(PickOwnResolver, NothingWithoutOwnServers) {
    Fill({{"10.0.0.1", 40}, {"8.8.8.8", 20}});
    RecommendedPair pair{7, 7};
    EXPECT_FALSE(PickOwnResolver(1, &pair));
    EXPECT_EQ(pair.primary, 7u);
}

TEST(SameServer, FindsOtherRecordsOfTheAddressEarlierFirst) {
    Fill({{"1.1.1.1", 10}, {"2.2.2.2", 10}, {"1.1.1.1", 10}, {"1.1.1.10", 10}, {"1.1.1.1", 10}});
    struct Row {
        uint32_t i, same;
    };
    for (const Row row : {Row{0, 2}, Row{2, 0}, Row{4, 0}, Row{1, NoIndex}, Row{3, NoIndex},
                          Row{5, NoIndex}}) {
        EXPECT_EQ(FindSameServer(row.i), row.same) << row.i;
    }
    struct Pair {
        uint32_t a, b;
        bool same;
    };
    for (const Pair p : {Pair{0, 2, true}, Pair{2, 0, true}, Pair{4, 0, true}, Pair{0, 4, false},
                         Pair{0, 0, false}, Pair{1, 3, false}, Pair{0, 5, false},
                         Pair{5, 0, false}}) {
        EXPECT_EQ(IsSameServer(p.a, p.b), p.same) << p.a << "," << p.b;
    }
}

TEST(AllSitesTimedOut, OnlyRecordsWithTimingsCount) {
    EXPECT_TRUE(AllSitesTimedOut());  // nothing measured
    Fill({{"10.0.0.1", kSkipped}, {"10.0.0.2", 5000}, {"8.8.8.8", 5000}});
    EXPECT_TRUE(AllSitesTimedOut());
    // One site answered in 4999.9 ms: (4999 + 5 * 5000) / 6 is below the failure value.
    MeasurementCache().push_back(
        {"9.9.9.9", std::vector<float>(6, 20.0f), {4999.9f, 5000, 5000, 5000, 5000, 5000}});
    EXPECT_FALSE(AllSitesTimedOut());
}

TEST(AllSitesTimedOut, TimeOutsAboveTheFailureValueAreTotalFailure) {
    // A web request that runs into its time-out records a little above the failure value.
    MeasurementCache().push_back(
        {"9.9.9.9", std::vector<float>(6, 20.0f), {5003.8f, 5001, 5000, 5000, 5002, 5000}});
    Fill({{"10.0.0.1", kSkipped}, {"8.8.8.8", 5004}});
    EXPECT_TRUE(AllSitesTimedOut());
}

TEST(GetMeasurement, CopiesInRangeRecords) {
    Fill({{"10.0.0.1", 40}});
    ServerMeasurement out{"untouched", {}, {}};
    EXPECT_FALSE(GetMeasurement(1, &out));
    EXPECT_EQ(out.address, "untouched");
    ASSERT_TRUE(GetMeasurement(0, &out));
    EXPECT_EQ(out.address, "10.0.0.1");
    EXPECT_EQ(out.accessMs, std::vector<float>(6, 40.0f));
    EXPECT_EQ(out.resolveMs, std::vector<float>(6, 20.0f));
}

TEST(CurrentPair, ChosenAndGiven) {
    struct Chosen {
        uint32_t primary, alternate;
        bool automatic, current;
    };
    for (const Chosen c : {Chosen{0, 1, false, true}, Chosen{0, 1, true, true},
                           Chosen{1, 0, false, false}, Chosen{1, 0, true, true},
                           Chosen{0, 2, true, false}, Chosen{0, 0, true, false}}) {
        EXPECT_EQ(CurrentPairChosen(c.primary, c.alternate, c.automatic), c.current)
            << c.primary << "," << c.alternate << " automatic " << c.automatic;
    }
    const std::vector<DnsCandidate> rows = {
        {"10.0.0.1", L"", L"", L""}, {"10.0.0.2", L"", L"", L""},
        {"8.8.8.8", L"", L"", L""},  {"10.0.0.1", L"", L"", L""}};
    struct Given {
        uint32_t primary, alternate;
        bool current;
    };
    for (const Given g : {Given{0, 1, true}, Given{3, 1, true}, Given{1, 0, false},
                          Given{0, 2, false}, Given{0, 9, false}, Given{NoIndex, 1, false}}) {
        EXPECT_EQ(GivenPairIsCurrent(rows, g.primary, g.alternate), g.current)
            << g.primary << "," << g.alternate;
    }
    EXPECT_FALSE(GivenPairIsCurrent({rows[0]}, 0, 0));
}

void ExpectDecision(const RunDecision& d, RunOutcome outcome, uint32_t primary,
                    uint32_t alternate) {
    EXPECT_EQ(d.outcome, outcome);
    EXPECT_EQ(d.primary, primary);
    EXPECT_EQ(d.alternate, alternate);
    EXPECT_EQ(d.ranked, outcome != RunOutcome::AllSitesTimedOut);
}

TEST(DecideRunEnd, AllSitesTimedOutKeepsTheCurrentServers) {
    Fill(RunRows({"10.0.0.1", 5000}, {"10.0.0.2", 5000}, 5000, 5000, 5000, 5000));
    ExpectDecision(DecideRunEnd(false), RunOutcome::AllSitesTimedOut, 0, 1);
}

TEST(DecideRunEnd, WebTimeOutsEverywhereAreAllSitesTimedOut) {
    Fill(RunRows({"10.0.0.1", kSkipped}, {"", kSkipped}, 5003, 5004, 5002, 5003));
    ExpectDecision(DecideRunEnd(false), RunOutcome::AllSitesTimedOut, 0, 1);
}

TEST(DecideRunEnd, SwappedCurrentPairIsBestOnlyWhenAutomatic) {
    Fill(RunRows({"10.0.0.1", 50}, {"10.0.0.2", 20}, 300, 300, 300, 300));
    ExpectDecision(DecideRunEnd(true), RunOutcome::CurrentIsBest, 1, 0);
    ExpectDecision(DecideRunEnd(false), RunOutcome::Recommend, 1, 0);
}

TEST(DecideRunEnd, CurrentPairInOrderIsBest) {
    Fill(RunRows({"10.0.0.1", 20}, {"10.0.0.2", 50}, 300, 300, 300, 300));
    ExpectDecision(DecideRunEnd(false), RunOutcome::CurrentIsBest, 0, 1);
    // Rows 0 and 1 that are not the current servers are just the fastest pair.
    ExpectDecision(DecideRunEnd(false, false), RunOutcome::Recommend, 0, 1);
}

TEST(DecideRunEnd, FasterBuiltinIsRecommended) {
    Fill(RunRows({"10.0.0.1", 500}, {"10.0.0.2", 400}, 300, 90, 300, 60));
    ExpectDecision(DecideRunEnd(false), RunOutcome::Recommend, 5, 3);
}

}  // namespace
}  // namespace engine
