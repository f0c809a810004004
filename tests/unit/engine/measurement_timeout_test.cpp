// Measurements that wait out DNS or web time-outs: kept apart so the others stay fast.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/measurement.h"
#include "tests/unit/engine/measure_lab.h"

namespace engine {
namespace {

TEST(MeasureServerTimeout, DeadServerCostsTwoQueryTimeOutsAndNothingMore) {
    MeasureLab lab;
    ASSERT_TRUE(lab.dns);
    ASSERT_TRUE(online::EnsureNetLibrary());
    lab.dns->SetDefaultScript(lab::DnsScript::Silence());
    const auto start = std::chrono::steady_clock::now();
    const float mean = MeasureServer(lab.Server());
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_EQ(mean, FailureMs);  // exactly: how a server that failed everywhere shows
    EXPECT_EQ(MeasurementNote(mean), L"超时");
    EXPECT_GE(waited.count(), 2 * 5000);
    EXPECT_LT(waited.count(), 2 * 5000 + 3000);
    EXPECT_EQ(lab.Queries(0), 1);
    EXPECT_EQ(lab.Queries(1), 1);
    for (int i = 2; i < TestSiteCount; ++i) EXPECT_EQ(lab.Queries(i), 0) << i;
    EXPECT_EQ(lab.web.TotalRequests(), 0);
    const ServerMeasurement& m = MeasurementCache().back();
    EXPECT_EQ(m.resolveMs, std::vector<float>(6, FailureMs));
    EXPECT_EQ(m.accessMs, std::vector<float>(6, FailureMs));
}

TEST(MeasureServerTimeout, SilentSiteCostsALittleMoreThanTheWebTimeOut) {
    MeasureLab lab;
    ASSERT_TRUE(lab.dns);
    ASSERT_TRUE(online::EnsureNetLibrary());
    const uint32_t silent = lab.web.AddSite({lab::WebBehaviour::Hang, 0, 200, "", ""});
    for (int i = 0; i < TestSiteCount; ++i) lab.Resolve(i, i == 2 ? silent : lab.quickSite);
    const float mean = MeasureServer(lab.Server());
    const ServerMeasurement& m = MeasurementCache().back();
    EXPECT_GE(m.accessMs[2], 4990.0f);  // libcurl's timer may fire a hair early
    EXPECT_LT(m.accessMs[2], 5500.0f);
    EXPECT_LT(m.resolveMs[2], 1000.0f);  // the query itself succeeded
    for (int i = 0; i < TestSiteCount; ++i) EXPECT_EQ(lab.Queries(i), 1) << i;
    EXPECT_GE(mean, 4990.0f / 6);  // truncated: sub-millisecond sites count 0
    EXPECT_LT(mean, 1500.0f);
}

}  // namespace
}  // namespace engine
