// platform/linux/sysfs_links: the kernel's network interfaces as /sys/class/net shows
// them, and the adapter facts the program derives from them (interface type number,
// operational status, a readable description, whether a device backs the link).
//
// Every reader takes the sysfs root ("/sys" on the machine) so tests can feed a tree of
// their own.
#pragma once

#include <string>
#include <vector>

namespace platform::lnx {

// ARPHRD_* numbers of /sys/class/net/IF/type that the program tells apart.
inline constexpr unsigned kArpEther = 1;
inline constexpr unsigned kArpPpp = 512;
inline constexpr unsigned kArpLoopback = 772;
inline constexpr unsigned kArpNone = 0xFFFE;

// IANA interface types the adapter records carry.
inline constexpr int kTypeOther = 1;
inline constexpr int kTypeEthernet = 6;
inline constexpr int kTypePpp = 23;
inline constexpr int kTypeLoopback = 24;
inline constexpr int kTypeWireless = 71;

// Operational status numbers of an interface row.
inline constexpr int kOperDown = 2;
inline constexpr int kOperDormant = 3;  // link up, authentication not finished
inline constexpr int kOperConnected = 4;
inline constexpr int kOperOperational = 5;

struct SysfsLink {
    std::string name;
    int index = 0;                 // ifindex, 0 when unreadable
    unsigned arpType = kArpNone;   // ARPHRD_*
    unsigned flags = 0;            // IFF_* of the "flags" file
    bool wireless = false;         // phy80211, wireless/ or DEVTYPE=wlan
    bool hasDevice = false;        // backed by a device (not under devices/virtual)
    std::string operState;         // "up", "down", "unknown", "dormant", ...
    std::string driver;            // kernel driver of the backing device
    std::string product;           // manufacturer and product where the bus names them
};

// All interfaces under <sysfsRoot>/class/net, sorted by ifindex (the kernel's order).
std::vector<SysfsLink> ReadSysfsLinks(const std::string& sysfsRoot);

// One interface; false when <sysfsRoot>/class/net/<name> does not exist.
bool ReadSysfsLink(const std::string& sysfsRoot, const std::string& name, SysfsLink& link);

int InterfaceTypeOf(const SysfsLink& link);
int OperStatusOf(const std::string& operState);
// "product (driver)", the driver alone, or the interface name.
std::string DescribeLink(const SysfsLink& link);
// The link resolves neighbours with ARP (Ethernet-like, ARP not switched off).
bool UsesArp(const SysfsLink& link);

}  // namespace platform::lnx
