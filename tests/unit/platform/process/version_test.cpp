#include "platform/process/version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/process/paths.h"

namespace platform {
namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(FileVersion, ReadsTheBlockTheBuildEmbedded) {
    const auto version = ReadFileVersion(ProgramFileName());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->mostSignificant, (2u << 16) | 7u);
    EXPECT_EQ(version->leastSignificant, (65535u << 16) | 8u);
    EXPECT_EQ(FormatFileVersion(*version), "2.7.65535.8");
    EXPECT_EQ(FormatFileVersion({(1u << 16) | 2u, (3u << 16) | 4u}), "1.2.3.4");
}

TEST(FileVersion, NoVersionWithoutAValidBlock) {
    std::vector<uint8_t> bytes = ReadBytes(ProgramFileName());
    ASSERT_TRUE(FindVersionBlock(bytes.data(), bytes.size()));

    // Every cut of the file, and a damaged magic, give no version; nothing reads past
    // the end.
    for (size_t size : {size_t{0}, size_t{3}, size_t{16}, size_t{63}, size_t{64}, bytes.size() / 2,
                        bytes.size() - 1}) {
        EXPECT_FALSE(FindVersionBlock(bytes.data(), size)) << size;
    }
    const uint8_t magic[] = {'V', 'O', 'K', 'V', 'E', 'R', 'S', 0};
    // The magic stands in the block and in the reader's own constant: damage both.
    int damaged = 0;
    for (uint8_t* at = bytes.data();
         (at = static_cast<uint8_t*>(
              memmem(at, bytes.data() + bytes.size() - at, magic, sizeof magic)));
         ++damaged) {
        at[0] = 'X';
    }
    ASSERT_GT(damaged, 0);
    EXPECT_FALSE(FindVersionBlock(bytes.data(), bytes.size()));

    const std::string text =
        "\x7f"
        "ELF but nothing else";
    EXPECT_FALSE(FindVersionBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_FALSE(ReadFileVersion("/nonexistent/file"));
    EXPECT_FALSE(ReadFileVersion("/bin/sh"));  // an ELF file without a block
}

}  // namespace
}  // namespace platform
