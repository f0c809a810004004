/*
 * Checks the provider lookup, the fixed server and site tables, the private address ranges and the
 * averaging of timings. Provider lookup and tables follow the current settings, so values put in
 * with ReplaceSettings show in the calls after it. The averages work on a single
 * ServerMeasurement, while the last test needs the shared cache to be empty when it starts.
 */
#include "engine/probe_model.h"

#include <gtest/gtest.h>

#include "app/settings.h"

namespace engine {
namespace {

TEST(ProviderOf, ExactTextMatchOnly) {
    const auto& s = app::Settings();
    struct Row {
        std::string address;
        ProviderKind kind;
        std::wstring label, shortLabel;
    };
    // The near misses, such as a leading space or zero padding, prove that the text is compared as
    // it stands and not parsed as an address.
    const Row rows[] = {
        {s.vokResolverFirst, ProviderVok, L"Vok安全DNS", L"Vok"},
        {s.vokResolverSecond, ProviderVok, L"Vok安全DNS", L"Vok"},
        {"114.114.114.114", Provider114, L"114DNS", L"114"},
        {"8.8.8.8", ProviderGoogle, L"谷歌DNS", L"谷歌"},
        {"114.114.115.115", ProviderNone, L"", L""},
        {"8.8.4.4", ProviderNone, L"", L""},
        {" 8.8.8.8", ProviderNone, L"", L""},
        {"008.008.008.008", ProviderNone, L"", L""},
        {"", ProviderNone, L"", L""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ProviderOf(row.address), row.kind) << row.address;
        EXPECT_EQ(ProviderLabel(row.address), row.label) << row.address;
        EXPECT_EQ(ProviderShortLabel(row.address), row.shortLabel) << row.address;
    }
}

TEST(FixedTables, OrderAndSettings) {
    auto s = app::Settings();
    s.vokResolverFirst = "10.0.0.1";
    s.vokResolverSecond = "10.0.0.2";
    s.testSiteHosts[4] = "search.example";
    app::ReplaceSettings(s);
    // The second resolver comes before the first. Order matters here because ranking settles ties
    // by the lowest index.
    EXPECT_EQ(BuiltinServers(),
              (std::vector<std::string>{"10.0.0.2", "10.0.0.1", "114.114.114.114", "8.8.8.8"}));
    ASSERT_EQ(TestSites().size(), 6u);
    EXPECT_EQ(TestSites()[4], "search.example");
    EXPECT_EQ(TestSiteLabels(),
              (std::vector<std::wstring>{L"淘宝", L"京东", L"新浪", L"腾讯", L"Rurov", L"百度"}));
    EXPECT_EQ(ProviderOf("10.0.0.2"), ProviderVok);
}

TEST(IsPrivateAddress, RangeEdges) {
    struct Row {
        const char* address;
        bool isPrivate;
    };
    const Row rows[] = {
        {"10.0.0.0", true},     {"10.255.255.255", true}, {"11.0.0.0", false},
        {"172.15.255.255", false}, {"172.16.0.0", true},  {"172.31.255.255", true},
        {"172.32.0.0", false},  {"192.168.0.0", true},    {"192.168.255.255", true},
        {"192.169.0.0", false}, {"", false},              {"garbage", false},
        {"10.1", true},  // short form reads as 10.0.0.1
    };
    for (const auto& row : rows) EXPECT_EQ(IsPrivateAddress(row.address), row.isPrivate) << row.address;
}

TEST(Averages, TruncateEachSampleThenDivide) {
    ServerMeasurement m{"1.1.1.1", {}, {}};
    m.accessMs = {12.9f, 30.5f, 5000.0f};
    m.resolveMs = {0.4f, 0.4f, 0.4f};
    // Fractions are dropped before summing: (12 + 30 + 5000) / 3 = 1680.667.
    EXPECT_NEAR(AverageAccessTime(m), 1680.667f, 0.001f);
    EXPECT_EQ(AverageResolveTime(m), 0.0f);

    m.accessMs.assign(6, FailureMs);
    EXPECT_EQ(AverageAccessTime(m), 5000.0f);  // exactly: how total failure is recognised
    m.accessMs = {5003.8f, 5000.2f, 5001.9f, 5000.0f, 5000.7f, 5002.1f};
    // Truncated, these samples sum to 30006 and average 5001, so a check for equality with
    // FailureMs would miss a server whose web requests all timed out.
    EXPECT_GT(AverageAccessTime(m), 5000.0f);
}

TEST(MeasurementCache, StartsEmptyAndIsProcessWide) {
    EXPECT_TRUE(MeasurementCache().empty());
    MeasurementCache().push_back({"8.8.8.8", {1.0f}, {2.0f}});
    EXPECT_EQ(&MeasurementCache(), &MeasurementCache());
    EXPECT_TRUE(MeasurementCache()[0].HasTimings());
    EXPECT_FALSE((ServerMeasurement{"8.8.8.8", {}, {}}.HasTimings()));
}

}  // namespace
}  // namespace engine
