/*
 * Checks conversion between narrow and wide text, splitting, and printf-style formatting, mostly
 * at the edges: malformed bytes, empty pieces and results longer than a small buffer.
 */
#include "engine/text_helpers.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(TextConversion, RoundTripsChineseAndAddresses) {
    EXPECT_EQ(AnsiToWide("114.114.114.114"), L"114.114.114.114");
    EXPECT_EQ(AnsiToWide("谷歌DNS"), L"谷歌DNS");
    EXPECT_EQ(WideToAnsi(L"存在风险"), "存在风险");
    // Four bytes become one element, which holds where wchar_t has 32 bits.
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), std::wstring(1, wchar_t(0x1F600)));
    EXPECT_EQ(AnsiToWide(""), L"");
    // Embedded NULs are characters like any other: the length is what counts.
    EXPECT_EQ(AnsiToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(TextConversion, BrokenInputIsReplacedNotDropped) {
    // The literal is split because a hex escape would otherwise take the b as another digit.
    EXPECT_EQ(Utf8ToWide("a\xFF" "b"), L"a\uFFFDb");
    EXPECT_EQ(Utf8ToWide("\xE4\xB8"), L"\uFFFD");           // cut off mid-character
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), L"\uFFFD");           // overlong
    // Towards narrow text the replacement is a question mark, not U+FFFD.
    EXPECT_EQ(WideToAnsi(std::wstring(1, wchar_t(0xD800))), "?");  // lone surrogate
}

TEST(SplitText, PiecesAroundEverySeparator) {
    struct Row {
        std::string text, separator;
        std::vector<std::string> pieces;
    };
    // The number of pieces is the number of separators plus one, so empty text gives one empty
    // piece.
    const Row rows[] = {
        {"a.b.", ".", {"a", "b", ""}},
        {"", ".", {""}},
        {"www.qq.com", ".", {"www", "qq", "com"}},
        {"a..b", ".", {"a", "", "b"}},
        {"1\n2\n", "\n", {"1", "2", ""}},
        {"x<>y<>", "<>", {"x", "y", ""}},
    };
    for (const auto& row : rows) EXPECT_EQ(SplitText(row.text, row.separator), row.pieces) << row.text;
    EXPECT_EQ(SplitText(std::wstring(L"甲,乙"), std::wstring(L",")),
              (std::vector<std::wstring>{L"甲", L"乙"}));
}

TEST(Format, WideFormatTakesWideStrings) {
    EXPECT_EQ(FormatWide(L"%.2f秒", 1.2345), L"1.23秒");
    EXPECT_EQ(FormatWide(L"%s-%d", L"宽", 7), L"宽-7");
    // Plain %s takes wide text here, so narrow arguments need %S or %hs.
    EXPECT_EQ(FormatWide(L"%S|%hs|%ls", "narrow", "h", L"l"), L"narrow|h|l");
    // 2.25 is an exact tie and rounds to the even digit, 2.2.
    EXPECT_EQ(FormatWide(L"%c%-3s|%5.1f%%", L'甲', L"ab", 2.25), L"甲ab |  2.2%");
    const std::wstring longText(5000, L'x');
    EXPECT_EQ(FormatWide(L"[%s]", longText.c_str()).size(), 5002u);
}

TEST(Format, NarrowFormat) {
    EXPECT_EQ(FormatNarrow("%s:%u", "host", 53u), "host:53");
    EXPECT_EQ(FormatNarrow("%02x%02x", 0xab, 0x1), "ab01");
    EXPECT_EQ(FormatNarrow("%s", std::string(3000, 'y').c_str()).size(), 3000u);
}

}  // namespace
}  // namespace engine
