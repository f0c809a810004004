// platform/process/version: the file version a program carries.
//
// The build embeds a version block in each program file (cmake/VokVersion.cmake): an
// ELF section ".vok_version" of 16 bytes, the magic "VOKVERS\0" and then the two 32-bit
// little-endian words of the file version, most significant first, each holding two
// 16-bit parts (major << 16 | minor, patch << 16 | build). A file without that section
// has no version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct FileVersion {
    uint32_t mostSignificant = 0;
    uint32_t leastSignificant = 0;

    bool operator==(const FileVersion&) const = default;
};

inline constexpr const char* kVersionSectionName = ".vok_version";
inline constexpr size_t kVersionBlockSize = 16;

// "%d.%d.%d.%d": the high and low halves of the most significant word, then of the
// least significant one.
std::string FormatFileVersion(const FileVersion& version);

// Reads size bytes at offset into out; false when the source does not hold them all.
using ByteSource = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;

// The version block of an ELF image (32- or 64-bit, little-endian), read through source.
// Absent for anything that is not such an image or holds no valid block.
std::optional<FileVersion> FindVersionBlock(const ByteSource& source);
std::optional<FileVersion> FindVersionBlock(const uint8_t* data, size_t size);

// The version block of the file at path; absent when it cannot be read or has none.
std::optional<FileVersion> ReadFileVersion(const std::string& path);

}  // namespace platform
