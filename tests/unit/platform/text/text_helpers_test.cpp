#include "platform/text/text_helpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <filesystem>

namespace platform {
namespace {

TEST(TextConversion, RoundTripsChineseAndAddresses) {
    EXPECT_EQ(AnsiToWide("114.114.114.114"), L"114.114.114.114");
    EXPECT_EQ(AnsiToWide("谷歌DNS"), L"谷歌DNS");
    EXPECT_EQ(WideToAnsi(L"存在风险"), "存在风险");
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), std::wstring(1, wchar_t(0x1F600)));
    EXPECT_EQ(AnsiToWide(""), L"");
    // Embedded NULs are characters like any other: the length is what counts.
    EXPECT_EQ(AnsiToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(TextConversion, BrokenInputIsReplacedNotDropped) {
    EXPECT_EQ(Utf8ToWide("a\xFF" "b"), L"a\uFFFDb");
    EXPECT_EQ(Utf8ToWide("\xE4\xB8"), L"\uFFFD");           // cut off mid-character
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), L"\uFFFD");           // overlong
    EXPECT_EQ(WideToAnsi(std::wstring(1, wchar_t(0xD800))), "?");  // lone surrogate
}

TEST(SplitText, PiecesAroundEverySeparator) {
    struct Row {
        std::string text, separator;
        std::vector<std::string> pieces;
    };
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
    EXPECT_EQ(FormatWide(L"%S|%hs|%ls", "narrow", "h", L"l"), L"narrow|h|l");
    EXPECT_EQ(FormatWide(L"%c%-3s|%5.1f%%", L'甲', L"ab", 2.25), L"甲ab |  2.2%");
    const std::wstring longText(5000, L'x');
    EXPECT_EQ(FormatWide(L"[%s]", longText.c_str()).size(), 5002u);
}

TEST(Format, TheProgramsOwnFormats) {
    // The stored texts of the views, with the kinds of argument their callers pass.
    EXPECT_EQ(FormatWide(L"[.]fsize=12;color=%s[/.]%.2f", L"rgb(255,0,0)", 0.016),
              L"[.]fsize=12;color=rgb(255,0,0)[/.]0.02");
    EXPECT_EQ(FormatWide(L"[.]fsize=12;color=rgb(120,120,120)[/.]%d-%02d-%02d %02d:%02d", 2026,
                         3, 7, 9, 5),
              L"[.]fsize=12;color=rgb(120,120,120)[/.]2026-03-07 09:05");
    EXPECT_EQ(FormatWide(L"[.]fsize=12;color=rgb(34,148,229);hovercolor=rgb(93,188,255);"
                         L"link=%d[/.]恢复",
                         1003),
              L"[.]fsize=12;color=rgb(34,148,229);hovercolor=rgb(93,188,255);link=1003[/.]恢复");
    EXPECT_EQ(FormatWide(L"[.]fsize=12;color=rgb(120,120,120)[/.]%s（%s）", L"北京", L"联通"),
              L"[.]fsize=12;color=rgb(120,120,120)[/.]北京（联通）");
    EXPECT_EQ(FormatWide(L"%s 人使用", L"1.2万"), L"1.2万 人使用");
    EXPECT_EQ(FormatWide(L"res://%d/%s/%d", 4096, L"PNG", 106), L"res://4096/PNG/106");
    EXPECT_EQ(FormatWide(L"%s\\%s", L"/opt/product", L"defaultskin"),
              L"/opt/product\\defaultskin");
    EXPECT_EQ(FormatNarrow("dns_%d,dns_%d", 2, 5), "dns_2,dns_5");
    EXPECT_EQ(FormatNarrow("%d.%d.%d.%d", 10, 0, 0, 255), "10.0.0.255");
    EXPECT_EQ(FormatNarrow("src=%s&r=%s&ip=&guid=%s", "dnsopt", "4711", "ab"),
              "src=dnsopt&r=4711&ip=&guid=ab");
}

TEST(Format, TextOfTheOtherWidthIsConvertedAsAnsiToWideReadsIt) {
    // The process runs in whatever locale it was given (the plain C locale here), and
    // the texts are still UTF-8.
    EXPECT_EQ(FormatWide(L"%S（%hs）", "北京", "电信"), L"北京（电信）");
    EXPECT_EQ(FormatNarrow("%ls|%S", L"谷歌", L"风险"), "谷歌|风险");
}

// A locale that writes 0,5: an installed one, else one built for this test alone.
class CommaLocale {
public:
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
            if (std::setlocale(LC_ALL, name)) return;
        }
        std::string dir = std::filesystem::temp_directory_path() / "vok-locale-XXXXXX";
        if (!mkdtemp(dir.data())) return;
        dir_ = dir;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + dir_ + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        setenv("LOCPATH", dir_.c_str(), 1);
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    bool Active() const { return std::localeconv()->decimal_point[0] == ','; }

private:
    std::string dir_;
};

TEST(Format, DecimalPointIsAPointWhateverTheLocale) {
    // Formatting made its own locale once, before LOCPATH below (glibc keeps the folder
    // list of a LOCPATH for good, which the leak checker would report).
    ASSERT_EQ(FormatNarrow("%.1f", 0.5), "0.5");
    // The desktop toolkit switches the process to the user's locale at start-up.
    const CommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma can be had";
    EXPECT_EQ(FormatNarrow("%.1f", 0.5), "0.5");
    EXPECT_EQ(FormatWide(L"%.2f秒", 1.234), L"1.23秒");
    EXPECT_EQ(FormatWide(L"%S", "北京"), L"北京");
}

TEST(Format, PositionalArgumentsKeepTheirWidth) {
    EXPECT_EQ(FormatWide(L"%2$s-%1$s", L"甲", L"乙"), L"乙-甲");
    EXPECT_EQ(FormatNarrow("%2$s-%1$d", 3, "b"), "b-3");
}

TEST(Format, MalformedFormatsGiveAtMostTheirText) {
    const wchar_t* wide[] = {L"abc%", L"%", L"%5", L"%l", L"%-", L"%1$", L"%.", L"%hh"};
    for (const wchar_t* format : wide) {
        EXPECT_LE(FormatWide(format).size(), std::wcslen(format)) << WideToAnsi(format);
    }
    const char* narrow[] = {"abc%", "%", "%5", "%l", "%-", "%1$", "%.", "%hh"};
    for (const char* format : narrow) {
        EXPECT_LE(FormatNarrow("%s", format).size(), std::char_traits<char>::length(format));
        // A format from a variable is what this test is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
        const std::string translated = FormatNarrow(format);  // no crash, no stray read
#pragma GCC diagnostic pop
        EXPECT_LE(translated.size(), std::char_traits<char>::length(format)) << format;
    }
    EXPECT_EQ(FormatWide(nullptr), L"");
}

TEST(Format, NarrowFormat) {
    EXPECT_EQ(FormatNarrow("%s:%u", "host", 53u), "host:53");
    EXPECT_EQ(FormatNarrow("%02x%02x", 0xab, 0x1), "ab01");
    EXPECT_EQ(FormatNarrow("%s", std::string(3000, 'y').c_str()).size(), 3000u);
}

}  // namespace
}  // namespace platform
