/*
 * Finds the version block of an ELF image by walking its section headers, and formats the version.
 * The parser reads only through a ByteSource, so it serves a memory buffer and an open file alike,
 * and it gives up at the first read the source refuses. It goes from the file header to section 0,
 * then to the section name table, then through the sections until one bears the wanted name.
 */
#include "platform/process/version.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {
namespace {

constexpr uint8_t kMagic[8] = {'V', 'O', 'K', 'V', 'E', 'R', 'S', 0};
constexpr uint16_t kSectionIndexExtended = 0xFFFF;
constexpr uint32_t kSectionNoBits = 8;
// These bound numbers taken from the file, so that a damaged header causes neither an endless walk
// nor a huge allocation.
constexpr size_t kMaxSections = 1 << 16;
constexpr size_t kMaxNameTable = 1 << 20;

// Gives the same result on any host byte order: the bytes 34 12 (hex) give 0x1234. At most 8 bytes
// fit.
uint64_t ReadLe(const uint8_t* p, size_t size) {
    uint64_t v = 0;
    for (size_t i = size; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// Field positions that differ between the two ELF classes.
struct ElfLayout {
    size_t headerSize;
    size_t shoff, shoffSize;
    size_t shentsize, shnum, shstrndx;
    size_t sectionHeaderSize;
    // These offsets count from the start of a section header, the ones above from the start of the
    // file header. wordSize is the width of the offset and size fields.
    size_t shType, shOffset, shSize, shLink, wordSize;
};

constexpr ElfLayout kElf32 = {52, 0x20, 4, 0x2E, 0x30, 0x32, 40, 0x04, 0x10, 0x14, 0x18, 4};
constexpr ElfLayout kElf64 = {64, 0x28, 8, 0x3A, 0x3C, 0x3E, 64, 0x04, 0x18, 0x20, 0x28, 8};

struct SectionHeader {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

}  // namespace

std::optional<FileVersion> FindVersionBlock(const ByteSource& source) {
    uint8_t header[64] = {};
    // The first 16 bytes are laid out alike in both classes and tell which one it is; only then is
    // the full header's length known.
    if (!source(0, 16, header)) return std::nullopt;
    if (std::memcmp(header,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        header[5] != 1)
        return std::nullopt;
    const ElfLayout* layout = header[4] == 1 ? &kElf32 : header[4] == 2 ? &kElf64 : nullptr;
    if (!layout || !source(0, layout->headerSize, header)) return std::nullopt;

    const uint64_t shoff = ReadLe(header + layout->shoff, layout->shoffSize);
    const size_t entrySize = ReadLe(header + layout->shentsize, 2);
    uint64_t count = ReadLe(header + layout->shnum, 2);
    uint64_t nameIndex = ReadLe(header + layout->shstrndx, 2);
    // Entries may be longer than the fields known here: entrySize sets the step between them, the
    // layout's size what is read. Refusing smaller ones also keeps a zero out of the division in
    // readSection.
    if (shoff == 0 || entrySize < layout->sectionHeaderSize) return std::nullopt;

    auto readSection = [&](uint64_t index, SectionHeader* out) {
        uint8_t raw[64] = {};
        // Refuses an index whose offset would wrap around 64 bits and land somewhere else in the
        // file.
        if (index > (UINT64_MAX - shoff) / entrySize) return false;
        if (!source(shoff + index * entrySize, layout->sectionHeaderSize, raw)) return false;
        out->name = static_cast<uint32_t>(ReadLe(raw, 4));
        out->type = static_cast<uint32_t>(ReadLe(raw + layout->shType, 4));
        out->offset = ReadLe(raw + layout->shOffset, layout->wordSize);
        out->size = ReadLe(raw + layout->shSize, layout->wordSize);
        out->link = static_cast<uint32_t>(ReadLe(raw + layout->shLink, 4));
        return true;
    };

    // Many sections or a high name-table index live in section 0.
    SectionHeader first;
    if (!readSection(0, &first)) return std::nullopt;
    if (count == 0) count = first.size;
    if (nameIndex == kSectionIndexExtended) nameIndex = first.link;
    if (count == 0 || count > kMaxSections || nameIndex >= count) return std::nullopt;

    SectionHeader names;
    if (!readSection(nameIndex, &names) || names.size == 0 || names.size > kMaxNameTable) {
        return std::nullopt;
    }
    std::vector<uint8_t> table(static_cast<size_t>(names.size));
    if (!source(names.offset, table.size(), table.data())) return std::nullopt;

    const size_t wantedLength = std::strlen(kVersionSectionName);
    for (uint64_t i = 1; i < count; ++i) {
        SectionHeader section;
        if (!readSection(i, &section)) return std::nullopt;
        // The 12 characters of ".vok_version" and their terminating zero must fit, so at least 13
        // bytes have to be left. Comparing the zero as well keeps a longer name with the same
        // beginning from matching.
        if (section.name >= table.size() || table.size() - section.name <= wantedLength) continue;
        if (std::memcmp(table.data() + section.name, kVersionSectionName, wantedLength + 1) != 0) {
            continue;
        }
        // The first section of this name decides: when it is unusable the search ends, even if
        // another follows. A section of this type occupies no bytes in the file, so there is no
        // block to read.
        if (section.type == kSectionNoBits || section.size < kVersionBlockSize) return std::nullopt;
        uint8_t block[kVersionBlockSize];
        if (!source(section.offset, sizeof block, block)) return std::nullopt;
        if (std::memcmp(block, kMagic, sizeof kMagic) != 0) return std::nullopt;
        return FileVersion{static_cast<uint32_t>(ReadLe(block + 8, 4)),
                           static_cast<uint32_t>(ReadLe(block + 12, 4))};
    }
    return std::nullopt;
}

std::string FormatFileVersion(const FileVersion& version) {
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(version.mostSignificant >> 16),
                  static_cast<int>(version.mostSignificant & 0xFFFF),
                  static_cast<int>(version.leastSignificant >> 16),
                  static_cast<int>(version.leastSignificant & 0xFFFF));
    return text;
}

std::optional<FileVersion> FindVersionBlock(const uint8_t* data, size_t size) {
    return FindVersionBlock([data, size](uint64_t offset, size_t length, uint8_t* out) {
        // The length is compared with what is left after offset, because offset + length could
        // wrap.
        if (!data || offset > size || length > size - offset) return false;
        if (length) std::memcpy(out, data + offset, length);
        return true;
    });
}

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto result = FindVersionBlock([fd](uint64_t offset, size_t length, uint8_t* out) {
        size_t done = 0;
        while (done < length) {
            const ssize_t n =
                pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
            // pread may deliver less than asked, hence the loop; 0 means the file ends before the
            // range does, which fails like an error.
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    });
    close(fd);
    return result;
}

}  // namespace platform
