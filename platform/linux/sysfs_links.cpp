/*
 * Builds a description of each network interface from the small text files and symbolic links
 * under class/net of a sysfs root. ReadSysfsLinks walks the folder and has ReadSysfsLink fill one
 * record per entry; the remaining functions work on such a record or its state text alone and
 * touch no files. A missing attribute does not fail a link but leaves a fallback value in its
 * field.
 */
#include "platform/linux/sysfs_links.h"

#include <net/if.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform::lnx {
namespace {

namespace fs = std::filesystem;

// The first line of a small sysfs attribute, without the newline; "" when unreadable.
std::string ReadAttribute(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

unsigned long ParseNumber(const std::string& text, unsigned long fallback) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    // Base 0 takes both notations found in sysfs: "0x1003" gives 4099 and "1" gives 1. Text left
    // over after the number gives the fallback.
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    return end && *end == '\0' ? value : fallback;
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    // Looks at the entry itself without following it, so a symbolic link counts even when its
    // target is gone.
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

bool UeventSays(const fs::path& uevent, const std::string& line) {
    std::ifstream in(uevent);
    std::string l;
    while (std::getline(in, l))
        if (l == line) return true;
    return false;
}

// USB network functions name their product on the USB device, one level above the
// interface that the net device hangs from; some buses put it on the device itself.
std::string ProductOf(const fs::path& device) {
    // "device" is a symbolic link, and the system follows it before going up, so ".." is the
    // parent of the real device. Shortening the path as text would end in the interface's own
    // folder instead.
    for (const fs::path& dir : {device, device / ".."}) {
        const std::string product = ReadAttribute(dir / "product");
        if (product.empty()) continue;
        const std::string maker = ReadAttribute(dir / "manufacturer");
        return maker.empty() ? product : maker + " " + product;
    }
    return "";
}

}  // namespace

bool ReadSysfsLink(const std::string& sysfsRoot, const std::string& name, SysfsLink& link) {
    const fs::path dir = fs::path(sysfsRoot) / "class" / "net" / name;
    // The name becomes part of a path, so one that could lead out of class/net, such as "../x", is
    // refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || !Exists(dir))
        return false;
    // Clears what a reused record held; on a false return the caller's record stays as it was.
    link = SysfsLink{};
    link.name = name;
    link.index = static_cast<int>(ParseNumber(ReadAttribute(dir / "ifindex"), 0));
    link.arpType = static_cast<unsigned>(ParseNumber(ReadAttribute(dir / "type"), kArpNone));
    link.flags = static_cast<unsigned>(ParseNumber(ReadAttribute(dir / "flags"), 0));
    link.operState = ReadAttribute(dir / "operstate");
    link.wireless = Exists(dir / "phy80211") || Exists(dir / "wireless") ||
                    UeventSays(dir / "uevent", "DEVTYPE=wlan");
    // Virtual interfaces (lo, veth, bridges, tun) have no "device" link.
    const fs::path device = dir / "device";
    link.hasDevice = Exists(device);
    if (link.hasDevice) {
        std::error_code ec;
        const fs::path driver = fs::read_symlink(device / "driver", ec);
        // The last part of the link's target is the driver's name: ".../drivers/e1000e" gives
        // "e1000e".
        if (!ec) link.driver = driver.filename().string();
        link.product = ProductOf(device);
    }
    return true;
}

std::vector<SysfsLink> ReadSysfsLinks(const std::string& sysfsRoot) {
    std::vector<SysfsLink> links;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty list instead of an exception.
    for (const auto& entry : fs::directory_iterator(fs::path(sysfsRoot) / "class" / "net", ec)) {
        SysfsLink link;
        if (ReadSysfsLink(sysfsRoot, entry.path().filename().string(), link))
            links.push_back(std::move(link));
    }
    std::sort(links.begin(), links.end(), [](const SysfsLink& a, const SysfsLink& b) {
        // Directory order is not fixed. The name settles ties, as between links whose index could
        // not be read and is 0.
        return a.index != b.index ? a.index < b.index : a.name < b.name;
    });
    return links;
}

int InterfaceTypeOf(const SysfsLink& link) {
    switch (link.arpType) {
        // Wireless links can report the Ethernet type as well, so the separate flag decides.
        case kArpEther: return link.wireless ? kTypeWireless : kTypeEthernet;
        case kArpPpp: return kTypePpp;
        case kArpLoopback: return kTypeLoopback;
        default: return kTypeOther;
    }
}

int OperStatusOf(const std::string& operState) {
    if (operState == "up") return kOperOperational;
    // The kernel reports "unknown" for links without carrier detection (lo, tun);
    // they carry traffic.
    if (operState == "unknown") return kOperConnected;
    if (operState == "dormant") return kOperDormant;
    // Also reached for an empty text, when the state could not be read.
    return kOperDown;
}

std::string DescribeLink(const SysfsLink& link) {
    // Gives "Maker Adapter (driver)" when all parts are known, then falls back to the driver and
    // at last to the interface name.
    if (!link.product.empty())
        return link.driver.empty() ? link.product : link.product + " (" + link.driver + ")";
    if (!link.driver.empty()) return link.driver;
    return link.name;
}

bool UsesArp(const SysfsLink& link) {
    return link.arpType == kArpEther && (link.flags & IFF_NOARP) == 0;
}

}  // namespace platform::lnx
