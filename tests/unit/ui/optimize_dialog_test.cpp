// The results dialog on the headless host with the skin engine: rows built from the
// measurement cache as a run leaves it, the hover rule, rows that cannot be chosen,
// choosing another pair and the result word. The snapshot test leaves
// build/snapshots/results_dialog.png, results_dialog_chosen.png and, from a measuring run
// against the loopback lab, results_dialog_lab.png to look at.
#include "ui/optimize_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/measurement.h"
#include "engine/probe_model.h"
#include "engine/ranking.h"
#include "platform/gui/headless.h"
#include "platform/gui/window.h"
#include "tests/lab/dns_lab_server.h"
#include "tests/unit/engine/measure_lab.h"
#include "tests/unit/ui/dialog_test_support.h"
#include "ui/text_catalogue.h"

namespace ui {
namespace {

namespace gui = platform::gui;
namespace headless = platform::gui::headless;
using testing::AreaHasColour;
using testing::ItemRect;

constexpr uint32_t Green = 0x45BA14;   // rgb(69,186,20)
constexpr uint32_t Grey = 0x787878;    // rgb(120,120,120)
constexpr uint32_t Red = 0xFF0000;

struct Server {
    std::string address;
    std::vector<float> resolveMs;  // empty: not measured
    std::vector<float> accessMs;
};

void FillCache(const std::vector<Server>& servers) {
    for (const Server& s : servers) {
        engine::AddMeasurement(s.address);
        for (size_t j = 0; j < s.resolveMs.size(); ++j) engine::AppendSiteTiming(s.resolveMs[j], s.accessMs[j]);
    }
}

constexpr float T = engine::FailureMs;

// A run as it ends on a home network: a router resolver and a risky second server that
// was not measured, then the four built-in servers; one of them never answered.
const std::vector<Server> HomeRun = {
    {"192.168.1.1", {12, 9, 15, 11, 8, 10}, {88, 61, 140, 72, 95, 54}},
    {"10.0.0.53", {}, {}},
    {"149.112.112.112", {38, 35, 41, 36, 40, 37}, {210, 185, 260, 198, 230, 176}},
    {"9.9.9.9", {31, 29, 33, 30, 28, 32}, {190, 170, T, 160, 200, 150}},
    {"114.114.114.114", {6, 5, 7, 3, 5, 6}, {45, 38, 70, 41, 52, 33}},
    {"8.8.8.8", {T, T, T, T, T, T}, {T, T, T, T, T, T}},
};

// Counts the hover notices the dialog was given, so a test can wait for the next one.
class WatchedDialog : public COptimizeDialog {
public:
    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              gui::DWORD mapId) override {
        if (message == gui::WM_MOUSEHOVER) ++hovers;
        return COptimizeDialog::ProcessWindowMessage(window, message, wParam, lParam, result, mapId);
    }
    int hovers = 0;
};

class OptimizeDialogTest : public ::testing::Test {
protected:
    void Open(const std::vector<Server>& servers) {
        ASSERT_TRUE(testing::StartDialogs());
        FillCache(servers);
        dialog_ = std::make_unique<WatchedDialog>();
        window_ = dialog_->Create(nullptr);
        ASSERT_NE(window_, nullptr);
        gui::ShowWindow(window_, gui::SW_SHOW);
        headless::RunUntilIdle();
    }
    void TearDown() override {
        if (gui::IsWindow(window_)) gui::DestroyWindow(window_);
        headless::RunUntilIdle();
    }

    // Rests the pointer over (x, y) until the dialog has taken the hover notice.
    void HoverAt(int x, int y) {
        const int before = dialog_->hovers;
        headless::MouseMove(window_, x, y);
        ASSERT_TRUE(headless::RunUntil([&] { return dialog_->hovers > before; }, 5000));
        headless::RunUntilIdle();
    }
    bool LinksShown() const {
        return gui::IsWindowVisible(gui::GetDlgItem(window_, COptimizeDialog::SetPrimaryLinkId)) &&
               gui::IsWindowVisible(gui::GetDlgItem(window_, COptimizeDialog::SetAlternateLinkId));
    }
    bool LinksHidden() const {
        return !gui::IsWindowVisible(gui::GetDlgItem(window_, COptimizeDialog::SetPrimaryLinkId)) &&
               !gui::IsWindowVisible(gui::GetDlgItem(window_, COptimizeDialog::SetAlternateLinkId));
    }
    void ClickLink(int id) {
        const gui::RECT r = ItemRect(window_, id);
        headless::Click(window_, r.left + 8, (r.top + r.bottom) / 2);
        headless::RunUntilIdle();
    }
    static int RowMiddle(int row) { return 89 + 38 * row + 19; }

    std::unique_ptr<WatchedDialog> dialog_;
    gui::HWND window_ = nullptr;
};

TEST_F(OptimizeDialogTest, RowsShowTheCacheInTheRunsColours) {
    Open(HomeRun);
    const auto& rows = dialog_->Rows();
    ASSERT_EQ(rows.size(), 6u);
    // The ranking chose 114 (fastest) and the router (next).
    EXPECT_EQ(dialog_->Primary(), 4u);
    EXPECT_EQ(dialog_->Alternate(), 0u);
    EXPECT_EQ(rows[0].label, L"[.]fsize=12;color=rgb(69,186,20)[/.]本地");
    EXPECT_EQ(rows[0].address, L"[.]fsize=12;color=rgb(69,186,20)[/.]192.168.1.1");
    // Means of whole milliseconds: 9.83 -> 0.01 floor, 85 -> 0.09.
    EXPECT_EQ(rows[0].resolve, L"[.]fsize=12;color=rgb(69,186,20)[/.]0.01");
    EXPECT_EQ(rows[0].average, L"[.]fsize=12;color=rgb(69,186,20)[/.]0.09");
    EXPECT_EQ(rows[0].sites[2], L"[.]fsize=12;color=rgb(69,186,20)[/.]0.14");
    // The risky current server: red, nothing else.
    EXPECT_EQ(rows[1].label, texts::RiskLabel);
    EXPECT_EQ(rows[1].address, L"[.]fsize=12;color=rgb(255,0,0)[/.]10.0.0.53");
    EXPECT_TRUE(rows[1].resolve.empty() && rows[1].average.empty());
    // Built-in servers: their short label, grey, the failed site as a time-out.
    EXPECT_EQ(rows[3].label, L"[.]fsize=12;color=rgb(120,120,120)[/.]" + engine::ProviderShortLabel("9.9.9.9"));
    EXPECT_EQ(rows[3].sites[2], L"[.]fsize=12;color=rgb(120,120,120)[/.]超时");
    EXPECT_EQ(rows[5].average, L"[.]fsize=12;color=rgb(120,120,120)[/.]超时");
    // A measured mean of 3 ms shows the floor.
    EXPECT_EQ(rows[4].resolve, L"[.]fsize=12;color=rgb(69,186,20)[/.]0.01");
    EXPECT_FALSE(dialog_->Row0Blocked());
    EXPECT_TRUE(dialog_->Row1Blocked());

    // What is drawn: the risky address in red, the chosen rows' addresses in green.
    EXPECT_TRUE(AreaHasColour(window_, {50, 89 + 38 + 11, 150, 89 + 38 + 31}, Red, 30));
    EXPECT_TRUE(AreaHasColour(window_, {50, 89 + 38 * 4 + 11, 150, 89 + 38 * 4 + 31}, Green, 30));
    EXPECT_FALSE(AreaHasColour(window_, {50, 89 + 38 * 2 + 11, 150, 89 + 38 * 2 + 31}, Green, 30));
}

TEST_F(OptimizeDialogTest, AnEmptyCurrentServerShowsLocalDashesAndNotConfigured) {
    Open({{"", {}, {}},
          {"192.168.1.1", {10, 10, 10, 10, 10, 10}, {50, 50, 50, 50, 50, 50}},
          {"114.114.114.114", {5, 5, 5, 5, 5, 5}, {40, 40, 40, 40, 40, 40}}});
    const ResultsRow& row = dialog_->Rows()[0];
    EXPECT_EQ(row.label, texts::ResultsLocal);
    EXPECT_TRUE(row.address.empty());
    EXPECT_TRUE(dialog_->Row0Blocked());
    // Drawn: grey "未配置" in the address column, dashes in the average's dash cell.
    EXPECT_TRUE(AreaHasColour(window_, {50, 100, 150, 120}, Grey, 30));
    EXPECT_TRUE(AreaHasColour(window_, {526, 100, 556, 120}, Grey, 60));
}

TEST_F(OptimizeDialogTest, TheRowBoundaryBelongsToNoRow) {
    Open(HomeRun);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dialog_->HitTestRow(89 + 38 * i), -1) << i;
        EXPECT_EQ(dialog_->HitTestRow(90 + 38 * i), i) << i;
        EXPECT_EQ(dialog_->HitTestRow(126 + 38 * i), i) << i;
    }
    EXPECT_EQ(dialog_->HitTestRow(89 + 38 * 6 + 1), -1);  // below the last record
    EXPECT_EQ(dialog_->HitTestRow(40), -1);

    // Through the mouse: on the boundary of row 2 nothing changes, a pixel lower row 2
    // is hovered and its links sit beside it.
    HoverAt(300, 89 + 38 * 3 + 5);
    EXPECT_EQ(dialog_->HoveredRow(), 3);
    HoverAt(300, 89 + 38 * 2);
    EXPECT_EQ(dialog_->HoveredRow(), 3);
    HoverAt(300, 90 + 38 * 2);
    EXPECT_EQ(dialog_->HoveredRow(), 2);
    ASSERT_TRUE(LinksShown());
    const gui::RECT primaryLink = ItemRect(window_, COptimizeDialog::SetPrimaryLinkId);
    const gui::RECT alternateLink = ItemRect(window_, COptimizeDialog::SetAlternateLinkId);
    EXPECT_EQ(primaryLink.left, 575);
    EXPECT_EQ(primaryLink.top, 91 + 38 * 2);
    EXPECT_EQ(primaryLink.right - primaryLink.left, 50);
    EXPECT_EQ(primaryLink.bottom - primaryLink.top, 15);
    EXPECT_EQ(alternateLink.top, 108 + 38 * 2);
}

TEST_F(OptimizeDialogTest, RowsThatCannotBeChosenShowNoLinks) {
    // Row 5 is a second record of the primary's address (a current server that is also
    // a built-in one); row 1 is risky.
    std::vector<Server> servers = HomeRun;
    servers.push_back({"114.114.114.114", {6, 5, 7, 3, 5, 6}, {45, 38, 70, 41, 52, 33}});
    Open(servers);
    ASSERT_EQ(dialog_->Primary(), 4u);
    struct Row {
        int row;
        bool choosable;
        const char* why;
    };
    const Row rows[] = {
        {2, true, "an ordinary measured server"},
        {4, false, "the primary"},
        {0, false, "the alternate"},
        {1, false, "a risky current server without timings"},
        {6, false, "a second record of the primary's address"},
        {5, true, "a server whose every site timed out can still be chosen"},
        {3, true, "another ordinary one"},
    };
    for (const Row& r : rows) {
        HoverAt(300, RowMiddle(r.row));
        EXPECT_EQ(dialog_->HoveredRow(), r.row) << r.why;
        EXPECT_EQ(dialog_->IsChoosableRow(), r.choosable) << r.why;
        if (r.choosable) {
            EXPECT_TRUE(LinksShown()) << r.why;
        } else {
            EXPECT_TRUE(LinksHidden()) << r.why;
        }
    }
}

TEST_F(OptimizeDialogTest, ChoosingAPrimaryRecoloursBothRowsAndHidesTheLinks) {
    Open(HomeRun);
    HoverAt(300, RowMiddle(2));
    ASSERT_TRUE(LinksShown());
    ClickLink(COptimizeDialog::SetPrimaryLinkId);
    EXPECT_EQ(dialog_->Primary(), 2u);
    EXPECT_EQ(dialog_->Alternate(), 0u);
    EXPECT_TRUE(LinksHidden());
    const auto& rows = dialog_->Rows();
    EXPECT_EQ(rows[2].address, L"[.]fsize=12;color=rgb(69,186,20)[/.]149.112.112.112");
    EXPECT_EQ(rows[2].average, L"[.]fsize=12;color=rgb(69,186,20)[/.]0.21");
    EXPECT_EQ(rows[4].address, L"[.]fsize=12;color=rgb(120,120,120)[/.]114.114.114.114");
    for (const std::wstring& site : rows[4].sites) EXPECT_NE(site.find(L"rgb(120,120,120)"), std::wstring::npos);
    headless::RunUntilIdle();
    EXPECT_TRUE(AreaHasColour(window_, {50, 89 + 38 * 2 + 11, 150, 89 + 38 * 2 + 31}, Green, 30));
    EXPECT_FALSE(AreaHasColour(window_, {50, 89 + 38 * 4 + 11, 150, 89 + 38 * 4 + 31}, Green, 30));

    // The same row again shows nothing until the pointer has been over another row.
    HoverAt(310, RowMiddle(2) + 3);
    EXPECT_TRUE(LinksHidden());
    HoverAt(300, RowMiddle(3));
    EXPECT_TRUE(LinksShown());
    ClickLink(COptimizeDialog::SetAlternateLinkId);
    EXPECT_EQ(dialog_->Alternate(), 3u);
    EXPECT_EQ(rows[0].address, L"[.]fsize=12;color=rgb(120,120,120)[/.]192.168.1.1");
    EXPECT_EQ(dialog_->ResultWord(), (3 << 16) | 2);
}

// The modal call as the main view makes it: the word carries the pair, whether the user
// chose or not, and the next opening starts from the pair chosen last.
TEST_F(OptimizeDialogTest, ModalCallReturnsThePairInTheResultWord) {
    ASSERT_TRUE(testing::StartDialogs());
    FillCache(HomeRun);
    COptimizeDialog dialog;

    // Closed at once: the ranking's pair.
    struct Script {
        COptimizeDialog* dialog;
        int step = 0;
    };
    static Script* script = nullptr;
    Script closeAtOnce{&dialog};
    script = &closeAtOnce;
    const gui::UINT_PTR closeTimer = gui::SetTimer(nullptr, 0, 20, [](gui::HWND, gui::UINT, gui::UINT_PTR, gui::DWORD) {
        HWND w = script->dialog->m_hWnd;
        if (w && script->step++ == 0) {
            const gui::RECT r = ItemRect(w, COptimizeDialog::CloseButtonId);
            headless::Click(w, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        }
    });
    EXPECT_EQ(dialog.DoModal(nullptr), (0 << 16) | 4);
    gui::KillTimer(nullptr, closeTimer);
    EXPECT_TRUE(dialog.Rows().empty());  // freed at close

    // Hover row 5, make it the alternate, close.
    Script choose{&dialog};
    script = &choose;
    const gui::UINT_PTR chooseTimer = gui::SetTimer(nullptr, 0, 30, [](gui::HWND, gui::UINT, gui::UINT_PTR, gui::DWORD) {
        HWND w = script->dialog->m_hWnd;
        if (!w) return;
        switch (script->step) {
            case 0:
                headless::MouseMove(w, 300, 89 + 38 * 5 + 19);
                ++script->step;
                break;
            case 1:
                if (gui::IsWindowVisible(gui::GetDlgItem(w, COptimizeDialog::SetAlternateLinkId))) {
                    const gui::RECT r = ItemRect(w, COptimizeDialog::SetAlternateLinkId);
                    headless::Click(w, r.left + 8, (r.top + r.bottom) / 2);
                    ++script->step;
                }
                break;
            case 2: {
                const gui::RECT r = ItemRect(w, COptimizeDialog::CloseButtonId);
                headless::Click(w, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
                ++script->step;
                break;
            }
            default:
                break;
        }
    });
    const gui::INT_PTR word = dialog.DoModal(nullptr);
    gui::KillTimer(nullptr, chooseTimer);
    EXPECT_EQ(gui::LOWORD(static_cast<gui::UINT_PTR>(word)), 4);
    EXPECT_EQ(gui::HIWORD(static_cast<gui::UINT_PTR>(word)), 5);
    // The pair survives for the next opening, whose rows take its colours.
    EXPECT_EQ(dialog.Alternate(), 5u);
}

TEST_F(OptimizeDialogTest, EscapeAndCloseRequestsLeaveTheDialogOpen) {
    Open(HomeRun);
    headless::Key(window_, gui::VK_ESCAPE);
    headless::Close(window_);
    headless::RunUntilIdle();
    EXPECT_TRUE(gui::IsWindowVisible(window_));
    EXPECT_EQ(dialog_->Rows().size(), 6u);
}

TEST_F(OptimizeDialogTest, Snapshot) {
    Open(HomeRun);
    ASSERT_TRUE(headless::WritePng(window_, testing::SnapshotPath("results_dialog.png")));
    // The table with the user's own choice and the links beside a hovered row.
    HoverAt(300, RowMiddle(3));
    ClickLink(COptimizeDialog::SetPrimaryLinkId);
    HoverAt(300, RowMiddle(2));
    ASSERT_TRUE(LinksShown());
    headless::RunUntilIdle();
    ASSERT_TRUE(headless::WritePng(window_, testing::SnapshotPath("results_dialog_chosen.png")));
    // The icon, the title and a tick are drawn.
    EXPECT_TRUE(AreaHasColour(window_, {600, 89 + 38 * 3 + 11, 630, 89 + 38 * 3 + 31}, Green, 30));
}

// The table of a real measuring run: lab DNS servers on loopback addresses that answer
// after their own delays and send the probes to lab web sites with their own delays.
TEST_F(OptimizeDialogTest, SnapshotOfALoopbackLabRun) {
    engine::MeasureLab lab;
    ASSERT_TRUE(lab.dns);
    ASSERT_TRUE(online::EnsureNetLibrary());
    const int webDelays[engine::TestSiteCount] = {40, 25, 90, 35, 60, 20};
    std::vector<uint32_t> quick, slow;
    for (int delay : webDelays) {
        quick.push_back(lab.web.AddSite({lab::WebBehaviour::Answer, delay, 200, "", ""}));
        slow.push_back(lab.web.AddSite({lab::WebBehaviour::Answer, delay * 3, 200, "", ""}));
    }
    // The router answers quickly, a second resolver slowly towards slower copies of the
    // sites, a third refuses every name.
    std::vector<std::unique_ptr<lab::DnsLabServer>> others;
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<lab::DnsLabServer> server;
        for (int attempt = 0; attempt < 20 && !server; ++attempt)
            server = lab::DnsLabServer::Start(lab::RandomLoopbackAddress(), lab.dns->Port());
        ASSERT_TRUE(server);
        others.push_back(std::move(server));
    }
    for (int i = 0; i < engine::TestSiteCount; ++i) {
        const std::string host = engine::MeasureLab::Host(i);
        lab.Resolve(i, quick[static_cast<size_t>(i)], 8 + i);
        auto slowAnswer = lab::DnsScript::A({platform::FormatDottedQuad(slow[static_cast<size_t>(i)])});
        slowAnswer.delay = std::chrono::milliseconds(30 + 4 * i);
        others[0]->Script(host, slowAnswer);
        others[1]->Script(host, lab::DnsScript::NxDomain());
    }
    // Rows as a run lays them out: the current servers (the router, no second one), then
    // the other resolvers.
    ASSERT_TRUE(testing::StartDialogs());
    engine::MeasureServer(lab.Server());
    engine::AddMeasurement("");
    engine::MeasureServer(others[0]->Address());
    engine::MeasureServer(others[1]->Address());
    ASSERT_EQ(engine::MeasurementCache().size(), 4u);

    dialog_ = std::make_unique<WatchedDialog>();
    window_ = dialog_->Create(nullptr);
    ASSERT_NE(window_, nullptr);
    gui::ShowWindow(window_, gui::SW_SHOW);
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_->Primary(), 0u);
    EXPECT_EQ(dialog_->Alternate(), 2u);
    EXPECT_EQ(dialog_->Rows()[3].average, L"[.]fsize=12;color=rgb(120,120,120)[/.]超时");
    // Every site answered through the two working resolvers, the slow copies later.
    for (uint32_t row : {0u, 2u}) {
        for (const std::wstring& site : dialog_->Rows()[row].sites) EXPECT_EQ(site.find(L"超时"), std::wstring::npos) << row;
    }
    engine::ServerMeasurement fast, slower;
    ASSERT_TRUE(engine::GetMeasurement(0, &fast) && engine::GetMeasurement(2, &slower));
    EXPECT_LT(engine::AverageAccessTime(fast), engine::AverageAccessTime(slower));
    ASSERT_TRUE(headless::WritePng(window_, testing::SnapshotPath("results_dialog_lab.png")));
}

}  // namespace
}  // namespace ui
