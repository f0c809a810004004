// Composing, recolouring and formatting the program's markup texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/markup.h"
#include "ui/text_catalogue.h"

namespace ui {
namespace {

// The replacement runs from the first "rgb(" to the next ")" and is made in place, without looking
// at the key in front of it. A link therefore keeps its hover colour only because color stands
// before hovercolor, and a text with no colour key has its visible "rgb(x)" replaced. With no
// "rgb(" or no closing bracket after it, the text must come back unchanged.
TEST(ReplaceMarkupColor, ChangesTheFirstColourOnly) {
    struct Row {
        const char* name;
        std::wstring text;
        std::wstring expected;
    };
    const Row rows[] = {
        {"a cell", L"[.]fsize=12;color=rgb(120,120,120)[/.]平均值", L"[.]fsize=12;color=rgb(69,186,20)[/.]平均值"},
        {"a link keeps its hover colour",
         L"[.]fsize=12;color=rgb(34,148,229);hovercolor=rgb(93,188,255);link=1015[/.]设为首选",
         L"[.]fsize=12;color=rgb(69,186,20);hovercolor=rgb(93,188,255);link=1015[/.]设为首选"},
        {"no colour", L"[.]fsize=12[/.]--", L"[.]fsize=12[/.]--"},
        {"no closing bracket", L"[.]fsize=12;color=rgb(1,2,3", L"[.]fsize=12;color=rgb(1,2,3"},
        {"empty", L"", L""},
        {"the first rgb( even in the text", L"[.]fsize=12[/.]rgb(x) and rgb(y)", L"[.]fsize=12[/.]rgb(69,186,20) and rgb(y)"},
    };
    for (const Row& row : rows) {
        // The rows are const and the function edits its argument, so each case works on a copy.
        std::wstring text = row.text;
        ReplaceMarkupColor(text, L"rgb(69,186,20)");
        EXPECT_EQ(text, row.expected) << row.name;
    }
    // The overload for a whole row of cells applies the same rule to each one, here from green
    // back to grey as when a server loses its place in the chosen pair. An empty cell must stay
    // empty and not gain markup.
    std::vector<std::wstring> cells = {L"[.]fsize=12;color=rgb(69,186,20)[/.]0.02",
                                       L"[.]fsize=12;color=rgb(69,186,20)[/.]超时", L""};
    ReplaceMarkupColor(cells, L"rgb(120,120,120)");
    EXPECT_EQ(cells[0], L"[.]fsize=12;color=rgb(120,120,120)[/.]0.02");
    EXPECT_EQ(cells[1], L"[.]fsize=12;color=rgb(120,120,120)[/.]超时");
    EXPECT_EQ(cells[2], L"");
}

// Milliseconds become seconds with two decimals: 16 is 0.016 and shows 0.02, 1234.5 shows 1.23.
// Below 10 ms the floor applies, since 3 ms would otherwise read 0.00. The time-out word starts at
// exactly 5000, so 4999 is still a measured time although it rounds to 5.00. NaN needs its own row
// because every ordered comparison with it is false.
TEST(FormatSeconds, ShowsHundredthsWithAFloorAndTheTimeOut) {
    const struct {
        float ms;
        const wchar_t* text;
    } rows[] = {
        {3.0f, L"0.01"}, {10.0f, L"0.01"}, {0.0f, L"0.01"}, {16.0f, L"0.02"},
        {1234.5f, L"1.23"}, {4999.0f, L"5.00"}, {5000.0f, L"超时"}, {5001.0f, L"超时"},  // a web time-out records a little more
        {std::nanf(""), L"0.01"},  // no number at all shows the floor
    };
    for (const auto& row : rows) EXPECT_EQ(FormatSeconds(row.ms), row.text) << row.ms;
}

// The catalogue constants must equal the composed strings character for character, so the order of
// the keys counts as much as their values.
TEST(ComposeMarkup, FollowsTheKeyOrder) {
    EXPECT_EQ(ComposeMarkup(14, true, texts::ColourHeadline, L"优选适合的DNS服务器可以提高您的上网体验！"),
              texts::StartHeadline);
    EXPECT_EQ(ComposeMarkup(14, false, texts::ColourCaption, L"退  出"), texts::ExitButton);
    EXPECT_EQ(ComposeLinkMarkup(12, texts::ColourLink, L"设为首选"), texts::SetPrimaryLink);
}

// Every fixed text is what the composition rule makes of its own style and text, so a
// slip in a key, its order or a colour shows here.
TEST(TextCatalogue, EveryTextFollowsTheCompositionRule) {
    // This list is kept by hand: a text added to the catalogue is checked only once it is named
    // here as well.
    const wchar_t* catalogue[] = {
        texts::StartButton, texts::ReoptimiseButton, texts::ApplyButton, texts::ExitButton,
        texts::RestoreAreaLink, texts::AllResultsLink, texts::StartHeadline, texts::LocatingCaption,
        texts::PlaceLabel, texts::IpLabel, texts::DnsServerLabel, texts::LocationLineFormat,
        texts::CurrentServerFormat, texts::RiskyServerFormat, texts::RiskMarkFormat, texts::ProbingCaption,
        texts::ProbingCellFormat, texts::ProbingLocalLabel, texts::ProbingUnset, texts::ProbingMeasuring,
        texts::NoNetworkHeadline, texts::NoNetworkAdvice, texts::RecommendHeadline, texts::CurrentIsBestHeadline,
        texts::AllTimedOutHeadline, texts::AllTimedOutHint, texts::NoticeFormat, texts::CloudRecommendFormat,
        texts::CompletionFormat, texts::AppliedHeadline, texts::LanHint, texts::DialUpHint,
        texts::PrimaryServerLabel, texts::AlternateServerLabel, texts::AddressPieceFormat,
        texts::ProviderWithNoteFormat, texts::UsersFormat, texts::SmallLabelFormat, texts::SmallRiskFormat,
        texts::RiskLabel, texts::ResultsTitle, texts::ResultsAddressHeader, texts::ResultsResolveHeader,
        texts::ResultsSitesHeader, texts::ResultsAverageHeader, texts::ResultsChoiceHeader,
        texts::ResultsNotConfigured, texts::ResultsDash, texts::ResultsLocal, texts::ResultsPrimaryMark,
        texts::ResultsAlternateMark, texts::SetPrimaryLink, texts::SetAlternateLink, texts::RestoreTitle,
        texts::RestoreServerHeader, texts::RestoreTimeHeader, texts::RestoreActionHeader, texts::RestoreOriginal,
        texts::RestoreAutomatic, texts::RestoreTimeFormat, texts::RestoreLink, texts::DeleteLink,
        texts::CloudPairHeadline, texts::ApplyFailedHint, texts::ApplyingHint, texts::ClosingAfterApplyHint, texts::RestoreFailedNote,
    };
    std::vector<const wchar_t*> all(std::begin(catalogue), std::end(catalogue));
    // StartLines is an array of texts, so its entries are appended one by one.
    all.insert(all.end(), std::begin(texts::StartLines), std::end(texts::StartLines));
    const std::wstring colours[] = {texts::ColourBody, texts::ColourLabel, texts::ColourHeadline,
                                    texts::ColourSuccess, texts::ColourRecommended, texts::ColourRisk,
                                    texts::ColourHint, texts::ColourUsers, texts::ColourMeasuring,
                                    texts::ColourCaption, texts::ColourLink};
    for (const wchar_t* entry : all) {
        const std::wstring text = entry;
        // The first closing tag ends the style and the body is all that follows its four
        // characters: in "[.]fsize=12[/.]--" the tag is at 11 and the body starts at 15. Any later
        // markup stays in the body as it is.
        const size_t end = text.find(L"[/.]");
        // This has to stop the test, because npos + 4 wraps round to 3 and substr would quietly
        // return a wrong body.
        ASSERT_NE(end, std::wstring::npos) << text;
        const std::wstring body = text.substr(end + 4);
        bool matched = false;
        for (int size : {12, 14, 15, 16, 18}) {
            for (const std::wstring& colour : colours) {
                // Each entry is tried against 5 sizes, 11 colours and 3 forms, up to 165
                // candidates; after a match the || skips further composing. A match shows that the
                // style is one of those listed, not which one the entry should carry.
                matched = matched || text == ComposeMarkup(size, false, colour, body) ||
                          text == ComposeMarkup(size, true, colour, body) ||
                          text == ComposeLinkMarkup(size, colour, body);
            }
        }
        EXPECT_TRUE(matched) << text;
    }
}

// The result page's words for a measured run's outcomes, spelled out once more so that a
// changed text shows.
TEST(TextCatalogue, TheOutcomesOfARunReadAsTheyShould) {
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
    } rows[] = {
        {texts::AllTimedOutHeadline,
         L"[.]fsize=14;color=rgb(51,51,51)[/.]由于网关可能限制了出入站规则，导致所有网站响应超时，所以无法进行DNS优选！"},
        {texts::AllTimedOutHint,
         L"[.]fsize=12;color=rgb(225,85,0)[/.]建议您咨询下网络管理员或检查下组策略中是否有相关限制。"},
        {texts::CurrentIsBestHeadline,
         L"[.]fsize=14;color=rgb(84,170,97)[/.]您当前使用的DNS服务器稳定正常，网络响应最快，无需再进行优选！"},
        {texts::RecommendHeadline,
         L"[.]fsize=14;color=rgb(51,51,51)[/.]根据您的上网环境，帮您优选出了以下两个高质量的DNS服务器，建议立即启用！"},
    };
    // Both fields are wide character pointers; without the std::wstring the addresses would be
    // compared instead of the texts.
    for (const auto& row : rows) EXPECT_EQ(std::wstring(row.text), row.expected);
}

}  // namespace
}  // namespace ui
