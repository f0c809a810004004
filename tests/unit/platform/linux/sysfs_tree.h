// A sysfs tree in a temporary folder, laid out as the kernel shows it (class/net/IF are
// links into devices/), for tests of the readers that take a sysfs root.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/sysfs_links.h"
#include "tests/support/temp_folder.h"

namespace voktest {

namespace fs = std::filesystem;

class SysfsTree {
public:
    SysfsTree() : root_(folder_.path()) { fs::create_directories(root_ / "class" / "net"); }
    std::string Root() const { return root_.string(); }

    // deviceDir empty: a virtual interface under devices/virtual/net.
    fs::path Add(const std::string& name, int index, unsigned type, const std::string& operstate,
                 const std::string& deviceDir = "") {
        const fs::path dir = deviceDir.empty() ? root_ / "devices/virtual/net" / name
                                               : root_ / "devices" / deviceDir / "net" / name;
        fs::create_directories(dir);
        Write(dir / "ifindex", std::to_string(index));
        Write(dir / "type", std::to_string(type));
        Write(dir / "operstate", operstate);
        Write(dir / "flags", "0x1003");
        Write(dir / "uevent", "INTERFACE=" + name + "\nIFINDEX=" + std::to_string(index));
        if (!deviceDir.empty()) fs::create_directory_symlink("../..", dir / "device");
        fs::create_directory_symlink(fs::relative(dir, root_ / "class/net"), root_ / "class/net" / name);
        return dir;
    }
    fs::path Path(const std::string& relative) const { return root_ / relative; }
    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text << "\n";
    }

private:
    vok_test::TempFolder folder_;
    fs::path root_;
};

}  // namespace voktest
