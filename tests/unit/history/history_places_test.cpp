#include "history/history_places.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "history/restore.h"
#include "netconfig/dns_settings.h"
#include "tests/unit/history/history_test_support.h"
#include "tests/unit/netconfig/netconfig_fakes.h"

namespace history {
namespace {

const std::wstring kKey =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{6A2B-CARD}";
const platform::DnsPlace kProfileA{"NetworkManager", "0b4e7c1a-5d1e-4f0e-9c61-1f6a2b3c4d5e",
                                   {"10.0.0.10", "10.0.0.11", "10.0.0.12"}, false};

TEST(RecordPlacesText, RoundTripsAndSkipsMalformedLines) {
    const std::vector<RecordPlace> places = {
        {{"", "", 0}, {"systemd-resolved", "eth0", {}, false}},
        {{"10.0.0.10", "10.0.0.11", 133000000000000000ull}, kProfileA},
        {{"9.9.9.9", "", 1}, {"NetworkManager", "uuid-b", {"9.9.9.9"}, true}},
        {{"", "", 2}, {"systemd-resolved", "eth1", {"10.1.0.1"}, false, {"corp.example", "~lab-2.example", "~."}}},
        {{"", "", 3}, {"systemd-resolved", "eth2", {}, false, {"corp.example"}}},
        // A DNS over TLS place: servers with their names, its mode in a ninth field.
        {{"9.9.9.9", "", 4}, {"NetworkManager", "uuid-c", {"9.9.9.9#dns.quad9.net", "149.112.112.112"}, true, {}, 2}},
        {{"", "", 3}, {"systemd-resolved", "eth0", {"9.9.9.9"}, false, {"~."}, 0}},
        // A profile's ipv6 DNS beside its ipv4 one, with and without a mode of its own.
        {{"10.0.0.10", "", 5},
         {"NetworkManager", "uuid-d", {"10.0.0.10"}, false, {}, -1, platform::FamilyDns{{"2001:db8::10", "fd00::1"}, true}}},
        {{"", "", 6}, {"NetworkManager", "uuid-e", {}, true, {}, 2, platform::FamilyDns{{}, false}}},
    };
    const std::string text = EncodeRecordPlaces(places);
    EXPECT_EQ(DecodeRecordPlaces(text), places);
    // A place without a mode of its own keeps the eight fields without it.
    EXPECT_EQ(EncodeRecordPlaces({places[2]}), "1\t9.9.9.9\t\tNetworkManager\tuuid-b\t1\t9.9.9.9\t\n");
    EXPECT_EQ(EncodeRecordPlaces({places[7]}),
              "5\t10.0.0.10\t\tNetworkManager\tuuid-d\t0\t10.0.0.10\t\t-1\t1\t2001:db8::10,fd00::1\n");

    const char* const damaged[] = {
        "x\t\t\tNetworkManager\tu\t0\t",                // time is no number
        "1\t\t\tNetworkManager\tu\t0",                  // a field short
        "1\t\t\tNetworkManager\tu\t0\t\t\textra",       // no DNS over TLS mode
        "1\t1.2.3\t\tNetworkManager\tu\t0\t",           // record server no dotted quad
        "1\t\t\tSomethingElse\tu\t0\t",                 // unknown resolver manager
        "1\t\t\tNetworkManager\t\t0\t",                 // no place
        "1\t\t\tNetworkManager\tu\t2\t",                // flag neither 0 nor 1
        "1\t\t\tNetworkManager\tu\t0\t1.1.1.1,evil;x",  // place server no dotted quad
        "18446744073709551616\t\t\tNetworkManager\tu\t0\t",  // beyond the time's range
        "-1\t\t\tNetworkManager\tu\t0\t",
        "1\t\t\tsystemd-resolved\teth0\t0\t\tcorp.example,evil;x",  // a domain no plain name
        "1\t\t\tsystemd-resolved\teth0\t0\t\tcorp.example,",        // an empty domain
        "1\t\t\tsystemd-resolved\teth0\t0\t\t~",                    // a routing mark alone
        "1\t\t\tNetworkManager\tu\t0\t1.1.1.1\t\t3",        // no such DNS over TLS mode
        "1\t\t\tNetworkManager\tu\t0\t1.1.1.1#a b\t\t2",    // a name no certificate carries
        "1\t\t\tNetworkManager\tu\t0\t1.1.1.1#\t\t2",       // an empty name
        "1\t\t\tNetworkManager\tu\t0\t1.1.1.1\t\t2\tx",    // a field over the mode
        "1\t\t\tNetworkManager\tu\t0\t1.1.1.1\t\t-1",      // the default mode alone
        "1\t\t\tNetworkManager\tu\t0\t\t\t-1\t2\t",        // ipv6 flag neither 0 nor 1
        "1\t\t\tNetworkManager\tu\t0\t\t\t-1\t0\t1.1.1.1",  // an ipv6 server no IPv6 address
        "1\t\t\tNetworkManager\tu\t0\t\t\t-1\t0\t2001:DB8::1",  // not its canonical text
        "1\t\t\tNetworkManager\tu\t0\t\t\t-1\t0\t\tx",    // a field over the ipv6 servers
    };
    for (const char* line : damaged) {
        SCOPED_TRACE(line);
        EXPECT_EQ(DecodeRecordPlaces(std::string(line) + "\n" + text), places);
    }
}

// Lines written before the domains were kept have seven fields: a resolved link's
// servers were kept only when they were static ones, which go with "~.".
TEST(RecordPlacesText, SevenFieldLinesStillDecode) {
    const std::vector<RecordPlace> expected = {
        {{"", "", 0}, {"systemd-resolved", "eth0", {"10.0.0.10"}, false, {"~."}}},
        {{"", "", 1}, {"systemd-resolved", "eth0", {}, false, {}}},
        {{"", "", 2}, {"NetworkManager", "uuid-b", {"9.9.9.9"}, true, {}}},
    };
    EXPECT_EQ(DecodeRecordPlaces("0\t\t\tsystemd-resolved\teth0\t0\t10.0.0.10\n"
                                 "1\t\t\tsystemd-resolved\teth0\t0\t\n"
                                 "2\t\t\tNetworkManager\tuuid-b\t1\t9.9.9.9\n"),
              expected);
}

// A DnsConfig whose answers a test sets, recording the places it is asked to restore.
class FakeDnsConfig : public platform::DnsConfig {
public:
    platform::DnsPlace place;
    std::optional<std::vector<std::string>> inEffect;
    platform::PlaceRestore restoreResult = platform::PlaceRestore::Done;
    std::vector<platform::DnsPlace> restored;

    platform::DnsPlace PlaceOf(const std::string&) override { return place; }
    platform::PlaceRestore RestorePlace(const platform::DnsPlace& p) override {
        restored.push_back(p);
        return restoreResult;
    }
    std::optional<std::vector<std::string>> ServersInEffect(const std::string&) override { return inEffect; }
    std::optional<std::vector<std::string>> LeaseServers(const std::string&) override { return lease; }
    std::string LastChangeError() override { return "org.example.Refused: no"; }
    bool SetServers(const std::string&, const std::vector<platform::DnsServer>&) override { return false; }
    std::optional<std::vector<std::string>> lease;
};

class RecordPlacesTest : public netconfig::NetconfigTest {
protected:
    void SetUp() override {
        NetconfigTest::SetUp();
        MakeActive(Adapter("{6A2B-CARD}", platform::kIfTypeEthernet, 7));
        dns = std::make_shared<FakeDnsConfig>();
        previous = platform::InstallDnsConfig(dns);
        ASSERT_TRUE(LoadHistory());
    }
    void TearDown() override { platform::InstallDnsConfig(previous); }
    std::optional<std::wstring> NameServer() {
        std::wstring text;
        if (!registry->GetText(platform::Hive::LocalMachine, kKey, L"NameServer", 4096, &text)) return std::nullopt;
        return text;
    }

    StateHomeSandbox sandbox;
    std::shared_ptr<FakeDnsConfig> dns;
    std::shared_ptr<platform::DnsConfig> previous;
};

TEST_F(RecordPlacesTest, ApplyKeepsThePlaceAndRestoreGoesBackThere) {
    dns->place = kProfileA;
    ASSERT_EQ(ApplyPairAndRecord("9.9.9.9", "", false, "10.0.0.10", "10.0.0.11"), ApplyResult::Applied);
    OptimizeRecord record;
    ASSERT_TRUE(GetHistoryRecord(0, &record));
    EXPECT_EQ(PlaceOfRecord(record), kProfileA);
    struct stat info {};
    ASSERT_EQ(stat(HistoryPlacesPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Given back exactly, all three servers, to the profile and not the value.
    dns->place = {"NetworkManager", "another-profile", {"9.9.9.9"}, true};
    const RestoreOutcome outcome = RestoreWithOutcome(PrepareRestore(0));
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(dns->restored, std::vector<platform::DnsPlace>{kProfileA});
    EXPECT_EQ(NameServer(), L"9.9.9.9");
}

TEST_F(RecordPlacesTest, GoneProfileWritesNothing) {
    dns->place = kProfileA;
    ASSERT_EQ(ApplyPairAndRecord("9.9.9.9", "", false, "10.0.0.10", "10.0.0.11"), ApplyResult::Applied);
    dns->restoreResult = platform::PlaceRestore::Gone;
    const RestoreOutcome outcome = RestoreWithOutcome(PrepareRestore(0));
    EXPECT_FALSE(outcome.done);
    EXPECT_TRUE(outcome.placeGone);
    EXPECT_EQ(NameServer(), L"9.9.9.9");
    EXPECT_EQ(HistoryRecordCount(), 1u);
}

TEST_F(RecordPlacesTest, PlacesOfRecordsThatLeftTheListAreDropped) {
    dns->place = kProfileA;
    ASSERT_EQ(ApplyPairAndRecord("9.9.9.9", "", true, "", ""), ApplyResult::Applied);
    OptimizeRecord first;
    ASSERT_TRUE(GetHistoryRecord(0, &first));
    ASSERT_TRUE(RemoveHistoryRecord(0));
    ASSERT_TRUE(SaveHistory());
    dns->place = {"systemd-resolved", "eth0", {"9.9.9.9"}, false};
    ASSERT_EQ(ApplyPairAndRecord("8.8.8.8", "", false, "9.9.9.9", ""), ApplyResult::Applied);
    EXPECT_EQ(PlaceOfRecord(first), std::nullopt);
    const std::vector<uint8_t> bytes = ReadBytes(HistoryPlacesPath());
    EXPECT_EQ(DecodeRecordPlaces(std::string(bytes.begin(), bytes.end())).size(), 1u);
}

TEST_F(RecordPlacesTest, ChangeMadeDespiteARefusalIsRecorded) {
    dns->place = {"systemd-resolved", "eth0", {}, false};
    dns->inEffect = std::vector<std::string>{};
    // The write is refused, yet the link now uses the servers: what a refused rollback leaves.
    class Refusing : public platform::MemoryRegistry {
    public:
        std::shared_ptr<FakeDnsConfig> dns;
        bool SetValue(platform::Hive, const std::wstring&, const std::wstring&,
                      const platform::RegistryValue&) override {
            dns->inEffect = std::vector<std::string>{"9.9.9.9"};
            return false;
        }
    };
    auto refusing = std::make_shared<Refusing>();
    refusing->dns = dns;
    platform::InstallRegistry(refusing);
    netconfig::DnsChange change;
    EXPECT_EQ(ApplyPairAndRecord("9.9.9.9", "", true, "", "", &change), ApplyResult::NotInEffect);
    EXPECT_FALSE(change.written);
    EXPECT_TRUE(change.changed);
    EXPECT_EQ(change.reason, "org.example.Refused: no");
    EXPECT_EQ(change.nowInEffect, std::vector<std::string>{"9.9.9.9"});
    EXPECT_EQ(HistoryRecordCount(), 1u);
}

TEST_F(RecordPlacesTest, WrittenButNotInEffectIsNoSuccess) {
    dns->place = kProfileA;
    dns->inEffect = std::vector<std::string>{"10.0.0.10"};  // the daemon dropped the change
    netconfig::DnsChange change;
    EXPECT_EQ(ApplyPairAndRecord("9.9.9.9", "", false, "10.0.0.10", "", &change), ApplyResult::NotInEffect);
    EXPECT_TRUE(change.written);
    EXPECT_FALSE(change.inEffect);
    EXPECT_EQ(HistoryRecordCount(), 1u);
}

// Back to automatic servers, the adapter must use its lease's servers again: a daemon
// that took the setting but left them out has not restored it.
TEST_F(RecordPlacesTest, AutomaticIsInEffectOnlyWithTheLeaseServers) {
    const platform::DnsPlace automatic{"NetworkManager", "uuid-dhcp", {}, false};
    const platform::DnsPlace extra{"NetworkManager", "uuid-dhcp", {"10.0.0.10"}, false};
    const platform::DnsPlace staticOnly{"NetworkManager", "uuid-dhcp", {"10.0.0.10"}, true};
    const std::vector<std::string> none, leaseOnly{"10.0.0.1"}, both{"10.0.0.10", "10.0.0.1"};
    const struct {
        const char* name;
        platform::DnsPlace place;
        std::vector<std::string> inEffect;
        bool done;
    } rows[] = {
        {"automatic, lease servers left out", automatic, none, false},
        {"automatic, lease servers in use", automatic, leaseOnly, true},
        {"extra server, lease servers left out", extra, {"10.0.0.10"}, false},
        {"extra server and lease servers", extra, both, true},
        {"static only: the lease is not wanted", staticOnly, {"10.0.0.10"}, true},
    };
    dns->lease = leaseOnly;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dns->place = row.place;
        dns->inEffect = row.inEffect;
        RestoreAction action{true, row.place.servers.empty(), "", "", row.place};
        const RestoreOutcome outcome = RestoreWithOutcome(action);
        EXPECT_EQ(outcome.done, row.done);
        EXPECT_TRUE(outcome.written);
        EXPECT_EQ(outcome.nowInEffect, row.inEffect);
    }
    // The same without a place: the value deleted, the lease's servers awaited.
    dns->place = automatic;
    dns->inEffect = none;
    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, L"NameServer", L"9.9.9.9"));
    netconfig::DnsChange change = netconfig::ChangeToAutomatic();
    EXPECT_TRUE(change.written);
    EXPECT_FALSE(change.inEffect);
    dns->inEffect = leaseOnly;
    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, L"NameServer", L"9.9.9.9"));
    change = netconfig::ChangeToAutomatic();
    EXPECT_TRUE(change.inEffect);
}

}  // namespace
}  // namespace history
