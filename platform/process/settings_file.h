// platform/process/settings_file: small text files of "key = value" lines, the form of the
// lab file and of VokUtil.conf.
//
// '#' starts a comment; blanks around keys and values and blank lines are dropped. A line
// without '=' makes the whole file unreadable, so that a typing mistake is never taken for
// a missing key.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SettingsLine {
    unsigned number = 0;  // 1 for the file's first line
    std::string key;
    std::string value;
};

struct SettingsFileRead {
    bool ok = true;
    // When not ok: "<path>: cannot be read" or "<path>:<line>: no "key = value"".
    std::string error;
    std::vector<SettingsLine> lines;
};

SettingsFileRead ReadSettingsFile(const std::string& path);

// The value of the last line with this key; nothing when there is none (or the file did
// not read), so that an empty value still counts.
std::optional<std::string> SettingsValue(const SettingsFileRead& file, const std::string& key);

}  // namespace platform
