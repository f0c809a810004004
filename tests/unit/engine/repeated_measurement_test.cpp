// Rounds over several lab servers: their order, the checks before round 1, the
// uncached queries, the time-out and parallel servers.
#include "engine/repeated_measurement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "engine/sample_statistics.h"
#include "tests/unit/engine/measure_lab.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

class RepeatedMeasurementTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so the tests may use lab.dns and
    // site unchecked. The 3 given to the site is the delay that the floor of 3.0 ms on the access
    // time rests on.
    void SetUp() override {
        ASSERT_TRUE(lab.dns);
        ASSERT_TRUE(online::EnsureNetLibrary());
        site = lab.web.AddSite({lab::WebBehaviour::Answer, 3, 200, "", ""});
        for (int i = 0; i < TestSiteCount; ++i) lab.Resolve(i, site);
    }
    // Another lab server on the program's DNS port, every site resolved to the same site.
    std::unique_ptr<lab::DnsLabServer> Another(int dnsDelayMs = 0) {
        // Sharing the first lab server's port lets both be named by address alone. The delay
        // applies to name queries and not to the web site behind them.
        auto dns = lab::DnsLabServer::Start(lab::RandomLoopbackAddress(), lab.dns->Port());
        // Callers must check for null before they use the result, and must hold the pointer until
        // MeasureServers returns, because the lab server lives only as long as it does.
        if (!dns) return nullptr;
        for (int i = 0; i < TestSiteCount; ++i) {
            auto script = lab::DnsScript::A({platform::FormatDottedQuad(site)});
            script.delay = std::chrono::milliseconds(dnsDelayMs);
            dns->Script(MeasureLab::Host(i), script);
        }
        return dns;
    }
    MeasureLab lab;
    uint32_t site = 0;
};

// The server that goes first moves on by one each round: with two servers, rounds 0, 1 and 2 start
// with servers 0, 1 and 0. The callback records the pair at site 0 only, so six entries describe
// the whole run. The expected order is exact only while servers are measured one after another, so
// the plan keeps its default number of jobs.
TEST_F(RepeatedMeasurementTest, RoundsInterleaveAndEachStartsWithAnotherServer) {
    auto second = Another();
    ASSERT_TRUE(second);
    std::vector<std::pair<size_t, size_t>> order;  // (server, round) at each server's first site
    MeasurementPlan plan;
    plan.rounds = 3;
    const auto servers = MeasureServers({lab.Server(), second->Address()}, TestSites(), plan,
                                        [&](size_t server, size_t round, size_t s) {
                                            if (s == 0) order.emplace_back(server, round);
                                        });
    EXPECT_EQ(order, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}, {1, 2}}));
    ASSERT_EQ(servers.size(), 2u);
    for (const ServerSamples& s : servers) {
        EXPECT_EQ(s.Rounds(), 3u);
        EXPECT_EQ(s.unknownNames, UnknownNames::Refused);  // the lab's name error
        const SampleStatistics access = SummarizeServer(s, SampleKind::Access);
        // Six sites in three rounds give 18 samples for each server.
        EXPECT_EQ(access.samples, 18u);
        EXPECT_EQ(access.failures, 0u);
        EXPECT_GE(access.minMs, 3.0);
    }
    // Every site three times, and the one name that cannot exist.
    for (int i = 0; i < TestSiteCount; ++i) EXPECT_EQ(lab.Queries(i), 3) << i;
    // The check for an unknown name is made once per server and not once per round, so 18 site
    // queries become 19.
    EXPECT_EQ(lab.dns->TotalQueries(), 3 * TestSiteCount + 1);
    // Both servers resolve to the same site, so its counter adds up the requests of both: 2 * 3 *
    // 6 = 36.
    EXPECT_EQ(lab.web.RequestCount(site), 2 * 3 * TestSiteCount);
}

// The result still has one entry per given address, so positions match the input, but the queries
// are sent once. Measuring both entries separately would double the counts below, from 3 to 6 per
// site.
TEST_F(RepeatedMeasurementTest, AnAddressGivenTwiceIsMeasuredOnce) {
    MeasurementPlan plan;
    plan.rounds = 2;
    plan.warmup = true;
    const auto servers = MeasureServers({lab.Server(), lab.Server()}, TestSites(), plan);
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].samples.size(), servers[1].samples.size());
    // Two rounds, one warm-up query per site, one check.
    for (int i = 0; i < TestSiteCount; ++i) EXPECT_EQ(lab.Queries(i), 3) << i;
    EXPECT_EQ(lab.dns->TotalQueries(), 3 * TestSiteCount + 1);
}

TEST_F(RepeatedMeasurementTest, UncachedQueriesAndTheUnknownNameCheck) {
    // Names nobody scripted take 20 ms and come back with an address: a server that
    // answers any name.
    auto any = lab::DnsScript::A({"192.0.2.80"});
    any.delay = 20ms;
    // The default script covers only names without a script of their own, so the real sites still
    // answer without this delay. That gap is what lets the 20 ms limits below tell the two kinds
    // of query apart.
    lab.dns->SetDefaultScript(any);
    MeasurementPlan plan;
    plan.uncached = true;
    const auto servers = MeasureServers({lab.Server()}, TestSites(), plan);
    ASSERT_EQ(servers.size(), 1u);
    // An address for a name that cannot exist marks the server as redirecting.
    EXPECT_TRUE(servers[0].Redirects());
    const SampleStatistics uncached = SummarizeServer(servers[0], SampleKind::Uncached);
    EXPECT_EQ(uncached.samples, 6u);
    EXPECT_EQ(uncached.failures, 0u);
    EXPECT_GE(uncached.minMs, 20.0);
    // The access time still follows the real names.
    EXPECT_LT(SummarizeServer(servers[0], SampleKind::Resolve).medianMs, 20.0);
    // Each site costs one real and one uncached query, and the check adds one: 2 * 6 + 1 = 13. The
    // web count that follows stays at 6, because uncached queries lead to no web request.
    EXPECT_EQ(lab.dns->TotalQueries(), 2 * TestSiteCount + 1);
    EXPECT_EQ(lab.web.RequestCount(site), TestSiteCount);
}

TEST_F(RepeatedMeasurementTest, ASilentServerFailsTwicePerRound) {
    auto silent = Another();
    ASSERT_TRUE(silent);
    silent->SetDefaultScript(lab::DnsScript::Silence());
    // Another() gave each site a script, which takes precedence over the default, so these have to
    // be silenced too.
    for (int i = 0; i < TestSiteCount; ++i) silent->Script(MeasureLab::Host(i), lab::DnsScript::Silence());
    MeasurementPlan plan;
    plan.rounds = 2;
    plan.timeoutMs = 150;
    const auto servers = MeasureServers({silent->Address()}, TestSites(), plan);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].unknownNames, UnknownNames::NotChecked);
    const SampleStatistics access = SummarizeServer(servers[0], SampleKind::Access);
    // Sites left out once the failure limit is reached still count as failed: 6 sites in 2 rounds
    // give 12, although far fewer queries were sent.
    EXPECT_EQ(access.failures, 12u);
    // Two failed queries per round, and no check for a server that never answered.
    EXPECT_EQ(silent->TotalQueries(), 2 * FailureLimit);
}

TEST_F(RepeatedMeasurementTest, ParallelServersEachKeepTheirOwnTimes) {
    std::vector<std::unique_ptr<lab::DnsLabServer>> others;
    std::vector<std::string> addresses = {lab.Server()};
    // Server k, counted from 1, answers after 10 * k ms, which the limits at the end rely on.
    // Server 0 has no delay and is left out of that loop.
    for (int delay : {10, 20, 30}) {
        others.push_back(Another(delay));
        ASSERT_TRUE(others.back());
        addresses.push_back(others.back()->Address());
    }
    std::mutex lock;
    std::vector<size_t> perServer(addresses.size(), 0);
    MeasurementPlan plan;
    plan.rounds = 2;
    plan.jobs = 4;
    const auto servers = MeasureServers(addresses, TestSites(), plan, [&](size_t server, size_t, size_t) {
        // With four jobs the callback can run on several threads at once, so the counters need the
        // lock.
        std::lock_guard<std::mutex> guard(lock);
        ++perServer[server];
    });
    ASSERT_EQ(servers.size(), 4u);
    EXPECT_EQ(perServer, (std::vector<size_t>(4, 2 * TestSiteCount)));
    for (size_t k = 1; k < servers.size(); ++k) {
        const SampleStatistics resolve = SummarizeServer(servers[k], SampleKind::Resolve);
        EXPECT_EQ(resolve.failures, 0u) << k;
        EXPECT_GE(resolve.minMs, 10.0 * static_cast<double>(k)) << k;
        // The upper limit stays below the next server's delay, so times credited to the wrong
        // server would show. For k = 1 the median must be under 19 ms, while server 2 needs at
        // least 20.
        EXPECT_LT(resolve.medianMs, 10.0 * static_cast<double>(k) + 9) << k;
    }
}

}  // namespace
}  // namespace engine
