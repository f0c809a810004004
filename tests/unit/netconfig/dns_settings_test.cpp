/*
 * Checks reading, writing and clearing the adapter's NameServer text, and the address and gateway
 * tests made on the active adapter. A write first checks each address, then stores the
 * comma-joined text under the interface key, and then starts the command that flushes the resolver
 * cache. A refused or failed change must not flush, so the tests compare the fake shell's list of
 * started commands along with the stored value. The functions for DNS settings do nothing while
 * AdapterKnown is false, whereas GatewayAnswers still works on the last adapter copy.
 */
#include "netconfig/dns_settings.h"

#include <gtest/gtest.h>

#include "tests/unit/netconfig/netconfig_fakes.h"

namespace netconfig {
namespace {

// Written out in full as the expected result of InterfaceKeyPath, so a change to how the path is
// built is noticed.
const std::wstring kKey =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{6A2B-CARD}";
// Program and argument as the fake shell records them, one list for each started command.
const std::vector<std::string> kFlush = {"resolvectl", "flush-caches"};

class DnsSettingsTest : public NetconfigTest {
  protected:
    void SetUp() override {
        NetconfigTest::SetUp();
        MakeActive(Adapter("{6A2B-CARD}", platform::kIfTypeEthernet, 7));
    }
    // The marker text keeps an absent value apart from one that is present but empty.
    std::wstring StoredNameServer() {
        std::wstring text;
        if (!registry->GetText(platform::Hive::LocalMachine, kKey, L"NameServer", 1024, &text)) {
            return L"<none>";
        }
        return text;
    }
};

TEST_F(DnsSettingsTest, KeyPathNamesTheAdapter) {
    EXPECT_EQ(AdapterGuidWide(), L"{6A2B-CARD}");
    EXPECT_EQ(InterfaceKeyPath(), kKey);
}

TEST_F(DnsSettingsTest, ReadsNameServerText) {
    // Outputs start as "-", so a row can tell an output set to empty from one that was not
    // touched.
    struct Row {
        const char* name;
        std::optional<std::wstring> stored;  // none: the value is absent
        bool result;
        std::string primary, secondary;  // "-" untouched
    };
    const Row rows[] = {
        {"two servers", L"8.8.8.8,8.8.4.4", true, "8.8.8.8", "8.8.4.4"},
        {"one server", L"8.8.8.8", true, "8.8.8.8", "-"},
        {"blank separator", L"8.8.8.8 8.8.4.4", false, "", "-"},
        {"word, comma, server", L"dns,8.8.4.4", true, "8.8.4.4", "-"},
        {"three servers", L"1.1.1.1,2.2.2.2,3.3.3.3", true, "1.1.1.1", ""},
        {"bad second server", L"1.1.1.1,x", true, "1.1.1.1", ""},
        {"both bad", L"a,b", false, "", "-"},
        {"empty", L"", false, "-", "-"},
        {"absent", std::nullopt, false, "-", "-"},
        {"63 characters fit", L"1.1.1.1," + std::wstring(55, L'9'), true, "1.1.1.1", ""},
        {"64 characters do not", L"1.1.1.1," + std::wstring(56, L'9'), false, "-", "-"},
        {"short forms are no dotted quad", L"127.1,0x8.8.8.8", false, "", "-"},
        {"trailing dot", L"8.8.8.8.", false, "", "-"},
    };
    for (const auto& row : rows) {
        if (row.stored) {
            ASSERT_TRUE(
                registry->SetText(platform::Hive::LocalMachine, kKey, L"NameServer", *row.stored));
        } else {
            registry->DeleteValue(platform::Hive::LocalMachine, kKey, L"NameServer");
        }
        // Reset for each row, or an untouched output would show the value of the row before.
        std::string primary = "-", secondary = "-";
        EXPECT_EQ(ReadStaticDns(&primary, &secondary), row.result) << row.name;
        EXPECT_EQ(primary, row.primary) << row.name;
        EXPECT_EQ(secondary, row.secondary) << row.name;
    }
}

TEST_F(DnsSettingsTest, ReadsAutomaticServers) {
    std::string primary = "-", secondary = "-";
    EXPECT_FALSE(ReadAutomaticDns(&primary, &secondary));  // the system cannot say
    // 7 is the interface index SetUp gives the active adapter; the servers are looked up by it.
    ipHelper->dnsServers[7] = {"192.168.1.1"};
    EXPECT_TRUE(ReadAutomaticDns(&primary, &secondary));
    EXPECT_EQ(primary, "192.168.1.1");
    // A single server leaves the secondary output alone, so a caller should set it beforehand.
    EXPECT_EQ(secondary, "-");
    // The third server is dropped, as there are two outputs.
    ipHelper->dnsServers[7] = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
    EXPECT_TRUE(ReadAutomaticDns(&primary, &secondary));
    EXPECT_EQ(primary, "10.0.0.1");
    EXPECT_EQ(secondary, "10.0.0.2");
    // An empty list is an answer, unlike the missing entry at the start: the call succeeds and
    // empties the primary.
    ipHelper->dnsServers[7] = {};
    EXPECT_TRUE(ReadAutomaticDns(&primary, &secondary));
    EXPECT_EQ(primary, "");
}

TEST_F(DnsSettingsTest, WriteStoresOneOrTwoServersAndFlushes) {
    EXPECT_TRUE(WriteStaticDns("114.114.114.114", ""));
    EXPECT_EQ(StoredNameServer(), L"114.114.114.114");
    EXPECT_TRUE(WriteStaticDns("114.114.114.114", "8.8.8.8"));
    EXPECT_EQ(StoredNameServer(), L"114.114.114.114,8.8.8.8");
    platform::RegistryValue value;
    ASSERT_TRUE(
        registry->GetValue(platform::Hive::LocalMachine, kKey, L"NameServer", 1024, &value));
    EXPECT_EQ(value.type, platform::REG_SZ);
    EXPECT_EQ(value.data.size(), (23u + 1) * 2);  // the terminator is counted
    // One flush for each successful write.
    EXPECT_EQ(shell->started, (std::vector<std::vector<std::string>>{kFlush, kFlush}));

    // An empty primary writes nothing and does not flush.
    EXPECT_FALSE(WriteStaticDns("", "8.8.8.8"));
    EXPECT_EQ(StoredNameServer(), L"114.114.114.114,8.8.8.8");
    EXPECT_EQ(shell->started.size(), 2u);
}

// The servers can come from outside (a cloud recommendation, a backup another program
// left) and reach the system's resolver configuration.
TEST_F(DnsSettingsTest, WriteRefusesAnythingButDottedQuads) {
    struct Row {
        const char* name;
        std::string primary, secondary;
    };
    const Row rows[] = {
        {"a second line", "8.8.8.8\nnameserver 6.6.6.6", ""},
        {"a host name", "dns.example", "8.8.8.8"},
        {"a comma inside the primary", "8.8.8.8,6.6.6.6x", ""},
        {"blanks", " 8.8.8.8", ""},
        {"short form", "127.1", ""},
        {"the all-ones address", "255.255.255.255", ""},
        {"a bad secondary", "8.8.8.8", "8.8.4.4; x"},
        {"an empty piece in the secondary", "8.8.8.8", "8.8.4.4,"},
        {"a leading comma in the secondary", "8.8.8.8", ",8.8.4.4"},
        {"a word after further servers", "8.8.8.8", "8.8.4.4,1.1.1.1,evil"},
    };
    // A known value beforehand shows that a refusal neither changes nor clears the setting.
    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, L"NameServer", L"1.2.3.4"));
    for (const auto& row : rows) {
        EXPECT_FALSE(WriteStaticDns(row.primary, row.secondary)) << row.name;
        EXPECT_EQ(StoredNameServer(), L"1.2.3.4") << row.name;
    }
    EXPECT_TRUE(shell->started.empty());  // refused before anything changed

    // Further servers joined by commas in the secondary, as a restored backup holds them.
    EXPECT_TRUE(WriteStaticDns("1.1.1.1", "2.2.2.2,3.3.3.3"));
    // ReadBackupRecord keeps further servers in the secondary, so a restored list of three must
    // pass through here whole.
    EXPECT_EQ(StoredNameServer(), L"1.1.1.1,2.2.2.2,3.3.3.3");
}

TEST_F(DnsSettingsTest, ClearDeletesAndFlushesOnlyWhenSomethingWasThere) {
    ASSERT_TRUE(WriteStaticDns("1.1.1.1", ""));
    EXPECT_TRUE(ClearStaticDns());
    EXPECT_EQ(StoredNameServer(), L"<none>");
    EXPECT_FALSE(ClearStaticDns());
    // The write and the first clear each flushed. The second clear found no value, reported false
    // and did not flush.
    EXPECT_EQ(shell->started.size(), 2u);
}

// A registry that refuses every change.
class ReadOnlyRegistry : public platform::MemoryRegistry {
  public:
    // Overrides just the write; reads and deletions keep the behaviour of the in-memory registry.
    bool SetValue(platform::Hive, const std::wstring&, const std::wstring&,
                  const platform::RegistryValue&) override {
        return false;
    }
};

TEST_F(DnsSettingsTest, FailedWriteDoesNotFlush) {
    // Replaces the installed registry, while the fixture's own pointer still refers to the earlier
    // one. StoredNameServer would therefore not see what happens here.
    platform::InstallRegistry(std::make_shared<ReadOnlyRegistry>());
    EXPECT_FALSE(WriteStaticDns("1.1.1.1", "1.0.0.1"));
    // The new registry holds no NameServer, so there is nothing to delete and no reason to flush.
    EXPECT_FALSE(ClearStaticDns());
    EXPECT_TRUE(shell->started.empty());
}

// A stored setting and a server list are both in place, so the calls fail because of the flag and
// not for lack of data.
TEST_F(DnsSettingsTest, NothingHappensWhileTheAdapterIsUnknown) {
    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, L"NameServer", L"8.8.8.8"));
    ipHelper->dnsServers[7] = {"192.168.1.1"};
    AdapterKnown = false;
    std::string primary, secondary;
    EXPECT_FALSE(ReadStaticDns(&primary, &secondary));
    EXPECT_FALSE(ReadAutomaticDns(&primary, &secondary));
    EXPECT_FALSE(WriteStaticDns("1.1.1.1", ""));
    EXPECT_FALSE(ClearStaticDns());
    EXPECT_EQ(primary, "");
    EXPECT_EQ(StoredNameServer(), L"8.8.8.8");
    EXPECT_TRUE(shell->started.empty());
}

TEST(IsDottedQuad, PlainFourPartAddressesOnly) {
    struct Row {
        const char* text;
        bool valid;
    };
    // A part with a leading zero, such as "010" or "0177", is refused because some parsers read it
    // as octal and would reach another address. A lone 0 is valid, and so are zeros inside a
    // number, as in 100. The all-ones address is well formed but refused too.
    const Row rows[] = {
        {"8.8.8.8", true},   {"0.0.0.0", true},   {"010.1.1.1", false}, {"255.255.255.255", false},
        {"1.2.3", false},    {"1.2.3.4.", false}, {"1.2.3.256", false}, {" 1.2.3.4", false},
        {"1.2.3.4 ", false}, {"+1.2.3.4", false}, {"0x1.2.3.4", false}, {"1..2.3", false},
        {"", false},         {"a.b.c.d", false},  {"08.1.1.1", false},  {"0177.0.0.1", false},
        {"10.0.0.100", true},
    };
    for (const auto& row : rows) EXPECT_EQ(IsDottedQuad(row.text), row.valid) << row.text;
}

TEST_F(NetconfigTest, UsableAddress) {
    struct Row {
        const char* address;
        bool usable;
    };
    const Row rows[] = {
        {"192.168.1.10", true}, {"0.0.0.0", false},  {"127.0.0.1", false}, {"", false},
        {"junk", true},         {"127.0.0.2", true},
    };
    for (const auto& row : rows) {
        MakeActive(Adapter("{A}", platform::kIfTypeEthernet, 2, "card", row.address));
        EXPECT_EQ(HasUsableAddress(), row.usable) << row.address;
    }
}

TEST_F(NetconfigTest, GatewayMustBeOnTheSubnetAndAnswer) {
    // "asked" is kept apart from "result" because a gateway that fails the subnet check must not
    // cause a request on the network.
    struct Row {
        const char* name;
        const char* address;
        const char* mask;
        const char* gateway;
        bool answers;  // the neighbour replies
        bool result;
        bool asked;
    };
    const Row rows[] = {
        {"on the subnet, answers", "192.168.1.10", "255.255.255.0", "192.168.1.1", true, true,
         true},
        {"on the subnet, silent", "192.168.1.10", "255.255.255.0", "192.168.1.1", false, false,
         true},
        {"outside the subnet", "192.168.1.10", "255.255.255.0", "10.0.0.1", true, false, false},
        {"the adapter itself", "192.168.1.10", "255.255.255.0", "192.168.1.10", true, false, false},
        {"wide mask", "10.1.2.3", "255.0.0.0", "10.200.0.1", true, true, true},
    };
    for (const auto& row : rows) {
        platform::AdapterInfo adapter =
            Adapter("{A}", platform::kIfTypeEthernet, 2, "card", row.address);
        // Mask and gateway are filled in before MakeActive, so that the active adapter has them.
        adapter.ipMask = row.mask;
        adapter.gateway = row.gateway;
        MakeActive(adapter);
        // Requests and answers of the previous row would otherwise spoil the count, or let a
        // silent gateway answer.
        ipHelper->arpRequests.clear();
        ipHelper->arpAnswers.clear();
        if (row.answers) ipHelper->arpAnswers.insert(platform::ParseDottedQuad(row.gateway));
        EXPECT_EQ(GatewayAnswers(), row.result) << row.name;
        // An ASSERT, because the checks below index the first request.
        ASSERT_EQ(ipHelper->arpRequests.size(), row.asked ? 1u : 0u) << row.name;
        if (row.asked) {
            EXPECT_EQ(ipHelper->arpRequests[0].first, platform::ParseDottedQuad(row.gateway));
            // The request names the adapter's own address as its source.
            EXPECT_EQ(ipHelper->arpRequests[0].second, platform::ParseDottedQuad(row.address));
        }
    }
    // The test reads the last copy even when the adapter is no longer known.
    AdapterKnown = false;
    ipHelper->arpAnswers.insert(platform::ParseDottedQuad("10.200.0.1"));
    EXPECT_TRUE(GatewayAnswers());
}

}  // namespace
}  // namespace netconfig
