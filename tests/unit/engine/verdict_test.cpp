// The terminal's statistics, its paired test and its verdict, over samples made here.
#include "engine/verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/paired_test.h"
#include "engine/sample_statistics.h"

namespace engine {
namespace {

constexpr size_t kSites = 6;

// rounds x kSites samples whose access time is accessMs(i) (-1: a time-out, -3: a
// refusal after half a millisecond).
ServerSamples Server(const std::string& address, size_t rounds, const std::function<double(size_t)>& accessMs,
                     UnknownNames unknown = UnknownNames::Refused) {
    ServerSamples s;
    s.address = address;
    s.siteCount = kSites;
    s.unknownNames = unknown;
    for (size_t i = 0; i < rounds * kSites; ++i) {
        SiteSample sample;
        sample.queried = sample.resolved = true;
        sample.resolveMs = 10;
        const double ms = accessMs(i);
        sample.access = ms == -3 ? online::WebOutcome::Failed
                        : ms < 0 ? online::WebOutcome::TimedOut
                                 : online::WebOutcome::Answered;
        sample.accessMs = ms == -3 ? 0.5f : ms < 0 ? 5000.5f : static_cast<float>(ms);
        s.samples.push_back(sample);
    }
    return s;
}

// A spread that differs from sample to sample and server to server but is no noise.
std::function<double(size_t)> Around(double ms, double seed = 0) {
    return [=](size_t i) { return ms * (1 + 0.06 * std::sin(1.7 * static_cast<double>(i) + seed)); };
}

TEST(SampleStatistics, QuantilesInterpolateAndFailuresOnlyCount) {
    EXPECT_DOUBLE_EQ(Quantile({4, 1, 3, 2}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(Quantile({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.9), 9.1);
    EXPECT_DOUBLE_EQ(Quantile({7}, 0.9), 7);
    EXPECT_DOUBLE_EQ(Quantile({}, 0.5), 0);
    const SampleStatistics s = Summarize({10.25, 12.5, 11.0, 30.125}, 1);
    EXPECT_EQ(s.samples, 5u);
    EXPECT_EQ(s.succeeded, 4u);
    EXPECT_DOUBLE_EQ(s.failureRate, 0.2);
    EXPECT_DOUBLE_EQ(s.medianMs, 11.75);
    EXPECT_DOUBLE_EQ(s.minMs, 10.25);
    EXPECT_NEAR(s.p90Ms, 12.5 + 0.7 * (30.125 - 12.5), 1e-12);
    EXPECT_NEAR(s.stddevMs, 9.48374, 1e-5);
    const SampleStatistics none = Summarize({}, 3);
    EXPECT_EQ(none.succeeded, 0u);
    EXPECT_DOUBLE_EQ(none.failureRate, 1.0);
}

TEST(SampleStatistics, KindsOfASample) {
    ServerSamples s = Server("a", 2, [](size_t i) { return i == 3 ? -1.0 : 20.0 + static_cast<double>(i); });
    s.samples[1].resolved = false;  // its query failed: neither time counts
    s.samples[1].access = online::WebOutcome::NotMade;
    s.samples[4].queried = false;  // left out after the failure limit
    s.samples[4].resolved = false;
    s.samples[4].access = online::WebOutcome::NotMade;
    const SampleStatistics access = SummarizeServer(s, SampleKind::Access);
    EXPECT_EQ(access.samples, 12u);
    EXPECT_EQ(access.failures, 3u);
    const SampleStatistics resolve = SummarizeServer(s, SampleKind::Resolve);
    EXPECT_EQ(resolve.failures, 2u);
    // Site 1 over the two rounds: samples 1 and 7.
    const SampleStatistics site = SummarizeSite(s, 1, SampleKind::Access);
    EXPECT_EQ(site.samples, 2u);
    EXPECT_EQ(site.failures, 1u);
    EXPECT_DOUBLE_EQ(site.medianMs, 27.0);
    EXPECT_EQ(SummarizeServer(s, SampleKind::Uncached).samples, 0u);  // not asked for
}

// W+ over every sign pattern, for checking the exact computation with ties.
double BruteForceP(const std::vector<double>& d) {
    std::vector<double> a;
    for (double x : d) a.push_back(std::fabs(x));
    std::vector<double> rank(d.size());
    for (size_t i = 0; i < d.size(); ++i) {
        double below = 0, equal = 0;
        for (double y : a) {
            below += y < a[i];
            equal += y == a[i];
        }
        rank[i] = below + (equal + 1) / 2;
    }
    double w = 0;
    for (size_t i = 0; i < d.size(); ++i) w += d[i] > 0 ? rank[i] : 0;
    size_t atLeast = 0;
    const size_t patterns = size_t{1} << d.size();
    for (size_t m = 0; m < patterns; ++m) {
        double s = 0;
        for (size_t i = 0; i < d.size(); ++i) s += (m >> i & 1) ? rank[i] : 0;
        atLeast += s >= w - 1e-9;
    }
    return static_cast<double>(atLeast) / static_cast<double>(patterns);
}

TEST(WilcoxonSignedRank, ExactWithTiesAndTheMargin) {
    // Five pairs all faster: only one pattern of 32 is as extreme.
    PairedTest t = WilcoxonSignedRank({20, 21, 22, 23, 24}, {10, 10, 10, 10, 10}, 0);
    EXPECT_TRUE(t.exact);
    EXPECT_EQ(t.pairs, 5u);
    EXPECT_DOUBLE_EQ(t.wPlus, 15);
    EXPECT_DOUBLE_EQ(t.pValue, 1.0 / 32);
    // The same gain of 10 to 14 ms does not beat a margin of 12 ms.
    EXPECT_GT(WilcoxonSignedRank({20, 21, 22, 23, 24}, {10, 10, 10, 10, 10}, 12).pValue, 0.3);

    const std::vector<std::vector<double>> cases = {
        {3, -1, 2, 2, -2, 5, 1, 1},     // ties, both signs
        {0.5, 0.5, 0.5, -0.5, 0.25},    // one big tie
        {-4, -3, -2, 1, 6, 7, 7, -7, 9, 10, 11, -12},
    };
    for (const auto& d : cases) {
        std::vector<double> zero(d.size(), 0);
        const PairedTest w = WilcoxonSignedRank(d, zero, 0);
        EXPECT_NEAR(w.pValue, BruteForceP(d), 1e-12) << d.size();
    }
    // Zero differences are dropped; nothing left means no evidence at all.
    EXPECT_EQ(WilcoxonSignedRank({5, 5, 6}, {5, 5, 5}, 0).pairs, 1u);
    EXPECT_DOUBLE_EQ(WilcoxonSignedRank({5, 5}, {5, 5}, 0).pValue, 1.0);
}

TEST(WilcoxonSignedRank, NormalApproximationBeyondTheExactLimit) {
    std::vector<double> slower, faster;
    for (size_t i = 0; i < ExactPairLimit + 100; ++i) {
        slower.push_back(50 + std::sin(static_cast<double>(i)) * 10);
        faster.push_back(50 + std::sin(static_cast<double>(i) + 2) * 10);
    }
    const PairedTest even = WilcoxonSignedRank(slower, faster, 0);
    EXPECT_FALSE(even.exact);
    EXPECT_GT(even.pValue, 0.05);
    for (double& f : faster) f -= 3;
    EXPECT_LT(WilcoxonSignedRank(slower, faster, 0).pValue, 1e-6);
}

// The median of every (d_i + d_j) / 2, i <= j, made one by one.
double BruteForceHodgesLehmann(const std::vector<double>& d) {
    std::vector<double> w;
    for (size_t i = 0; i < d.size(); ++i) {
        for (size_t j = i; j < d.size(); ++j) w.push_back((d[i] + d[j]) / 2);
    }
    return Quantile(w, 0.5);
}

TEST(HodgesLehmann, TheMedianOfTheWalshAverages) {
    EXPECT_DOUBLE_EQ(HodgesLehmann({}), 0);
    EXPECT_DOUBLE_EQ(HodgesLehmann({7}), 7);
    EXPECT_DOUBLE_EQ(HodgesLehmann({1, 3}), 2);           // 1, 2, 3
    EXPECT_DOUBLE_EQ(HodgesLehmann({0, 0, 0, 9}), 0);      // a third of the pairs may be wild
    EXPECT_DOUBLE_EQ(HodgesLehmann({4, 4, 4, 4, 4}), 4);
    std::vector<std::vector<double>> cases = {
        {3, -1, 2, 2, -2, 5, 1, 1},
        {-0.25, 0.25, -0.25, 0.25},  // the answer exactly between two tied halves
        {5000, 1, 2, 3, 4, 5000, 6},
        {1e-300, -1e-300, 2e-300, 0, 0},
    };
    // Long ones: more averages than values between the bounds, ties, both signs.
    std::vector<double> spread, tied;
    for (size_t i = 0; i < 1500; ++i) {
        spread.push_back(std::sin(static_cast<double>(i) * 1.3) * 40 + static_cast<double>(i % 7));
        tied.push_back(static_cast<double>(i % 5) - 2);
    }
    cases.push_back(spread);
    cases.push_back(tied);
    for (const auto& d : cases) {
        EXPECT_DOUBLE_EQ(HodgesLehmann(d), BruteForceHodgesLehmann(d)) << d.size() << " values from " << d[0];
    }
}

struct VerdictCase {
    const char* name;
    size_t rounds;
    std::vector<ServerSamples> rows;  // rows 0 and 1 are the current pair when currentRows is 2
    size_t currentRows;
    VerdictOutcome outcome;
    uint32_t primary;
    uint32_t alternate;
    bool tested;
};

ServerSamples NotMeasured(const std::string& address) {
    ServerSamples s;
    s.address = address;
    return s;
}

TEST(Verdict, Cases) {
    const auto fails = [](double ms, size_t every) {
        return [=](size_t i) { return i % every == 0 ? -1.0 : ms; };
    };
    const VerdictCase cases[] = {
        {"one pass: the lowest mean, the next as alternate", 1,
         {Server("c1", 1, Around(40)), NotMeasured(""), Server("b1", 1, Around(20)), Server("b2", 1, Around(30))},
         2, VerdictOutcome::Recommend, 2, 3, false},
        {"one pass: a redirecting server is passed over", 1,
         {Server("c1", 1, Around(40)), NotMeasured(""), Server("b1", 1, Around(5), UnknownNames::Redirected),
          Server("b2", 1, Around(30))},
         2, VerdictOutcome::Recommend, 3, 0, false},
        {"one pass: one measured server has no alternate", 1,
         {NotMeasured(""), NotMeasured(""), Server("b1", 1, Around(20))}, 2, VerdictOutcome::Recommend, 2, NoIndex,
         false},
        {"one pass: a server whose sites all refuse is passed over", 1,
         {Server("c1", 1, Around(40)), Server("c2", 1, Around(50)), Server("b1", 1, [](size_t) { return -3.0; })},
         2, VerdictOutcome::CurrentIsBest, 0, 1, false},
        {"one pass: every answering server redirects", 1,
         {Server("b1", 1, Around(20), UnknownNames::Redirected)}, 0, VerdictOutcome::NoCandidate, NoIndex, NoIndex,
         false},
        {"guarded: clearly faster", 5,
         {Server("c1", 5, Around(40)), Server("c2", 5, Around(45, 1)), Server("b1", 5, Around(20, 2))}, 2,
         VerdictOutcome::Recommend, 2, 0, true},
        {"guarded: as fast as the current primary", 5,
         {Server("c1", 5, Around(40)), Server("c2", 5, Around(45, 1)), Server("b1", 5, Around(39.5, 2))}, 2,
         VerdictOutcome::CurrentIsBest, 0, 1, true},
        {"guarded: faster, but by less than the margin", 5,
         {Server("c1", 5, Around(40)), Server("c2", 5, Around(45, 1)), Server("b1", 5, Around(37, 0.5))}, 2,
         VerdictOutcome::CurrentIsBest, 0, 1, true},
        // The margin is held against the estimate of the gain; confidence in the margin
        // itself would need many more rounds.
        {"guarded: faster with confidence, by a little more than the margin", 5,
         {Server("c1", 5, Around(40)), Server("c2", 5, Around(45, 1)), Server("b1", 5, Around(34, 0.5))}, 2,
         VerdictOutcome::Recommend, 2, 0, true},
        {"guarded: the fastest fails too often", 5,
         {Server("c1", 5, Around(40)), Server("c2", 5, Around(45, 1)), Server("b1", 5, fails(10, 5))}, 2,
         VerdictOutcome::CurrentIsBest, 0, 1, false},
        {"guarded: the current primary redirects", 3,
         {Server("c1", 3, Around(20), UnknownNames::Redirected), NotMeasured(""), Server("b1", 3, Around(30))}, 2,
         VerdictOutcome::Recommend, 2, NoIndex, false},
        {"guarded: no current servers to keep", 3, {Server("b1", 3, Around(30)), Server("b2", 3, Around(20))}, 0,
         VerdictOutcome::Recommend, 1, 0, false},
        {"guarded: the same address twice is no alternate", 3,
         {Server("b1", 3, Around(30)), Server("b1", 3, Around(30))}, 0, VerdictOutcome::Recommend, 0, NoIndex,
         false},
        {"guarded: nothing answered", 3, {Server("b1", 3, [](size_t) { return -1.0; })}, 0,
         VerdictOutcome::AllSitesTimedOut, NoIndex, NoIndex, false},
    };
    for (const VerdictCase& c : cases) {
        VerdictInput input;
        input.rows = c.rows;
        input.currentRows = c.currentRows;
        input.rounds = c.rounds;
        const Verdict v = DecideVerdict(input);
        EXPECT_EQ(v.outcome, c.outcome) << c.name << ": " << v.reason;
        EXPECT_EQ(v.primary, c.primary) << c.name;
        EXPECT_EQ(v.alternate, c.alternate) << c.name;
        EXPECT_EQ(v.guard.done, c.tested) << c.name;
        EXPECT_EQ(v.guarded, c.rounds >= GuardedMinRounds) << c.name;
        EXPECT_FALSE(v.reason.empty()) << c.name;
        ASSERT_EQ(v.order.size(), c.rows.size()) << c.name;
    }
}

TEST(Verdict, TheTestItReports) {
    VerdictInput input;
    input.rows = {Server("c1", 5, Around(40)), NotMeasured(""), Server("b1", 5, Around(20, 2))};
    input.currentRows = 2;
    input.rounds = 5;
    const Verdict v = DecideVerdict(input);
    ASSERT_TRUE(v.guard.done);
    EXPECT_EQ(v.guard.candidate, 2u);
    EXPECT_EQ(v.guard.against, 0u);
    EXPECT_EQ(v.guard.test.pairs, 30u);
    EXPECT_LT(v.guard.test.pValue, 1e-6);
    EXPECT_NEAR(v.guard.gainMs, 20, 2);
    EXPECT_NE(v.reason.find("p = "), std::string::npos) << v.reason;
    EXPECT_NE(v.reason.find("with confidence and by the margin"), std::string::npos) << v.reason;
    // The reference is the row of the lowest median; it ranks by its median, the others
    // by it times their ratio to it.
    EXPECT_EQ(v.reference, 2u);
    EXPECT_NEAR(v.rankingValues[2], SummarizeServer(input.rows[2], SampleKind::Access).medianMs, 1e-9);
    EXPECT_NEAR(v.rankingValues[0], 40, 3);
    EXPECT_FALSE(v.ranked[1]);
    EXPECT_EQ(v.order, (std::vector<uint32_t>{2, 0, 1}));
}

TEST(Verdict, TheReasonNamesWhatIsMissing) {
    const struct {
        double candidateMs, phase;
        const char* says;
    } cases[] = {
        {39.6, 2, "is not faster than the current primary with confidence"},
        {37, 0.5, "is faster than the current primary, but by less than the margin"},
    };
    for (const auto& c : cases) {
        VerdictInput input;
        input.rows = {Server("c1", 5, Around(40)), NotMeasured(""), Server("b1", 5, Around(c.candidateMs, c.phase))};
        input.currentRows = 2;
        input.rounds = 5;
        const Verdict v = DecideVerdict(input);
        EXPECT_EQ(v.outcome, VerdictOutcome::CurrentIsBest) << c.candidateMs;
        EXPECT_NE(v.reason.find(c.says), std::string::npos) << v.reason;
    }
}

// Sites that cost very different times: the pooled median of the samples lands between
// sites, where a server that is slower at one site can look slower overall.
TEST(Verdict, RanksOnThePairsOfTheSameSiteAndRound) {
    constexpr double kSiteMs[kSites] = {10, 20, 30, 40, 50, 60};
    const auto site = [&](size_t i) { return kSiteMs[i % kSites] * (1 + 0.02 * static_cast<double>(i / kSites)); };
    VerdictInput input;
    input.rounds = 3;
    input.rows = {
        Server("plain", 3, site),
        // 10 % quicker at five sites, half again as slow at the third, one sample timed out.
        Server("quicker", 3, [&](size_t i) { return i == 7 ? -1.0 : site(i) * (i % kSites == 2 ? 1.5 : 0.9); }),
        // Exactly twice as slow everywhere.
        Server("double", 3, [&](size_t i) { return site(i) * 2; }),
    };
    ASSERT_GT(SummarizeServer(input.rows[1], SampleKind::Access).medianMs,
              SummarizeServer(input.rows[0], SampleKind::Access).medianMs);
    const Verdict v = DecideVerdict(input);
    EXPECT_EQ(v.outcome, VerdictOutcome::Recommend) << v.reason;
    EXPECT_EQ(v.primary, 1u) << v.reason;
    EXPECT_EQ(v.alternate, 0u);
    EXPECT_EQ(v.reference, 0u);  // the lowest median
    EXPECT_EQ(v.order, (std::vector<uint32_t>{1, 0, 2}));
    const double referenceMedian = SummarizeServer(input.rows[0], SampleKind::Access).medianMs;
    EXPECT_NEAR(v.rankingValues[2], 2 * referenceMedian, 1e-9);
    EXPECT_NEAR(v.rankingValues[1], 0.9 * referenceMedian, 1e-4);  // times are kept as floats
}

}  // namespace
}  // namespace engine
