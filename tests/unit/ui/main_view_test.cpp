/*
 * Tests of the view logic that open no window. Candidate lists are built from plain addresses,
 * then checked for the code reported for each row, for the two row numbers packed into one dialog
 * result, and for which text blocks accept a users text.
 */
#include "ui/main_view.h"

#include <gtest/gtest.h>

#include "app/settings.h"
#include "engine/candidate_rows.h"

namespace ui {
namespace {

std::vector<engine::DnsCandidate> Rows(const std::vector<std::string>& addresses) {
    std::vector<engine::DnsCandidate> rows;
    for (const auto& address : addresses) rows.push_back(engine::MakeCandidate(address, engine::ProviderLocal));
    return rows;
}

TEST(DnsReportCode, ListedServersBeforeTheirRow) {
    const auto& s = app::Settings();
    const auto rows = Rows({"8.8.4.4", "10.1.1.1", s.vokResolverSecond, s.vokResolverFirst, "114.114.114.114",
                            "8.8.8.8", "114.114.115.115", ""});
    const MainView view(rows);
    const int expected[] = {8, 2, 4, 3, 5, 7, 6, 8};
    for (uint32_t i = 0; i < rows.size(); ++i) EXPECT_EQ(view.DnsReportCode(i), expected[i]) << "row " << i;
    EXPECT_EQ(view.DnsReportCode(engine::NoIndex), 0) << "no row is no server";
    EXPECT_EQ(view.DnsReportCode(99), 0);
}

TEST(PairFromResultWord, NeverTakesTheLoopsFailureOrARowOutsideTheList) {
    // The low 16 bits carry the primary row and the next 16 the alternate, so 0x00030002 means
    // rows 2 and 3. With six rows, 5 is the highest accepted.
    struct Row {
        platform::gui::INT_PTR word;
        bool taken;
        uint32_t primary, alternate;
    } rows[] = {
        {0x00030002, true, 2, 3},
        {0x00000005, true, 5, 0},
        {-1, false, 0, 0},
        {0x00060000, false, 0, 0},  // alternate beyond six rows
        {0xFFFF0001, false, 0, 0},
    };
    for (const Row& row : rows) {
        // 77 lies outside the six rows, so a write made on refusal shows up.
        uint32_t primary = 77, alternate = 77;
        EXPECT_EQ(PairFromResultWord(row.word, 6, &primary, &alternate), row.taken) << row.word;
        if (row.taken) {
            EXPECT_EQ(primary, row.primary);
            EXPECT_EQ(alternate, row.alternate);
        } else {
            EXPECT_EQ(primary, 77u) << "untouched";
        }
    }
}

TEST(MainView, UsersTextsOnlyForTheTwoBlocks) {
    const auto rows = Rows({"1.2.3.4"});
    MainView view(rows);
    EXPECT_TRUE(view.SetUsersText(0, L"12,345"));
    EXPECT_TRUE(view.SetUsersText(1, nullptr));
    EXPECT_FALSE(view.SetUsersText(2, L"x"));
    EXPECT_EQ(view.Kind(), KindNone);
    EXPECT_EQ(view.Primary(), engine::NoIndex);
}

}  // namespace
}  // namespace ui
