// A private state home per test: XDG_STATE_HOME points into a fresh temporary folder,
// removed again at the end. It is the sandbox root as well, so that the registry store
// (and any peer process started from here) stays off the machine's files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace history {

class StateHomeSandbox {
public:
    StateHomeSandbox() {
        std::string pattern = std::filesystem::temp_directory_path() / "vok-history-XXXXXX";
        if (mkdtemp(pattern.data())) root_ = pattern;
        setenv("XDG_STATE_HOME", root_.c_str(), 1);
        setenv("VOKDNSOPT_ROOT", root_.c_str(), 1);
    }
    ~StateHomeSandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    StateHomeSandbox(const StateHomeSandbox&) = delete;
    StateHomeSandbox& operator=(const StateHomeSandbox&) = delete;

    const std::string& Root() const { return root_; }
    std::string Folder() const { return root_ + "/VokDnsOpt"; }
    std::string File() const { return Folder() + "/OptimizeRecord.dat"; }

    void WriteFile(const std::vector<uint8_t>& bytes) const {
        std::filesystem::create_directories(Folder());
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string root_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string FixturePath(const std::string& name) {
    const char* source = std::getenv("VOK_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/unit/history/fixtures/" + name;
}

}  // namespace history
