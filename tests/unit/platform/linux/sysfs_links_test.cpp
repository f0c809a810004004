/*
 * Lays out small sysfs trees and checks what the readers make of them: ReadSysfsLinks lists the
 * interfaces by index, ReadSysfsLink reads one by name, and the helpers turn a link's fields into
 * type, status, description and ARP use. Expected values are rows compared by position, so a new
 * interface needs its row at the place its index gives.
 */
#include "platform/linux/sysfs_links.h"

#include <gtest/gtest.h>

#include "sysfs_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::lnx;
using voktest::SysfsTree;

TEST(SysfsLinks, ReadsTypesStatesAndDevices) {
    SysfsTree tree;
    tree.Add("lo", 1, kArpLoopback, "unknown");
    tree.Add("veth0", 7, kArpEther, "up");
    // A PCI Wi-Fi card: phy80211 beside the interface, a driver on the device.
    const fs::path wlan = tree.Add("wlp2s0", 3, kArpEther, "dormant", "pci0000:00/0000:02:00.0");
    // Nothing exists at the link's target in this tree, so the presence of the phy80211 link
    // itself must mark the card as wireless.
    fs::create_directory_symlink("../../ieee80211/phy0", wlan / "phy80211");
    fs::create_directories(tree.Path("bus/pci/drivers/iwlwifi"));
    fs::create_directory_symlink(tree.Path("bus/pci/drivers/iwlwifi"),
                                 tree.Path("devices/pci0000:00/0000:02:00.0/driver"));
    // A USB Ethernet dongle: the product is named on the USB device above the interface.
    tree.Add("enx0011", 4, kArpEther, "down", "usb1/1-1/1-1:1.0");
    tree.Write(tree.Path("devices/usb1/1-1/product"), "USB 10/100/1000 LAN");
    tree.Write(tree.Path("devices/usb1/1-1/manufacturer"), "Realtek");
    // Only the uevent says wlan (some drivers have no phy80211 link).
    const fs::path wl = tree.Add("wl0", 5, kArpEther, "up", "platform/wifi");
    tree.Write(wl / "uevent", "DEVTYPE=wlan\nINTERFACE=wl0");
    tree.Add("ppp0", 6, kArpPpp, "unknown");
    tree.Add("tun0", 8, kArpNone, "unknown");

    const auto links = ReadSysfsLinks(tree.Root());
    // Interfaces were added out of order, veth0 with index 7 second, and come back sorted by
    // index. The loop and the checks below index into links, so a wrong size has to stop the test
    // here.
    ASSERT_EQ(links.size(), 7u);
    struct Row {
        const char* name;
        int index, type, oper;
        bool device;
        const char* description;
    };
    const Row rows[] = {
        {"lo", 1, kTypeLoopback, kOperConnected, false, "lo"},
        {"wlp2s0", 3, kTypeWireless, kOperDormant, true, "iwlwifi"},
        {"enx0011", 4, kTypeEthernet, kOperDown, true, "Realtek USB 10/100/1000 LAN"},
        {"wl0", 5, kTypeWireless, kOperOperational, true, "wl0"},
        {"ppp0", 6, kTypePpp, kOperConnected, false, "ppp0"},
        {"veth0", 7, kTypeEthernet, kOperOperational, false, "veth0"},
        {"tun0", 8, kTypeOther, kOperConnected, false, "tun0"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const SysfsLink& link = links[i];
        EXPECT_EQ(link.name, row.name);
        EXPECT_EQ(link.index, row.index) << row.name;
        EXPECT_EQ(InterfaceTypeOf(link), row.type) << row.name;
        EXPECT_EQ(OperStatusOf(link.operState), row.oper) << row.name;
        EXPECT_EQ(link.hasDevice, row.device) << row.name;
        EXPECT_EQ(DescribeLink(link), row.description) << row.name;
    }
    EXPECT_TRUE(UsesArp(links[5]));   // veth
    EXPECT_FALSE(UsesArp(links[4]));  // ppp
    EXPECT_FALSE(UsesArp(links[0]));  // lo
}

TEST(SysfsLinks, ArpSwitchedOffAndMissingInterfaces) {
    SysfsTree tree;
    const fs::path dir = tree.Add("eth1", 2, kArpEther, "lowerlayerdown", "pci0000:00/0000:00:03.0");
    // 0x1083 is the tree's usual 0x1003 plus bit 0x80; the type is still Ethernet, so the flag
    // alone turns ARP use off.
    tree.Write(dir / "flags", "0x1083");  // IFF_NOARP
    SysfsLink link;
    ASSERT_TRUE(ReadSysfsLink(tree.Root(), "eth1", link));
    EXPECT_FALSE(UsesArp(link));
    EXPECT_EQ(OperStatusOf(link.operState), kOperDown);
    EXPECT_FALSE(ReadSysfsLink(tree.Root(), "eth9", link));
    // "." and ".." are folders that exist below class/net, so the name itself has to be refused.
    for (const char* notAName : {"../../etc", "..", "."}) EXPECT_FALSE(ReadSysfsLink(tree.Root(), notAName, link)) << notAName;
    EXPECT_TRUE(ReadSysfsLinks(tree.Root() + "/nothing-here").empty());
}

}  // namespace
