/*
 * Runs MeasureServer against loopback DNS and web labs and checks both its result and the records
 * it leaves in the measurement cache. A site is timed in two steps, a DNS query to the server
 * under test and then a web request to the address it gave; the lab's counters show which steps
 * took place. The cache is process-wide and several tests check its exact size, so they need it
 * empty at their start.
 */
#include "engine/measurement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/unit/engine/measure_lab.h"

namespace engine {
namespace {

// The lab is a member, so each test gets fresh scripts and counters, built before SetUp runs. A
// fatal assertion in SetUp keeps the test body from running with a null dns.
class MeasureServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lab.dns);
        ASSERT_NE(lab.quickSite, 0u);
        ASSERT_TRUE(online::EnsureNetLibrary());
    }
    MeasureLab lab;
};

TEST_F(MeasureServerTest, RecordsResolveAndAccessTimeOfEverySite) {
    std::vector<uint32_t> sites;
    for (int i = 0; i < TestSiteCount; ++i) {
        // A separate address for each site lets its requests be counted alone. The 25 here and the
        // 15 ms DNS delay return below as lower bounds.
        sites.push_back(lab.web.AddSite({lab::WebBehaviour::Answer, 25, 200, "", ""}));
        lab.Resolve(i, sites[i], 15);
    }
    const float mean = MeasureServer(lab.Server());
    ASSERT_EQ(MeasurementCache().size(), 1u);
    // This reference points into the cache; another MeasureServer call would append a record and
    // could leave it dangling.
    const ServerMeasurement& m = MeasurementCache()[0];
    EXPECT_EQ(m.address, lab.Server());
    ASSERT_EQ(m.resolveMs.size(), 6u);
    ASSERT_EQ(m.accessMs.size(), 6u);
    for (int i = 0; i < TestSiteCount; ++i) {
        EXPECT_GE(m.resolveMs[i], 15.0f) << i;
        EXPECT_LT(m.resolveMs[i], 1000.0f) << i;
        EXPECT_GE(m.accessMs[i], 25.0f) << i;
        EXPECT_LT(m.accessMs[i], 1000.0f) << i;
        EXPECT_EQ(lab.Queries(i), 1) << i;
        const auto requests = lab.web.Requests(sites[i]);
        ASSERT_EQ(requests.size(), 1u) << i;
        EXPECT_EQ(requests[0].host, MeasureLab::Host(i));
    }
    EXPECT_EQ(mean, AverageAccessTime(m));
    EXPECT_GE(mean, 25.0f);
}

TEST_F(MeasureServerTest, SecondFailedQueryEndsTheServerEvenAfterSuccesses) {
    // Site 0 brings the failure count to 1, sites 1 and 2 succeed without resetting it, and site 3
    // makes it 2. Sites 4 and 5 are then filled with FailureMs unasked, so the lists still hold
    // six entries.
    lab.Fail(0);
    lab.Resolve(1, lab.quickSite);
    lab.Resolve(2, lab.quickSite);
    lab.Fail(3);
    lab.Resolve(4, lab.quickSite);
    lab.Resolve(5, lab.quickSite);
    MeasureServer(lab.Server());
    const ServerMeasurement& m = MeasurementCache().back();
    ASSERT_EQ(m.accessMs.size(), 6u);
    for (int i : {0, 3, 4, 5}) {
        EXPECT_EQ(m.resolveMs[i], FailureMs) << i;
        EXPECT_EQ(m.accessMs[i], FailureMs) << i;
    }
    for (int i : {1, 2}) EXPECT_LT(m.accessMs[i], 1000.0f) << i;
    for (int i : {0, 1, 2, 3}) EXPECT_EQ(lab.Queries(i), 1) << i;
    EXPECT_EQ(lab.Queries(4), 0);  // nothing is sent once the count reached two
    EXPECT_EQ(lab.Queries(5), 0);
    EXPECT_EQ(lab.web.RequestCount(lab.quickSite), 2);
}

TEST_F(MeasureServerTest, RefusedConnectionIsAShortAccessTimeNotAFailure) {
    const uint32_t closed = lab.web.RefusingAddress();
    for (int i = 0; i < TestSiteCount; ++i) lab.Resolve(i, closed);
    // Each query succeeds and each connection is refused. The time up to the refusal is what gets
    // recorded, so the mean stays far below FailureMs.
    const float mean = MeasureServer(lab.Server());
    const ServerMeasurement& m = MeasurementCache().back();
    for (int i = 0; i < TestSiteCount; ++i) {
        EXPECT_EQ(lab.Queries(i), 1) << i;  // web outcomes never move the failure count
        EXPECT_LT(m.resolveMs[i], 1000.0f) << i;
        EXPECT_LT(m.accessMs[i], 1000.0f) << i;
    }
    EXPECT_LT(mean, 1000.0f);
}

TEST_F(MeasureServerTest, SameAddressIsAnsweredFromTheCacheWithoutTraffic) {
    for (int i = 0; i < TestSiteCount; ++i) lab.Resolve(i, lab.quickSite, 5);
    const float first = MeasureServer(lab.Server());
    const int queries = lab.dns->TotalQueries();
    const int requests = lab.web.TotalRequests();
    // The second call copies the first record's timings into a new one, so the means are exactly
    // equal, and lookup by address still gives the earlier index.
    const float second = MeasureServer(lab.Server());
    EXPECT_EQ(second, first);
    EXPECT_EQ(lab.dns->TotalQueries(), queries);
    EXPECT_EQ(lab.web.TotalRequests(), requests);
    ASSERT_EQ(MeasurementCache().size(), 2u);  // one record per request
    EXPECT_EQ(MeasurementCache()[1].address, MeasurementCache()[0].address);
    EXPECT_EQ(MeasurementCache()[1].resolveMs, MeasurementCache()[0].resolveMs);
    EXPECT_EQ(MeasurementCache()[1].accessMs, MeasurementCache()[0].accessMs);
    EXPECT_EQ(FindMeasurement(lab.Server()), 0u);
}

TEST_F(MeasureServerTest, ObserverHearsOfEachSiteBeforeItsQuery) {
    for (int i = 0; i < TestSiteCount; ++i) lab.Resolve(i, lab.quickSite);
    std::vector<size_t> heard;
    std::vector<int> queriesBefore;
    const auto observer = [&](size_t site, size_t count) {
        EXPECT_EQ(count, static_cast<size_t>(TestSiteCount));
        heard.push_back(site);
        // Counting inside the callback proves the order: a call made after the query would store 1
        // instead of 0.
        queriesBefore.push_back(lab.Queries(static_cast<int>(site)));
    };
    MeasureServer(lab.Server(), observer);
    EXPECT_EQ(heard, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(queriesBefore, std::vector<int>(TestSiteCount, 0));
    // Answered from the cache: no site is measured, nothing is told.
    heard.clear();
    MeasureServer(lab.Server(), observer);
    EXPECT_TRUE(heard.empty());
}

TEST_F(MeasureServerTest, AddressFirstMetAsSkippedRowIsMeasuredWhenAsked) {
    for (int i = 0; i < TestSiteCount; ++i) lab.Resolve(i, lab.quickSite);
    AddMeasurement(lab.Server());  // a skipped row: a record without timings
    // FindMeasurement goes by address alone and keeps returning record 0, which has no timings.
    // MeasureServer has to pass over it: this call measures into record 1, and the next copies
    // record 1 into record 2 without a query.
    const float mean = MeasureServer(lab.Server());
    ASSERT_EQ(MeasurementCache().size(), 2u);
    EXPECT_FALSE(MeasurementCache()[0].HasTimings());  // left as it was
    EXPECT_EQ(MeasurementCache()[1].accessMs.size(), 6u);
    EXPECT_EQ(lab.dns->TotalQueries(), 6);
    EXPECT_EQ(mean, AverageAccessTime(MeasurementCache()[1]));
    // From then on the measured record answers.
    EXPECT_EQ(MeasureServer(lab.Server()), mean);
    EXPECT_EQ(lab.dns->TotalQueries(), 6);
    ASSERT_EQ(MeasurementCache().size(), 3u);
    EXPECT_EQ(MeasurementCache()[2].accessMs, MeasurementCache()[1].accessMs);
    EXPECT_EQ(FindMeasurement(lab.Server()), 0u);
}

// The fixture cannot be used, because its SetUp requires EnsureNetLibrary to succeed and here a
// non-zero init result makes it fail. DNS still works, so resolve times are real while six access
// times of FailureMs average to exactly FailureMs.
TEST(MeasureServer, WebRequestThatCannotBeMadeRecordsTheFailureValue) {
    online::SetGlobalInitForTesting([](long) { return 2; });
    ASSERT_FALSE(online::EnsureNetLibrary());
    MeasureLab lab;
    ASSERT_TRUE(lab.dns);
    for (int i = 0; i < TestSiteCount; ++i) lab.Resolve(i, lab.quickSite);
    EXPECT_EQ(MeasureServer(lab.Server()), FailureMs);
    const ServerMeasurement& m = MeasurementCache().back();
    for (int i = 0; i < TestSiteCount; ++i) {
        EXPECT_EQ(lab.Queries(i), 1) << i;
        EXPECT_LT(m.resolveMs[i], 1000.0f) << i;
        EXPECT_EQ(m.accessMs[i], FailureMs) << i;
    }
    EXPECT_EQ(lab.web.TotalRequests(), 0);
}

TEST(MeasurementCacheOperations, AppendAndFind) {
    EXPECT_EQ(FindMeasurement("8.8.8.8"), NoIndex);
    AppendSiteTiming(1.0f, 2.0f);  // no record to write to
    AppendMeasurementCopy(0);
    EXPECT_TRUE(MeasurementCache().empty());

    AddMeasurement("8.8.8.8");
    AppendSiteTiming(10.0f, 20.0f);
    // Addresses are matched as text, so the zero-padded form is a different server and a trailing
    // space finds nothing.
    AddMeasurement("008.008.008.008");
    AppendSiteTiming(11.0f, 21.0f);
    AppendSiteTiming(12.0f, 22.0f);
    EXPECT_EQ(FindMeasurement("8.8.8.8"), 0u);
    EXPECT_EQ(FindMeasurement("008.008.008.008"), 1u);
    EXPECT_EQ(FindMeasurement("8.8.8.8 "), NoIndex);
    EXPECT_EQ(MeasurementCache()[0].accessMs, std::vector<float>{20.0f});
    EXPECT_EQ(MeasurementCache()[1].resolveMs, (std::vector<float>{11.0f, 12.0f}));

    // The last record copied while the cache is full to capacity: it must grow first.
    MeasurementCache().shrink_to_fit();
    // Growth moves the records, so a source reference taken before it would dangle while the copy
    // is made.
    AppendMeasurementCopy(1);
    AppendMeasurementCopy(7);  // outside: nothing
    ASSERT_EQ(MeasurementCache().size(), 3u);
    EXPECT_EQ(MeasurementCache()[2].address, "008.008.008.008");
    EXPECT_EQ(MeasurementCache()[2].accessMs, (std::vector<float>{21.0f, 22.0f}));
    AppendSiteTiming(13.0f, 23.0f);  // goes to the copy, the last record
    EXPECT_EQ(MeasurementCache()[1].accessMs.size(), 2u);
    EXPECT_EQ(MeasurementCache()[2].accessMs.size(), 3u);
}

// The time-out check uses the raw milliseconds, not the rounded text: 4999.9 shows as 5.00 seconds
// yet is no time-out, while 5000.0 is one. Below that, 1234.5 ms is 1.2345 s and shows as 1.23.
TEST(MeasurementNote, TimedOutOrSecondsAboveTheFloor) {
    struct Row {
        float meanMs;
        const wchar_t* note;
    };
    const Row rows[] = {
        {5000.0f, L"超时"},       {0.0f, L"0.01秒"},     {9.99f, L"0.01秒"},
        {10.0f, L"0.01秒"},       {14.9f, L"0.01秒"},    {1234.5f, L"1.23秒"},
        {4999.9f, L"5.00秒"},     {5000.5f, L"超时"},    {5003.8f, L"超时"},  // web time-outs
        {std::nanf(""), L"0.01秒"},  // no number at all shows the floor
    };
    for (const auto& row : rows) EXPECT_EQ(MeasurementNote(row.meanMs), row.note) << row.meanMs;
}

}  // namespace
}  // namespace engine
