/*
 * Reads a text file into numbered key and value pairs and looks keys up in the result. A failure
 * returns a fresh result without lines, so the pairs read before it are not seen by SettingsValue.
 */
#include "platform/process/settings_file.h"

#include <fstream>

namespace platform {
namespace {

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

SettingsFileRead ReadSettingsFile(const std::string& path) {
    SettingsFileRead file;
    std::ifstream in(path);
    if (!in) return {false, path + ": cannot be read", {}};
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            return {false, path + ":" + std::to_string(number) + ": no \"key = value\"", {}};
        }
        // Only the first '=' splits: "a = b=c" gives the key "a" and the value "b=c".
        file.lines.push_back({number, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
    }
    // The loop ends alike at the end of the file and on a read error; bad() tells them apart.
    if (in.bad()) return {false, path + ": cannot be read", {}};
    return file;
}

std::optional<std::string> SettingsValue(const SettingsFileRead& file, const std::string& key) {
    std::optional<std::string> value;
    for (const auto& line : file.lines) {
        if (line.key == key) value = line.value;
    }
    return value;
}

}  // namespace platform
