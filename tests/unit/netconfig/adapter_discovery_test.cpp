/*
 * Checks how the active adapter is chosen from the adapter list, the best route, the host's own
 * address and the interface states, with fakes supplying each answer. DiscoverActiveAdapter tries
 * its choosers in a fixed order and copies the winner to where ActiveAdapter returns it. The
 * earlier choosers accept physical cards, which IsPhysicalAdapter decides from the network class
 * subkeys or, when none matches, from the description. The last chooser takes the best route
 * without that filter. A failed discovery leaves the previous copy in place.
 */
#include "netconfig/adapter_discovery.h"

#include <gtest/gtest.h>

#include "tests/unit/netconfig/netconfig_fakes.h"

namespace netconfig {
namespace {

using platform::kIfTypeEthernet;
using platform::kIfTypeIeee80211;
using platform::kIfTypeOther;
using platform::kIfTypePpp;
using platform::kIfTypeSoftwareLoopback;

// The class key is filled by MarkClasses and not by the fixture itself, so a test can also run
// without it.
class AdapterDiscoveryTest : public NetconfigTest {
  protected:
    // Wired and wireless cards the class key marks physical; a virtual Ethernet adapter
    // it does not; a loopback and an "other" adapter of types never chosen.
    const platform::AdapterInfo wired =
        Adapter("{WIRED}", kIfTypeEthernet, 2, "Realtek PCIe GbE", "192.168.1.10");
    // Several rows list this card before the wired one, so a result of {WIRED} shows that
    // something other than list order decided.
    const platform::AdapterInfo wifi =
        Adapter("{WIFI}", kIfTypeIeee80211, 3, "Intel Wireless", "192.168.1.20");
    // Its address serves as the host address in one row, to show that the physical filter also
    // applies to that lookup.
    const platform::AdapterInfo virt =
        Adapter("{VIRT}", kIfTypeEthernet, 4, "Hyper-V Virtual Ethernet", "172.17.0.1");
    const platform::AdapterInfo loop =
        Adapter("{LOOP}", kIfTypeSoftwareLoopback, 1, "Loopback", "127.0.0.1");
    const platform::AdapterInfo other = Adapter("{OTHER}", kIfTypeOther, 5, "Other", "10.0.0.5");

    // The identifiers differ in case from the adapter names, because matching ignores case. 0x84
    // and 0x4 share the bit 0x4 and count as physical; 0x1 lacks it.
    void MarkClasses() {
        AddClassSubkey(L"0001", L"{wired}", 0x84);
        AddClassSubkey(L"0002", L"{WiFi}", 0x4);
        AddClassSubkey(L"0003", L"{VIRT}", 0x1);
    }
};

// The order is: best route, host address, interface state, first physical card, and last the best
// route without the physical filter. Each row makes the earlier steps fail so that the next one
// has to decide.
TEST_F(AdapterDiscoveryTest, ChooserChainInOrder) {
    struct Row {
        const char* name;
        std::vector<platform::AdapterInfo> adapters;
        std::optional<uint32_t> bestRoute;
        std::optional<platform::Ipv4Address> hostAddress;
        std::map<uint32_t, uint32_t> operStatus;
        const char* chosen;  // empty: nothing
    };
    const auto address = platform::ParseDottedQuad;
    const Row rows[] = {
        {"best route wins over an earlier card that is up",
         {wifi, wired},
         2,
         std::nullopt,
         {{3, platform::kIfOperStatusOperational}},
         "{WIRED}"},
        {"loopback with the best route is never chosen",
         {loop, other},
         1,
         address("127.0.0.1"),
         {{1, platform::kIfOperStatusOperational}},
         ""},
        {"virtual best route, host address finds the card",
         {virt, wifi, wired},
         4,
         address("192.168.1.10"),
         {},
         "{WIRED}"},
        {"host address of a virtual adapter is passed over",
         {virt, wifi, wired},
         4,
         address("172.17.0.1"),
         {{2, platform::kIfOperStatusConnected}},
         "{WIRED}"},
        {"broadcast host address yields nothing",
         {virt, wifi, wired},
         4,
         address("255.255.255.255"),
         {{3, platform::kIfOperStatusDisconnected}, {2, platform::kIfOperStatusOperational}},
         "{WIRED}"},
        {"no status answers: the first physical card",
         {virt, wifi, wired},
         4,
         std::nullopt,
         {},
         "{WIFI}"},
        {"only the virtual adapter: chooser 5 takes it",
         {loop, virt},
         4,
         std::nullopt,
         {{4, platform::kIfOperStatusOperational}},
         "{VIRT}"},
        {"no best route and nothing physical", {loop, virt}, std::nullopt, std::nullopt, {}, ""},
        {"dial-up is an accepted type",
         {loop, Adapter("{PPP}", kIfTypePpp, 9, "WAN Miniport")},
         9,
         std::nullopt,
         {},
         "{PPP}"},
    };
    // Marked once, since the rows share the registry and change just the answers of the IP helper.
    MarkClasses();
    ipHelper->hostName = "desktop";
    for (const auto& row : rows) {
        ipHelper->adapters = row.adapters;
        ipHelper->bestInterface = row.bestRoute;
        ipHelper->hostAddress = row.hostAddress;
        ipHelper->operStatus = row.operStatus;
        const bool found = DiscoverActiveAdapter();
        EXPECT_EQ(found, row.chosen[0] != '\0') << row.name;
        // After a failure ActiveAdapter still holds the winner of an earlier row, so the name is
        // compared only on success.
        if (found) {
            EXPECT_EQ(ActiveAdapter().adapterName, row.chosen) << row.name;
        }
    }
    for (platform::Ipv4Address destination : ipHelper->bestInterfaceQueries) {
        EXPECT_EQ(destination, 0u);  // the route toward 0.0.0.0
    }
    EXPECT_EQ(ipHelper->resolvedNames.at(0), "desktop");
}

// Without the class key no adapter passes as physical, not even by its description. The wireless
// card has the host address and is operational, yet it is not chosen. Once a best route exists,
// the unfiltered last step takes its adapter.
TEST_F(AdapterDiscoveryTest, WithoutClassKeyOnlyTheBestRouteCounts) {
    ipHelper->adapters = {wifi, wired};
    ipHelper->hostName = "desktop";
    ipHelper->hostAddress = platform::ParseDottedQuad("192.168.1.20");
    ipHelper->operStatus = {{3, platform::kIfOperStatusOperational}};
    EXPECT_FALSE(DiscoverActiveAdapter());
    ipHelper->bestInterface = 2;
    EXPECT_TRUE(DiscoverActiveAdapter());
    EXPECT_EQ(ActiveAdapter(), wired);
}

// The result of a discovery and the copied adapter are separate: AdapterKnown is set here from the
// return value, while the copy keeps its last good content.
TEST_F(AdapterDiscoveryTest, NoAdaptersAndRedetection) {
    EXPECT_FALSE(DiscoverActiveAdapter());  // an empty list
    ipHelper->adapters = {wired};
    // The list is filled but the query fails, so the failure itself must stop the discovery.
    ipHelper->adaptersFail = true;
    EXPECT_FALSE(DiscoverActiveAdapter());
    EXPECT_EQ(ActiveAdapter(), platform::AdapterInfo());  // zeroed until a success

    ipHelper->adaptersFail = false;
    MarkClasses();
    ipHelper->bestInterface = 2;
    AdapterKnown = DiscoverActiveAdapter();
    ASSERT_TRUE(AdapterKnown);
    // A start-over that finds nothing keeps the old copy, so address tests still see it.
    ipHelper->adapters = {loop};
    // The best route still names interface 2, which is no longer in the list, and the loopback
    // type is not accepted.
    AdapterKnown = DiscoverActiveAdapter();
    EXPECT_FALSE(AdapterKnown);
    EXPECT_EQ(ActiveAdapter().ipAddress, "192.168.1.10");
}

TEST_F(AdapterDiscoveryTest, DescriptionDecidesWithoutAMatchingSubkey) {
    // A foreign subkey makes the class key exist. Without the key nothing would count as physical
    // and the description would not be consulted.
    AddClassSubkey(L"0001", L"{SOMEONE-ELSE}", 0x4);
    struct Row {
        const char* description;
        bool physical;
    };
    // The words are found anywhere in the text and in any case, so "vmWARE" and "(vpn)" both
    // match. An empty description contains none of them and passes.
    const Row rows[] = {
        {"TAP-Win32 Adapter V9", false},
        {"My tap-WIN32 thing", false},
        {"VMware Virtual Ethernet Adapter for VMnet8", false},
        {"vmWARE", false},
        {"AnchorFree HSS Adapter", false},
        {"Cisco AnyConnect Secure Mobility Client (vpn)", false},
        {"SoftEther VPN Client Adapter", false},
        {"Realtek PCIe GbE Family Controller", true},
        {"TAP Windows Adapter V9", true},  // none of the four words
        {"", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsPhysicalAdapter("{MINE}", row.description), row.physical) << row.description;
    }
}

// Once a subkey matches, the description no longer matters: {phys-1} stays physical despite a
// virtual description, and {VIRT-2} stays virtual despite the name of a real card.
TEST_F(AdapterDiscoveryTest, MatchingSubkeyDecidesByCharacteristicsAlone) {
    // The identifier is searched for inside the adapter name. An empty one would be found in each
    // name and would make them all physical.
    AddClassSubkey(L"0000", L"", 0x4);  // an empty identifier matches no adapter
    AddClassSubkey(L"0001", L"{PHYS-1}", 0x84);
    AddClassSubkey(L"0002", L"{virt-2}", 0x1);
    // A match without characteristics counts as not physical and does not fall back to the
    // description.
    AddClassSubkey(L"0003", L"{NOCHAR-3}", std::nullopt);
    // A subkey without an identifier is passed over, so the {UNKNOWN} rows still reach the
    // description.
    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine,
                                  std::wstring(NetworkClassKeyPath) + L"\\0004", L"Other", L"x"));
    struct Row {
        const char* name;
        const char* description;
        bool physical;
    };
    const Row rows[] = {
        {"{phys-1}", "VMware Virtual Ethernet", true},
        {"{VIRT-2}", "Realtek PCIe GbE", false},
        {"{NOCHAR-3}", "Realtek PCIe GbE", false},
        {"\\DEVICE\\TCPIP_{PHYS-1}", "vpn", true},  // the identifier inside a longer name
        {"{UNKNOWN}", "Realtek PCIe GbE", true},
        {"{UNKNOWN}", "OpenVPN", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsPhysicalAdapter(row.name, row.description), row.physical) << row.name;
    }
}

TEST_F(AdapterDiscoveryTest, SubkeysTheFilterCannotReadAreSkippedOrEndTheSearch) {
    // An identifier too long for 128 bytes is skipped; a subkey name longer than 63
    // characters ends the enumeration, so the subkeys after it are never seen.
    AddClassSubkey(L"0001", L"{MINE}" + std::wstring(60, L'x'), 0x4);
    // "{MINE}" is also contained in the long adapter name queried next, so this subkey becomes its
    // match.
    AddClassSubkey(L"0002", L"{MINE}", 0x0);
    // The long identifier has 66 characters, 134 bytes with its terminator, and is skipped. Had it
    // been read, its 0x4 would have made the result true; instead 0002 matches with 0x0.
    EXPECT_FALSE(IsPhysicalAdapter("{MINE}" + std::string(60, 'x'), "Realtek"));
    // Four digits and 60 letters make 64 characters, one too many. The name sorts between 0001 and
    // 0002, so the enumeration ends before 0002.
    AddClassSubkey(L"0001" + std::wstring(60, L'y'), L"{OTHER}", 0x4);
    EXPECT_TRUE(IsPhysicalAdapter("{MINE}", "Realtek"));  // 0002 lies past the long name
    // The same adapter with another description gives the other answer, which shows that the
    // description decided and not a subkey.
    EXPECT_FALSE(IsPhysicalAdapter("{MINE}", "vpn"));
}

TEST_F(AdapterDiscoveryTest, HostNameFailuresYieldNothing) {
    // The lookup accepts physical cards, so without the class key the one success below would fail
    // too.
    MarkClasses();
    ipHelper->adapters = {wired};
    ipHelper->hostAddress = platform::ParseDottedQuad("192.168.1.10");
    EXPECT_EQ(ChooseByHostAddress(ipHelper->adapters), nullptr);  // no host name
    ipHelper->hostName = std::string(256, 'h');                   // does not fit the buffer
    EXPECT_EQ(ChooseByHostAddress(ipHelper->adapters), nullptr);
    ipHelper->hostName = "desktop";
    // The result points into the list that was passed in and is no copy, so it is valid only as
    // long as that list is unchanged.
    EXPECT_EQ(ChooseByHostAddress(ipHelper->adapters), &ipHelper->adapters[0]);
    ipHelper->hostAddress.reset();  // the name does not resolve
    EXPECT_EQ(ChooseByHostAddress(ipHelper->adapters), nullptr);
}

}  // namespace
}  // namespace netconfig
