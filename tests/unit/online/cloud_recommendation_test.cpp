/*
 * Checks the binary request record byte by byte and then the sources of the values around it.
 * Uint32At and TextAt decode the record from its raw bytes instead of its fields, so a shifted or
 * resized field shows up as a wrong value. The remaining tests cover what callers get when the
 * component libraries are absent: a failed fetch, and a machine id taken from the registry fake
 * that the test installs first.
 */
#include "online/cloud_recommendation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/registry/memory_registry.h"

namespace online {
namespace {

// Reads four bytes as little-endian, so DC 00 00 00 gives 220. Each byte is cast before it is
// shifted; otherwise a top byte of 0x80 or more would be shifted into the sign bit of an int.
uint32_t Uint32At(const ConfigRequest& r, size_t offset) {
    return static_cast<uint32_t>(r.bytes[offset]) |
           static_cast<uint32_t>(r.bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(r.bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(r.bytes[offset + 3]) << 24;
}

// The UTF-16 field at offset up to its terminator; "!" when the 32 units hold none or
// anything follows the terminator.
std::u16string TextAt(const ConfigRequest& r, size_t offset) {
    std::u16string text;
    size_t unit = 0;
    for (; unit < 32; ++unit) {
        const char16_t c =
            static_cast<char16_t>(r.bytes[offset + 2 * unit] | r.bytes[offset + 2 * unit + 1] << 8);
        if (c == 0) break;
        text.push_back(c);
    }
    // The loop ended without meeting a terminator. The "!" matches none of the expected texts, so
    // the comparison in the test fails.
    if (unit == 32) return u"!";
    for (size_t i = offset + 2 * unit; i < offset + 64; ++i) {
        if (r.bytes[i] != 0) return u"!";
    }
    return text;
}

TEST(ConfigRequest, LaysOutThe220ByteRecord) {
    // The size adds up as 4 bytes, three texts of 64 bytes and six 4-byte numbers: 4 + 192 + 24 =
    // 220. The offsets below follow from the same sum.
    static_assert(sizeof(ConfigRequest) == 220);
    const ConfigRequest r = MakeConfigRequest(L"1.2.3.4");
    EXPECT_EQ(Uint32At(r, 0), 220u);
    EXPECT_EQ(TextAt(r, 4), u"Tarnel");
    EXPECT_EQ(TextAt(r, 68), u"sysrepair");
    EXPECT_EQ(TextAt(r, 132), u"1.2.3.4");
    EXPECT_EQ(Uint32At(r, 196), 0u);
    EXPECT_EQ(Uint32At(r, 200), 0u);
    EXPECT_EQ(Uint32At(r, 204), 0u);
    EXPECT_EQ(Uint32At(r, 208), 2u);
    EXPECT_EQ(Uint32At(r, 212), 0u);
    EXPECT_EQ(Uint32At(r, 216), 5000u);
}

TEST(ConfigRequest, TextsKeepRoomForTheTerminator) {
    const ConfigRequest r = MakeConfigRequest(std::wstring(40, L'7'));
    // Of 32 units one is kept for the terminator, so 40 characters are cut to 31.
    EXPECT_EQ(TextAt(r, 132), std::u16string(31, u'7'));
    // A character outside the basic plane takes two units and is never cut in half.
    const ConfigRequest s = MakeConfigRequest(std::wstring(30, L'1') + L"\U0001F600");
    // 30 digits leave one free unit before the terminator. The pair needs two, so it is dropped
    // whole and that unit stays zero.
    EXPECT_EQ(TextAt(s, 132), std::u16string(30, u'1'));
    const ConfigRequest t = MakeConfigRequest(L"\U0001F600");
    EXPECT_EQ(TextAt(t, 132), u"\U0001F600");
    EXPECT_EQ(Uint32At(s, 196), 0u);  // the next field is untouched
}

TEST(FetchCloudRecommendation, FalseWithoutTheUtilityLibrary) {
    CloudRecommendation record;
    EXPECT_FALSE(FetchCloudRecommendation(&record));
    EXPECT_FALSE(FetchCloudRecommendation(nullptr));
}

TEST(MachineId, FallsBackToTheRegistryWithoutTheBaseLibrary) {
    auto registry = std::make_shared<platform::MemoryRegistry>();
    platform::InstallRegistry(registry);
    EXPECT_EQ(MachineId(), L"");  // neither library nor value

    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, L"SOFTWARE\\Tarnel\\Zunder", L"mid",
                                  L"abc-123"));
    // The same process now gets a different answer, so an earlier empty result must not be cached.
    EXPECT_EQ(MachineId(), L"abc-123");

    // 127 characters and the terminator fill the 256 bytes; one more does not fit.
    const std::wstring longest(127, L'm');
    registry->SetText(platform::Hive::LocalMachine, L"SOFTWARE\\Tarnel\\Zunder", L"mid", longest);
    EXPECT_EQ(MachineId(), longest);
    registry->SetText(platform::Hive::LocalMachine, L"SOFTWARE\\Tarnel\\Zunder", L"mid",
                      longest + L"m");
    // A value that is too long gives an empty id, not a shortened one.
    EXPECT_EQ(MachineId(), L"");
}

// The version is that of the running program, so the test program itself has to be built with
// version 1.2.3.4.
TEST(ExeFileVersion, ReadsTheProgramsVersionBlock) { EXPECT_EQ(ExeFileVersion(), L"1.2.3.4"); }

}  // namespace
}  // namespace online
