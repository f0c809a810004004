/*
 * Checks the parts shared by the registry implementations, using the one that lives in memory. The
 * first tests cover the helpers that turn text into stored bytes and paths into names. The
 * MemoryRegistry tests then go through the same typed calls as the file store and expect the same
 * limits, name matching and refusals, with the exported .reg text as a view of the whole hive. The
 * last test swaps the registry that the rest of the process gets from GetRegistry.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include "platform/registry/memory_registry.h"
#include "platform/registry/reg_file.h"

namespace platform {
namespace {

// Three of its tests write below this path, each in a registry of its own, so none sees the values
// of another.
const std::wstring kKey = L"SYSTEM\\CurrentControlSet\\services\\Tcpip";

TEST(RegistryText, Utf16BytesWithTerminator) {
    // Seven characters and the terminator make 8 units of two bytes, 16 in all. An empty text
    // still takes the two bytes of its terminator.
    EXPECT_EQ(RegistryTextBytes(L"8.8.8.8").size(), 16u);
    EXPECT_EQ(RegistryTextBytes(L""), (std::vector<uint8_t>{0, 0}));
    // Low byte first: 甲 is U+7532 and is stored as 32 75.
    EXPECT_EQ(RegistryTextBytes(L"A甲"), (std::vector<uint8_t>{0x41, 0, 0x32, 0x75, 0, 0}));
    // Beyond the BMP: a surrogate pair, and back.
    const std::wstring emoji(1, wchar_t(0x1F600));
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits give D83D and its lower ten give DE00,
    // each stored low byte first.
    EXPECT_EQ(RegistryTextBytes(emoji), (std::vector<uint8_t>{0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
    EXPECT_EQ(RegistryBytesText(RegistryTextBytes(emoji)), emoji);
    // The text ends at the first NUL or at the end; an odd byte and a lone surrogate
    // do not break it.
    EXPECT_EQ(RegistryBytesText({0x61, 0, 0, 0, 0x62, 0}), L"a");
    // The third byte is half a unit and is dropped.
    EXPECT_EQ(RegistryBytesText({0x61, 0, 0x62}), L"a");
    // The bytes 00 D8 are the unit D800, a first half without its second. It becomes U+FFFD and
    // the letter after it is kept.
    EXPECT_EQ(RegistryBytesText({0x00, 0xD8, 0x61, 0}), L"\uFFFDa");
    EXPECT_EQ(RegistryTextBytes(std::wstring(1, wchar_t(0xDC00))),
              (std::vector<uint8_t>{0xFD, 0xFF, 0, 0}));
}

TEST(RegistryPath, SplitAndFold) {
    // Doubled and trailing backslashes yield no empty names, so callers may build paths by
    // appending a name and a backslash.
    EXPECT_EQ(SplitKeyPath(L"A\\B\\\\C\\"), (std::vector<std::wstring>{L"A", L"B", L"C"}));
    EXPECT_TRUE(SplitKeyPath(L"").empty());
    // Folding reaches letters beyond ASCII as well and leaves digits and punctuation alone.
    EXPECT_EQ(FoldKeyName(L"{4D36E972-E325}ÄÉ"), L"{4d36e972-e325}äé");
}

TEST(MemoryRegistry, ValueMustFitTheBuffer) {
    MemoryRegistry registry;
    ASSERT_TRUE(registry.SetText(Hive::LocalMachine, kKey, L"NameServer", L"8.8.8.8"));
    std::wstring text = L"untouched";
    EXPECT_FALSE(registry.GetText(Hive::LocalMachine, kKey, L"NameServer", 15, &text));
    EXPECT_EQ(text, L"untouched");
    EXPECT_TRUE(registry.GetText(Hive::LocalMachine, kKey, L"NameServer", 16, &text));
    EXPECT_EQ(text, L"8.8.8.8");
    // A dword is read from exactly four bytes; text does not fit there.
    uint32_t number = 0;
    EXPECT_FALSE(registry.GetDword(Hive::LocalMachine, kKey, L"NameServer", &number));
    ASSERT_TRUE(registry.SetDword(Hive::LocalMachine, kKey, L"Characteristics", 0x84));
    EXPECT_TRUE(registry.GetDword(Hive::LocalMachine, kKey, L"Characteristics", &number));
    EXPECT_EQ(number, 0x84u);
    // Two bytes are not widened to a number. The length has to be exactly four.
    ASSERT_TRUE(registry.SetValue(Hive::LocalMachine, kKey, L"Short", {REG_BINARY, {1, 2}}));
    EXPECT_FALSE(registry.GetDword(Hive::LocalMachine, kKey, L"Short", &number));
    // The hives are apart.
    EXPECT_FALSE(registry.GetText(Hive::CurrentUser, kKey, L"NameServer", 128, &text));
}

TEST(MemoryRegistry, NamesIgnoreCaseAndKeepTheirSpelling) {
    MemoryRegistry registry;
    ASSERT_TRUE(registry.SetText(Hive::LocalMachine, L"Soft\\Zeta", L"Name", L"1"));
    ASSERT_TRUE(registry.SetText(Hive::LocalMachine, L"SOFT\\alpha", L"X", L"2"));
    // Matches the key and value of the first call, so it replaces the data while the names keep
    // the spelling they were first given.
    ASSERT_TRUE(registry.SetText(Hive::LocalMachine, L"soft\\ZETA", L"NAME", L"3"));
    std::wstring text;
    EXPECT_TRUE(registry.GetText(Hive::LocalMachine, L"sOfT\\zEtA", L"name", 64, &text));
    EXPECT_EQ(text, L"3");

    auto key = registry.OpenKey(Hive::LocalMachine, L"soft");
    ASSERT_TRUE(key);
    std::wstring name;
    ASSERT_TRUE(key->EnumSubkey(0, 64, &name));
    // alpha comes first although Zeta was created earlier. The order ignores case too: by plain
    // character code the capital Z would precede the small a.
    EXPECT_EQ(name, L"alpha");
    ASSERT_TRUE(key->EnumSubkey(1, 64, &name));
    EXPECT_EQ(name, L"Zeta");
    EXPECT_FALSE(key->EnumSubkey(2, 64, &name));
    // The export follows the same order as the enumeration and shows the first spellings with the
    // latest data.
    EXPECT_EQ(registry.ExportRegText(Hive::LocalMachine),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Soft]\n\n"
              "[HKEY_LOCAL_MACHINE\\Soft\\alpha]\n\"X\"=\"2\"\n\n"
              "[HKEY_LOCAL_MACHINE\\Soft\\Zeta]\n\"Name\"=\"3\"\n");
}

TEST(MemoryRegistry, EnumerationRoomCountsTheTerminator) {
    MemoryRegistry registry;
    // Different letters fix the order, so index 0 is the name of 63 characters and index 1 the one
    // of 64.
    const std::wstring name63(63, L'k'), name64(64, L'm');
    ASSERT_TRUE(registry.SetDword(Hive::LocalMachine, L"Class\\" + name63, L"v", 1));
    ASSERT_TRUE(registry.SetDword(Hive::LocalMachine, L"Class\\" + name64, L"v", 1));
    auto key = registry.OpenKey(Hive::LocalMachine, L"Class");
    ASSERT_TRUE(key);
    std::wstring name;
    EXPECT_TRUE(key->EnumSubkey(0, 64, &name));
    EXPECT_EQ(name, name63);
    // Here the room counts characters, not bytes: 64 characters and a terminator need 65. The key
    // exists all the same, so a loop that takes false for the end would stop early at a name that
    // is too long.
    EXPECT_FALSE(key->EnumSubkey(1, 64, &name));
    EXPECT_TRUE(key->EnumSubkey(1, 65, &name));
    EXPECT_EQ(registry.OpenKey(Hive::LocalMachine, L"Class\\missing"), nullptr);
}

TEST(MemoryRegistry, RefusesWhatTheFileStoreCannotHold) {
    MemoryRegistry registry;
    EXPECT_FALSE(registry.SetDword(Hive::LocalMachine, L"A\nB", L"x", 1));
    EXPECT_FALSE(registry.SetDword(Hive::LocalMachine, L"A", L"x\ty", 1));
    std::wstring deep;
    // The condition is <= and so gives kMaxKeyDepth + 1 names, one more than is allowed.
    for (size_t i = 0; i <= kMaxKeyDepth; ++i) deep += L"k\\";
    EXPECT_FALSE(registry.SetDword(Hive::LocalMachine, deep, L"x", 1));
    // The second call above had a valid key and a bad value name. Both must be checked before the
    // key is created, or an empty A would remain.
    EXPECT_EQ(registry.OpenKey(Hive::LocalMachine, L"A"), nullptr);  // nothing was created
    EXPECT_EQ(registry.ExportRegText(Hive::LocalMachine), "Windows Registry Editor Version 5.00\n");
}

TEST(MemoryRegistry, DeleteNeedsAnExistingValue) {
    MemoryRegistry registry;
    EXPECT_FALSE(registry.DeleteValue(Hive::LocalMachine, kKey, L"NameServer"));
    EXPECT_EQ(registry.OpenKey(Hive::LocalMachine, kKey), nullptr);  // nothing was created
    ASSERT_TRUE(registry.SetText(Hive::LocalMachine, kKey, L"NameServer", L"1.1.1.1"));
    // The name is given in lower case and still finds the value. The same delete then fails, as
    // nothing is left to remove.
    EXPECT_TRUE(registry.DeleteValue(Hive::LocalMachine, kKey, L"nameserver"));
    EXPECT_FALSE(registry.DeleteValue(Hive::LocalMachine, kKey, L"NameServer"));
    // The key stays, like the original's.
    EXPECT_NE(registry.OpenKey(Hive::LocalMachine, kKey), nullptr);
}

TEST(RegistryAccessor, InstalledImplementationServes) {
    auto fake = std::make_shared<MemoryRegistry>();
    // Installing returns the registry that was there before. Null is expected here, so no earlier
    // test in this process may leave one installed.
    EXPECT_EQ(InstallRegistry(fake), nullptr);
    EXPECT_EQ(&GetRegistry(), fake.get());
    // Passing null takes the fake out again and hands it back, which leaves nothing installed for
    // the tests that follow.
    EXPECT_EQ(InstallRegistry(nullptr), fake);
}

}  // namespace
}  // namespace platform
