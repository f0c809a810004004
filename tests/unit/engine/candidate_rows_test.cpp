/*
 * Checks how the list of DNS servers to measure is made: the current pair is read from the
 * adapter, judged as intranet or not, and turned into rows with a provider and an optional note.
 * The fixture supplies one active adapter and a gateway that answers ARP; the tests then alter the
 * fake registry, the fake DNS servers or the ARP answers before calling the engine. The last test
 * follows a row with a note into the measurement cache.
 */
#include "engine/candidate_rows.h"

#include <gtest/gtest.h>

#include "history/history_file.h"
#include "online/risk_list.h"
#include "platform/net/inet.h"
#include "tests/unit/netconfig/netconfig_fakes.h"

namespace engine {
namespace {

// The braced name has to equal the adapter name used in SetUp, or a static value written here
// would not belong to the active adapter.
const std::wstring kKey =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{6A2B-CARD}";

class CandidateRowsTest : public netconfig::NetconfigTest {
  protected:
    void SetUp() override {
        NetconfigTest::SetUp();
        // The 7 is the key under which the fake helper keeps this adapter's automatic servers, see
        // dnsServers[7].
        MakeActive(Adapter("{6A2B-CARD}", platform::kIfTypeEthernet, 7));
        ipHelper->arpAnswers.insert(platform::ParseDottedQuad("192.168.1.1"));
    }
    void SetStatic(const std::wstring& value) {
        ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, L"NameServer", value));
    }
};

TEST_F(CandidateRowsTest, StaticServersComeFirstElseAutomaticOnes) {
    ipHelper->dnsServers[7] = {"10.0.0.53", "10.0.0.54"};
    CurrentServers automatic = ReadCurrentServers();
    EXPECT_TRUE(automatic.automatic);
    EXPECT_EQ(automatic.primary, "10.0.0.53");
    EXPECT_EQ(automatic.secondary, "10.0.0.54");

    // The automatic servers stay in place, so this shows that one static address hides both: the
    // secondary becomes empty, not 10.0.0.54.
    SetStatic(L"8.8.8.8");
    CurrentServers fixed = ReadCurrentServers();
    EXPECT_FALSE(fixed.automatic);
    EXPECT_EQ(fixed.primary, "8.8.8.8");
    EXPECT_EQ(fixed.secondary, "");
}

TEST_F(CandidateRowsTest, IntranetNeedsEveryCondition) {
    const CurrentServers intranet{"192.168.1.1", "8.8.8.8", false};
    EXPECT_TRUE(IsIntranetSetting(intranet));

    struct Row {
        const char* name;
        CurrentServers current;
        bool gatewayAnswers;
    } rows[] = {
        {"automatic servers are never tested", {"192.168.1.1", "8.8.8.8", true}, true},
        {"no private server", {"8.8.8.8", "9.9.9.9", false}, true},
        {"gateway silent", {"192.168.1.1", "8.8.8.8", false}, false},
    };
    for (const Row& row : rows) {
        // The answers are not put back, so the row with the silent gateway has to stay last.
        if (!row.gatewayAnswers) ipHelper->arpAnswers.clear();
        EXPECT_FALSE(IsIntranetSetting(row.current)) << row.name;
    }
}

TEST_F(CandidateRowsTest, IntranetRowsNameThePrivateServer) {
    const auto rows = IntranetRows({"192.168.1.1", "8.8.8.8", false});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].provider, ProviderIntranet);
    EXPECT_EQ(rows[0].displayAddress, L"192.168.1.1");
    EXPECT_EQ(rows[1].provider, ProviderLocal);
    EXPECT_TRUE(rows[0].note.empty() && rows[1].note.empty());
}

TEST_F(CandidateRowsTest, CurrentRowsNoteEmptyAndRiskyServers) {
    auto& risks = online::ProcessRiskList();
    risks.available = true;
    risks.patterns = {"203.0.113.*"};
    const auto rows = CurrentRows({"203.0.113.9", "", false});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].note, NoteRisky);
    EXPECT_EQ(rows[1].note, NoteNoServer);
    EXPECT_EQ(rows[0].provider, ProviderLocal);

    auto all = CurrentRows({"8.8.4.4", "1.1.1.1", true});
    EXPECT_TRUE(all[0].note.empty() && all[1].note.empty());
    AppendRows(&all, BuiltinRows());
    // Two current rows plus four built-in ones, which therefore start at index 2.
    ASSERT_EQ(all.size(), 6u);
    const auto builtin = BuiltinServers();
    for (size_t i = 0; i < builtin.size(); ++i) {
        EXPECT_EQ(all[i + 2].address, builtin[i]);
        EXPECT_EQ(all[i + 2].provider, ProviderLabel(builtin[i]));
    }
}

TEST(CandidateMeasurement, RowWithNoteIsRecordedWithoutTimings) {
    std::wstring note = L"unchanged";
    // The row still gets a cache record, but the caller's note is left alone. The count of 1 needs
    // an empty cache at the start.
    EXPECT_FALSE(MeasureCandidate(MakeCandidate("", ProviderLocal, NoteNoServer), &note));
    EXPECT_EQ(note, L"unchanged");
    ASSERT_EQ(MeasurementCache().size(), 1u);
    EXPECT_FALSE(MeasurementCache()[0].HasTimings());
}

}  // namespace
}  // namespace engine
