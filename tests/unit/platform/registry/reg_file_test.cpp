/*
 * Checks the conversion between a registry tree and the text of a .reg file, in memory and without
 * touching the disk. One group of tests formats a tree and compares the text, or parses it back
 * and expects an equal tree. The other group feeds hand-made text to the parser: variants it must
 * accept, in UTF-8 and UTF-16, and faults that must make it refuse the whole text. In both
 * directions a failed call has to leave the caller's output as it was.
 */
#include "platform/registry/reg_file.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The header constant has no line end of its own. The rows with CRLF use the constant directly for
// that reason.
std::string Header() { return std::string(kRegFileHeader) + "\n"; }

// A key line with depth names below the hive.
std::string DeepKeyLine(size_t depth) {
    // The hive name does not count towards the depth: a depth of 2 gives [HKEY_LOCAL_MACHINE\k\k].
    std::string line = "[HKEY_LOCAL_MACHINE";
    for (size_t i = 0; i < depth; ++i) line += "\\k";
    return line + "]\n";
}

TEST(RegFile, WritesTheReadableForm) {
    RegistryTree tree;
    // Only the deepest key is asked for. SYSTEM is created on the way and must get a section of
    // its own although it holds no value.
    auto& key = tree.FindOrCreate({L"SYSTEM", L"Tcpip"});
    key.SetValue(L"NameServer", RegistryText(L"8.8.8.8,8.8.4.4"));
    // A dword is padded to eight lower-case digits, so 0x84 becomes 00000084.
    key.SetValue(L"Characteristics", RegistryDword(0x84));
    key.SetValue(L"Blob", {REG_BINARY, {0x01, 0xAB}});
    // The bytes are the letter A, its terminator and the empty text that ends the list. A type
    // without a notation of its own is written as hex with the type number, here 7.
    key.SetValue(L"Multi", {REG_MULTI_SZ, {0x41, 0, 0, 0, 0, 0}});
    // The empty name stands for the key's default value, written as @ without quotes. Quotes and
    // backslashes inside the text each get a backslash in front.
    key.SetValue(L"", RegistryText(L"say \"C:\\x\""));
    tree.Root().SetValue(L"AtRoot", RegistryDword(1));
    std::string text;
    ASSERT_TRUE(FormatRegFile(Hive::LocalMachine, tree, &text));
    // Values are expected in the order in which they were set, not sorted by name.
    EXPECT_EQ(text, Header() +
                        "\n[HKEY_LOCAL_MACHINE]\n\"AtRoot\"=dword:00000001\n"
                        "\n[HKEY_LOCAL_MACHINE\\SYSTEM]\n"
                        "\n[HKEY_LOCAL_MACHINE\\SYSTEM\\Tcpip]\n"
                        "\"NameServer\"=\"8.8.8.8,8.8.4.4\"\n"
                        "\"Characteristics\"=dword:00000084\n"
                        "\"Blob\"=hex:01,ab\n"
                        "\"Multi\"=hex(7):41,00,00,00,00,00\n"
                        "@=\"say \\\"C:\\\\x\\\"\"\n");
}

TEST(RegFile, EveryValueSurvivesTheRoundTrip) {
    RegistryTree tree;
    // The key name itself holds quotes, brackets and a character outside ASCII, so the parser must
    // not end the key line at the first closing bracket.
    auto& key = tree.FindOrCreate({L"Software", L"天 \"q\" [x]"});
    // Many rows hold data that the plain notation of their type cannot carry: a text with a line
    // break or without a terminator, a dword of three bytes. These must come back with the same
    // type and the same bytes, not tidied up.
    const std::vector<std::pair<std::wstring, RegistryValue>> values = {
        {L"chinese", RegistryText(L"谷歌DNS 😀")},
        {L"empty text", RegistryText(L"")},
        {L"newline", RegistryText(L"a\nb")},                       // written as hex(1)
        {L"odd", {REG_SZ, {0x41, 0x00, 0x42}}},                    // no terminator
        {L"inner nul", {REG_SZ, {0x41, 0, 0, 0, 0x42, 0, 0, 0}}},  // two texts
        {L"lone surrogate", {REG_SZ, {0x00, 0xD8, 0, 0}}},
        {L"short dword", {REG_DWORD, {1, 2, 3}}},
        {L"empty binary", {REG_BINARY, {}}},
        {L"long binary", {REG_BINARY, std::vector<uint8_t>(300, 0x5A)}},
        {L"qword", {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {L"big type", {0x12345678u, {9}}},
        {L"slash\\and\"quote", RegistryDword(0xFFFFFFFFu)},
    };
    for (const auto& [name, value] : values) key.SetValue(name, value);
    // A key without values has nothing but its section line to survive by.
    tree.FindOrCreate({L"Software", L"empty key"});

    std::string text;
    ASSERT_TRUE(FormatRegFile(Hive::CurrentUser, tree, &text));
    // The text with a line break must fall back to the hex notation of type 1, since a quoted text
    // has to stay on one line.
    for (const auto& line : {"\"long binary\"=hex:5a,", "\"newline\"=hex(1):"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    size_t longest = 0;
    // Measures each line without its line end. The 300 bytes of the long value alone take 899
    // characters as digits and commas, so the limit holds only if the list is continued over
    // several lines.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        longest = std::max(longest, end - start);
    }
    EXPECT_LE(longest, 80u);  // long lists are wrapped

    RegistryTree back;
    ASSERT_TRUE(ParseRegFile(Hive::CurrentUser, text, &back)) << text;
    // Equality of the whole tree also catches extra keys or values that looking up each name would
    // miss.
    EXPECT_EQ(back, tree);
}

TEST(RegFile, NamesItCannotCarryAreRefused) {
    RegistryTree tree;
    tree.FindOrCreate({L"A"}).SetValue(L"line\nbreak", RegistryDword(1));
    // The marker shows that the output is set on success alone: a refused tree must not leave half
    // a file in the caller's string.
    std::string text = "before";
    EXPECT_FALSE(FormatRegFile(Hive::LocalMachine, tree, &text));
    EXPECT_EQ(text, "before");
    EXPECT_FALSE(RepresentableName(L"tab\there"));
    EXPECT_TRUE(RepresentableName(L"{4D36E972-E325-11CE-BFC1-08002BE10318}"));
}

TEST(RegFile, ReadsHandWrittenAndExportedFiles) {
    struct Row {
        const char* name;
        std::string text;
    };
    // The last value is continued: the backslash at the line end joins the next line, whose indent
    // is skipped, and the bytes are 1, 2, 3.
    const std::string body =
        "[HKEY_LOCAL_MACHINE\\Net]\n"
        "\"Text\"=\"a\\\\b\"\n"
        "\"Bytes\"=hex:01,02,\\\n"
        "  03\n";
    // The three rows differ in form but must give the same Text and Bytes. Between them they cover
    // a UTF-8 byte-order mark, CRLF, comments, spaces around the equals sign and after commas, a
    // lower-case hive name and a dword with a single digit.
    const Row rows[] = {
        {"plain", Header() + body},
        {"crlf and comments",
         "\xEF\xBB\xBF" + std::string(kRegFileHeader) +
             "\r\n; a comment\r\n\r\n[HKEY_LOCAL_MACHINE\\Net]\r\n"
             "\"Text\" = \"a\\\\b\"   \r\n\"Bytes\"=hex:01, 02,\\\r\n  03\r\n"},
        {"lower-case hive and short dword", Header() +
                                                "[hkey_local_machine\\Net]\n\"Text\"=\"a\\\\b\"\n"
                                                "\"Bytes\"=hex:01,02,03\n\"D\"=dword:a\n"},
    };
    for (const auto& row : rows) {
        RegistryTree tree;
        ASSERT_TRUE(ParseRegFile(Hive::LocalMachine, row.text, &tree)) << row.name;
        // Looked up in lower case although the files write Net, since names match without regard
        // to case.
        const RegistryTreeKey* key = tree.Find({L"net"});
        ASSERT_TRUE(key) << row.name;
        ASSERT_TRUE(key->FindValue(L"text")) << row.name;
        // In the file the text is a\\b, with the backslash doubled. Parsing must give back a
        // single one.
        EXPECT_EQ(*key->FindValue(L"Text"), RegistryText(L"a\\b")) << row.name;
        EXPECT_EQ(*key->FindValue(L"Bytes"), (RegistryValue{REG_BINARY, {1, 2, 3}})) << row.name;
    }

    // The editor's own export: UTF-16LE with a byte-order mark and CRLF.
    const std::string utf8 = std::string(kRegFileHeader) +
                             "\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tarnel]\r\n"
                             "\"DefaultSkin\"=\"默认\"\r\n";
    std::u16string units;
    for (wchar_t c :
         L"Windows Registry Editor Version "
         L"5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tarnel]\r\n\"DefaultSkin\"=\"默认\"\r\n") {
        // The loop runs over a string literal, so it also meets the closing NUL, which is left
        // out. One unit per character is enough because the text has no character beyond U+FFFF.
        if (c) units.push_back(static_cast<char16_t>(c));
    }
    std::string utf16 = "\xFF\xFE";
    for (char16_t u : units) {
        // Low byte first, to match the FF FE mark: 默 is U+9ED8 and becomes D8 9E.
        utf16.push_back(static_cast<char>(u & 0xFF));
        utf16.push_back(static_cast<char>(u >> 8));
    }
    RegistryTree tree;
    ASSERT_TRUE(ParseRegFile(Hive::CurrentUser, utf16, &tree));
    const RegistryTreeKey* key = tree.Find({L"Software", L"Tarnel"});
    ASSERT_TRUE(key);
    EXPECT_EQ(*key->FindValue(L"DefaultSkin"), RegistryText(L"默认"));
    RegistryTree same;
    ASSERT_TRUE(ParseRegFile(Hive::CurrentUser, utf8, &same));
    // The same content in either encoding must give equal trees.
    EXPECT_EQ(same, tree);
}

TEST(RegFile, KeysAsDeepAsTheRegistryAllowsAreRead) {
    RegistryTree tree;
    // Exactly the limit is accepted here. One level more is among the refused rows of the next
    // test, so the two together pin the boundary.
    ASSERT_TRUE(ParseRegFile(Hive::LocalMachine, Header() + DeepKeyLine(kMaxKeyDepth), &tree));
    EXPECT_TRUE(tree.Find(std::vector<std::wstring>(kMaxKeyDepth, L"k")));
}

TEST(RegFile, AnyInconsistencyDropsTheWholeFile) {
    struct Row {
        const char* reason;
        std::string text;
    };
    const std::string key = "[HKEY_LOCAL_MACHINE\\A]\n";
    // Apart from the empty text, each row breaks a single rule, so a failure points at the check
    // that is missing. The nine-digit dword is refused for its length, although its value is 1.
    // The odd UTF-16 row splits its literal because the letter A would otherwise be read as part
    // of the hex escape before it.
    const Row rows[] = {
        {"empty", ""},
        {"no header", key + "\"x\"=dword:1\n"},
        {"other version", "REGEDIT4\n" + key},
        {"key deletion", Header() + "[-HKEY_LOCAL_MACHINE\\A]\n"},
        {"value deletion", Header() + key + "\"x\"=-\n"},
        {"other hive", Header() + "[HKEY_CURRENT_USER\\A]\n"},
        {"empty key name", Header() + "[HKEY_LOCAL_MACHINE\\A\\\\B]\n"},
        {"unterminated key line", Header() + "[HKEY_LOCAL_MACHINE\\A\n"},
        {"key twice, other case", Header() + key + "[HKEY_LOCAL_MACHINE\\a]\n"},
        {"value twice, other case", Header() + key + "\"x\"=dword:1\n\"X\"=dword:2\n"},
        {"value outside a key", Header() + "\"x\"=dword:1\n"},
        {"unknown escape", Header() + key + "\"x\"=\"a\\nb\"\n"},
        {"unterminated text", Header() + key + "\"x\"=\"abc\n"},
        {"text then garbage", Header() + key + "\"x\"=\"abc\" z\n"},
        {"dword of nine digits", Header() + key + "\"x\"=dword:000000001\n"},
        {"dword not hex", Header() + key + "\"x\"=dword:0000000g\n"},
        {"hex of three digits", Header() + key + "\"x\"=hex:123\n"},
        {"hex trailing comma", Header() + key + "\"x\"=hex:12,\n"},
        {"hex type unclosed", Header() + key + "\"x\"=hex(7:00\n"},
        {"continuation at the end", Header() + key + "\"x\"=hex:01,\\\n"},
        {"empty quoted name", Header() + key + "\"\"=dword:1\n"},
        {"control character in a name", Header() + key + "\"a\tb\"=dword:1\n"},
        {"unknown data", Header() + key + "\"x\"=qword:1\n"},
        {"stray line", Header() + key + "hello\n"},
        {"malformed utf-8", Header() + key + "\"x\"=\"\xC3\x28\"\n"},
        {"overlong utf-8", Header() + key + "\"x\"=\"\xC0\xAF\"\n"},
        {"encoded surrogate", Header() + key + "\"x\"=\"\xED\xA0\x80\"\n"},
        {"utf-16 of odd length",
         "\xFF\xFE"
         "A"},
        {"key deeper than the registry allows", Header() + DeepKeyLine(kMaxKeyDepth + 1)},
        {"key nested far too deep", Header() + DeepKeyLine(200000)},
    };
    for (const auto& row : rows) {
        RegistryTree tree;
        // This key must outlive the failed parse: sections read before the fault must neither
        // replace nor empty the caller's tree.
        tree.FindOrCreate({L"kept"});
        EXPECT_FALSE(ParseRegFile(Hive::LocalMachine, row.text, &tree)) << row.reason;
        EXPECT_TRUE(tree.Find({L"kept"})) << row.reason;
    }
}

}  // namespace
}  // namespace platform
