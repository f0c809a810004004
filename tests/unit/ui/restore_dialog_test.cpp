// The restore area on the headless host with the skin engine, over the platform fakes
// and a sandboxed history file: the rows and their texts, scrolling by bar and wheel,
// removing rows, restoring (written, refused while the loop goes on), and the history
// file the close writes, read back by a decoder of its own. The snapshot test leaves
// build/snapshots/restore_dialog.png, restore_dialog_scrolled.png and
// restore_dialog_empty.png to look at.
#include "ui/restore_dialog.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/text_helpers.h"
#include "history/history_file.h"
#include "history/history_permutation.h"
#include "history/restore.h"
#include "netconfig/dns_backup.h"
#include "netconfig/dns_settings.h"
#include "online/risk_list.h"
#include "platform/process/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/window.h"
#include "tests/support/thread_start_faults.h"
#include "tests/unit/history/history_test_support.h"
#include "tests/unit/netconfig/netconfig_fakes.h"
#include "tests/unit/ui/dialog_test_support.h"
#include "ui/text_catalogue.h"

namespace ui {
namespace {

namespace gui = platform::gui;
namespace headless = platform::gui::headless;
using history::OptimizeRecord;
using testing::AreaHasColour;
using testing::PromptingRegistry;

const std::wstring kKey =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{6A2B-CARD}";
constexpr uint32_t Red = 0xFF0000;
constexpr uint32_t HintOrange = 0xE15500;  // rgb(225,85,0)

platform::FileTime At(int year, int month, int day, int hour, int minute) {
    platform::CalendarTime c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    platform::FileTime t = 0;
    EXPECT_TRUE(platform::FileTimeFromCalendar(c, &t));
    return t;
}

// The history file, written and read from its layout alone (the byte permutation is the
// one piece taken from the program, since files are tied to it):
//   body:    per record  primary 0x00 secondary 0x00 time-low(4, LE) time-high(4, LE)
//            scrambled: xor all but the last byte with the last, permute, xor with N & 0xFF
//   trailer: MD5(scrambled body) xor m (16) | b | c    with m = b when b + c is even, else c
std::array<uint8_t, 16> Md5(const std::vector<uint8_t>& bytes) {
    std::array<uint8_t, 16> digest{};
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}

std::vector<uint8_t> EncodeHistory(const std::vector<OptimizeRecord>& records) {
    std::vector<uint8_t> body;
    for (const OptimizeRecord& r : records) {
        body.insert(body.end(), r.primary.begin(), r.primary.end());
        body.push_back(0);
        body.insert(body.end(), r.secondary.begin(), r.secondary.end());
        body.push_back(0);
        for (int shift = 0; shift < 64; shift += 8) body.push_back(static_cast<uint8_t>(r.time >> shift));
    }
    if (body.empty()) return body;
    const uint8_t last = body.back();
    for (size_t i = 0; i + 1 < body.size(); ++i) body[i] ^= last;
    for (uint8_t& v : body) v = history::HistoryPermutation[v] ^ static_cast<uint8_t>(body.size() & 0xFF);
    const uint8_t b = 0x21, c = 0x74;  // odd sum: the mask is c
    std::vector<uint8_t> file = body;
    for (uint8_t d : Md5(body)) file.push_back(d ^ c);
    file.push_back(b);
    file.push_back(c);
    return file;
}

std::optional<std::vector<OptimizeRecord>> DecodeHistory(const std::vector<uint8_t>& file) {
    if (file.empty()) return std::vector<OptimizeRecord>{};
    if (file.size() <= 18) return std::nullopt;
    const size_t n = file.size() - 18;
    std::vector<uint8_t> body(file.begin(), file.begin() + static_cast<long>(n));
    const uint8_t b = file[n + 16], c = file[n + 17];
    const uint8_t mask = (b + c) % 2 == 0 ? b : c;
    const auto digest = Md5(body);
    for (size_t i = 0; i < 16; ++i) {
        if ((file[n + i] ^ mask) != digest[i]) return std::nullopt;
    }
    std::array<uint8_t, 256> inverse{};
    for (int v = 0; v < 256; ++v) inverse[history::HistoryPermutation[v]] = static_cast<uint8_t>(v);
    for (uint8_t& v : body) v = inverse[v ^ static_cast<uint8_t>(n & 0xFF)];
    const uint8_t last = body.back();
    for (size_t i = 0; i + 1 < n; ++i) body[i] ^= last;
    std::vector<OptimizeRecord> records;
    size_t at = 0;
    while (at < n) {
        OptimizeRecord r;
        std::string* fields[] = {&r.primary, &r.secondary};
        for (std::string* field : fields) {
            while (at < n && body[at] != 0) field->push_back(static_cast<char>(body[at++]));
            ++at;
        }
        if (at + 8 > n) return std::nullopt;  // the program never writes a cut record
        for (int k = 0; k < 8; ++k) r.time |= static_cast<platform::FileTime>(body[at + k]) << (8 * k);
        at += 8;
        records.push_back(r);
    }
    return records;
}

// The history of a computer that was optimised a few times, first from automatic servers.
std::vector<OptimizeRecord> LivedInHistory() {
    return {
        {"", "", 0},
        {"192.168.1.1", "", At(2026, 9, 3, 20, 15)},
        {"10.0.0.53", "10.0.0.54", At(2026, 10, 21, 8, 5)},
        {"114.114.114.114", "", At(2026, 11, 2, 23, 59)},
        {"9.9.9.9", "149.112.112.112", At(2026, 12, 1, 7, 30)},
        {"8.8.8.8", "8.8.4.4", At(2026, 12, 9, 12, 0)},
        {"223.5.5.5", "223.6.6.6", At(2026, 12, 18, 9, 41)},
    };
}

class RestoreDialogTest : public netconfig::NetconfigTest {
protected:
    void SetUp() override {
        registry = prompting;
        NetconfigTest::SetUp();
        MakeActive(Adapter("{6A2B-CARD}", platform::kIfTypeEthernet, 7));
        ASSERT_TRUE(testing::StartDialogs());
        // The cloud engine's list holds the intranet range of a hijacking resolver.
        online::ProcessRiskList().available = true;
        online::ProcessRiskList().patterns = {"10.0.0.*"};
    }
    void TearDown() override {
        if (gui::IsWindow(window_)) gui::DestroyWindow(window_);
        headless::RunUntilIdle();
    }

    // Start-up's load of this history file, then the dialog.
    void Open(const std::vector<OptimizeRecord>& records, size_t backups = 0) {
        sandbox.WriteFile(EncodeHistory(records));
        ASSERT_TRUE(history::LoadHistory());
        ASSERT_EQ(history::RestoreEntryCount(), records.size() + backups);
        window_ = dialog_.Create(nullptr);
        ASSERT_NE(window_, nullptr);
        gui::ShowWindow(window_, gui::SW_SHOW);
        headless::RunUntilIdle();
    }

    // Creation numbers of the visible rows with their y, in row order; also checks that
    // each row's links are where and as visible as the row.
    std::vector<std::pair<int, int>> Shown() const {
        std::vector<std::pair<int, int>> shown;
        for (const auto& row : dialog_.Rows()) {
            EXPECT_EQ(gui::IsWindowVisible(row->restoreLink) != 0, row->visible) << row->creationNumber;
            EXPECT_EQ(gui::IsWindowVisible(row->deleteLink) != 0, row->visible) << row->creationNumber;
            if (!row->visible) continue;
            const gui::RECT r = testing::ItemRect(window_, row->restoreLinkId);
            EXPECT_EQ(r.left, 400);
            EXPECT_EQ(r.top, row->y + 15);
            EXPECT_EQ(testing::ItemRect(window_, row->deleteLinkId).left, 470);
            shown.emplace_back(row->creationNumber, row->y);
        }
        return shown;
    }
    static std::vector<std::pair<int, int>> Expected(int first, int count) {
        std::vector<std::pair<int, int>> rows;
        for (int j = 0; j < count; ++j) rows.emplace_back(first + j, 65 + 50 * j);
        return rows;
    }
    gui::SCROLLINFO Scroll() const {
        gui::SCROLLINFO info;
        info.fMask = gui::SIF_ALL;
        gui::GetScrollInfo(Bar(), gui::SB_CTL, &info);
        return info;
    }
    gui::HWND Bar() const { return gui::GetDlgItem(window_, CRestoreDialog::ScrollBarId); }

    void ClickLink(int id) {
        const gui::RECT r = testing::ItemRect(window_, id);
        headless::Click(window_, r.left + 6, (r.top + r.bottom) / 2);
        headless::RunUntilIdle();
    }
    void ClickClose() {
        const gui::RECT r = testing::ItemRect(window_, CRestoreDialog::CloseButtonId);
        headless::Click(window_, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        headless::RunUntilIdle();
    }
    std::optional<std::wstring> NameServer() {
        std::wstring text;
        if (!registry->GetText(platform::Hive::LocalMachine, kKey, netconfig::NameServerValue, 4096, &text))
            return std::nullopt;
        return text;
    }

    std::shared_ptr<PromptingRegistry> prompting = std::make_shared<PromptingRegistry>();
    history::StateHomeSandbox sandbox;
    CRestoreDialog dialog_;
    gui::HWND window_ = nullptr;
};

TEST_F(RestoreDialogTest, RowTextsFollowEachEntry) {
    Open(LivedInHistory());
    const auto& rows = dialog_.Rows();
    ASSERT_EQ(rows.size(), 7u);
    // The automatic setting before the first optimization: one line, no time.
    EXPECT_EQ(rows[0]->primaryText, texts::RestoreAutomatic);
    EXPECT_TRUE(rows[0]->primaryLabel.empty() && rows[0]->secondaryText.empty() && rows[0]->timeText.empty());
    // A primary alone: its label and address on the first line, an empty second line.
    EXPECT_EQ(rows[3]->primaryLabel, L"[.]fsize=12;color=rgb(120,120,120)[/.]114");
    EXPECT_EQ(rows[3]->primaryText, L"[.]fsize=12;color=rgb(120,120,120)[/.]114.114.114.114");
    EXPECT_EQ(rows[3]->secondaryText, L"[.]fsize=12;color=rgb(120,120,120)[/.]");
    EXPECT_TRUE(rows[3]->secondaryLabel.empty());
    EXPECT_EQ(rows[3]->timeText, L"[.]fsize=12;color=rgb(120,120,120)[/.]2026-11-02 23:59");
    EXPECT_EQ(rows[1]->timeText, L"[.]fsize=12;color=rgb(120,120,120)[/.]2026-09-03 20:15");
    // A server without a provider has no label.
    EXPECT_TRUE(rows[1]->primaryLabel.empty());
    // Risky servers in red with the risk label.
    EXPECT_EQ(rows[2]->primaryLabel, texts::RiskLabel);
    EXPECT_EQ(rows[2]->primaryText, L"[.]fsize=12;color=rgb(255,0,0)[/.]10.0.0.53");
    EXPECT_EQ(rows[2]->secondaryLabel, texts::RiskLabel);
    // What is drawn: the risky row's address in red; "原始DNS" in the time column of row 0.
    EXPECT_TRUE(AreaHasColour(window_, {60, 165 + 7, 160, 165 + 27}, Red, 30));
    EXPECT_FALSE(AreaHasColour(window_, {60, 115 + 7, 160, 115 + 27}, Red, 30));
    EXPECT_TRUE(AreaHasColour(window_, {255, 65 + 17, 315, 65 + 37}, 0x787878, 40));
}

// An icon that notes where it is drawn.
class PlacedIcon final : public SkinImage {
public:
    explicit PlacedIcon(std::vector<gui::POINT>* drawn) : drawn_(drawn) {}
    bool GetSize(int* width, int* height) override {
        *width = *height = 20;
        return true;
    }
    void Release() override { delete this; }
    bool Load(const wchar_t*, int) override { return true; }
    bool Draw(HDC, int, int, int, int, int x, int y, int) override {
        drawn_->push_back({x, y});
        return true;
    }

private:
    std::vector<gui::POINT>* drawn_;
};

TEST_F(RestoreDialogTest, RowIconsSitBesideTheirLinks) {
    Open(LivedInHistory());
    std::vector<gui::POINT> restores, deletes;
    for (const auto& row : dialog_.Rows()) {
        row->restoreIcon.reset(new PlacedIcon(&restores));
        row->deleteIcon.reset(new PlacedIcon(&deletes));
    }
    gui::InvalidateRect(window_, nullptr, gui::TRUE);
    headless::RunUntilIdle();
    // Each visible row's icons at (375, y + 15) and (445, y + 15), whatever the number
    // of paints.
    const auto places = [](const std::vector<gui::POINT>& drawn) {
        std::vector<std::pair<int, int>> out;
        for (const gui::POINT& p : drawn) out.emplace_back(p.x, p.y);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    std::vector<std::pair<int, int>> restoreAt, deleteAt;
    for (int j = 0; j < 5; ++j) {
        restoreAt.emplace_back(375, 65 + 50 * j + 15);
        deleteAt.emplace_back(445, 65 + 50 * j + 15);
    }
    EXPECT_EQ(places(restores), restoreAt);
    EXPECT_EQ(places(deletes), deleteAt);
    // No later paint may note into the lists above.
    for (const auto& row : dialog_.Rows()) {
        row->restoreIcon.reset();
        row->deleteIcon.reset();
    }
}

TEST_F(RestoreDialogTest, SevenEntriesScrollByBarAndWheel) {
    Open(LivedInHistory());
    EXPECT_EQ(Shown(), Expected(0, 5));
    EXPECT_TRUE(gui::IsWindowVisible(Bar()));
    const gui::RECT bar = testing::ItemRect(window_, CRestoreDialog::ScrollBarId);
    EXPECT_EQ(bar.left, 515);
    EXPECT_EQ(bar.top, 31);
    EXPECT_EQ(bar.right - bar.left, 15);
    EXPECT_EQ(bar.bottom - bar.top, 284);
    gui::SCROLLINFO info = Scroll();
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 2);
    EXPECT_EQ(info.nPage, 1u);
    EXPECT_EQ(info.nPos, 0);

    // The wheel: one row per notch, whatever the delta, and no further than the end.
    headless::Wheel(window_, 200, 150, -gui::WHEEL_DELTA * 3);
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_.Position(), 1);
    EXPECT_EQ(Shown(), Expected(1, 5));
    EXPECT_EQ(Scroll().nPos, 1);
    for (int i = 0; i < 3; ++i) headless::Wheel(window_, 200, 150, -gui::WHEEL_DELTA);
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_.Position(), 2);
    EXPECT_EQ(Shown(), Expected(2, 5));
    headless::Wheel(window_, 200, 150, gui::WHEEL_DELTA);
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_.Position(), 1);

    // The bar's arrows, then the keys of the focused bar (top and bottom).
    const int x = (bar.left + bar.right) / 2;
    headless::Click(window_, x, bar.top + 5);
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_.Position(), 0);
    headless::Click(window_, x, bar.top + 5);
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_.Position(), 0);
    headless::Click(window_, x, bar.bottom - 5);
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_.Position(), 1);
    headless::Key(window_, gui::VK_END);
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_.Position(), 2);
    EXPECT_EQ(Shown(), Expected(2, 5));
    headless::Key(window_, gui::VK_HOME);
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_.Position(), 0);
    EXPECT_EQ(Shown(), Expected(0, 5));

    // Dragging the thumb to the bottom of the track.
    const gui::SCROLLINFO before = Scroll();
    ASSERT_EQ(before.nPos, 0);
    headless::MouseDown(window_, x, bar.top + 15 + 10);
    headless::MouseMove(window_, x, bar.bottom - 16);
    headless::MouseUp(window_, x, bar.bottom - 16);
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_.Position(), 2);
    EXPECT_EQ(Scroll().nPos, 2);
    EXPECT_EQ(Shown(), Expected(2, 5));
}

TEST_F(RestoreDialogTest, DeletingTheLastVisibleRowWhileScrolledMovesTheViewUp) {
    Open(LivedInHistory());
    for (int i = 0; i < 2; ++i) headless::Wheel(window_, 200, 150, -gui::WHEEL_DELTA);
    headless::RunUntilIdle();
    ASSERT_EQ(dialog_.Position(), 2);

    ClickLink(DeleteLinkBase + 6);
    EXPECT_EQ(history::RestoreEntryCount(), 6u);
    EXPECT_EQ(dialog_.Position(), 1);
    EXPECT_EQ(Shown(), Expected(1, 5));
    // The bar shows the adjusted position.
    EXPECT_EQ(Scroll().nMax, 1);
    EXPECT_EQ(Scroll().nPos, 1);
    EXPECT_EQ(gui::GetDlgItem(window_, DeleteLinkBase + 6), nullptr);

    // A row in the middle: the rows behind move up and show the entries behind.
    ClickLink(DeleteLinkBase + 2);
    ASSERT_EQ(history::RestoreEntryCount(), 5u);
    EXPECT_EQ(dialog_.Position(), 0);
    EXPECT_EQ(dialog_.EntryOf(3), 2u);
    EXPECT_EQ(dialog_.EntryOf(5), 4u);
    EXPECT_FALSE(gui::IsWindowVisible(Bar()));
    OptimizeRecord record;
    ASSERT_TRUE(history::GetRestoreEntry(2, &record));
    EXPECT_EQ(record.primary, "114.114.114.114");
    EXPECT_EQ(Shown(), (std::vector<std::pair<int, int>>{{0, 65}, {1, 115}, {3, 165}, {4, 215}, {5, 265}}));
}

TEST_F(RestoreDialogTest, EmptyAndShortListsHaveNothingToScroll) {
    Open({});
    EXPECT_TRUE(dialog_.Rows().empty());
    EXPECT_FALSE(gui::IsWindowVisible(Bar()));
    EXPECT_TRUE(gui::IsWindowVisible(gui::GetDlgItem(window_, CRestoreDialog::CloseButtonId)));
    for (gui::WORD code : {gui::SB_BOTTOM, gui::SB_LINEDOWN, gui::SB_PAGEDOWN, gui::SB_LINEUP, gui::SB_TOP}) {
        gui::SendMessage(window_, gui::WM_VSCROLL, gui::MAKEWPARAM(code, 0), reinterpret_cast<gui::LPARAM>(Bar()));
    }
    headless::Wheel(window_, 200, 150, -gui::WHEEL_DELTA);
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_.Position(), 0);
    ASSERT_TRUE(headless::WritePng(window_, testing::SnapshotPath("restore_dialog_empty.png")));
    gui::DestroyWindow(window_);

    // Three rows: a bottom request must not scroll above the first row.
    Open({{"8.8.8.8", "", 0}, {"9.9.9.9", "", At(2026, 12, 1, 7, 30)}, {"", "", At(2026, 12, 2, 8, 0)}});
    gui::SendMessage(window_, gui::WM_VSCROLL, gui::MAKEWPARAM(gui::SB_BOTTOM, 0), reinterpret_cast<gui::LPARAM>(Bar()));
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_.Position(), 0);
    EXPECT_EQ(Shown(), Expected(0, 3));
    EXPECT_FALSE(gui::IsWindowVisible(Bar()));
}

TEST_F(RestoreDialogTest, RestoringAnAutomaticEntryClearsTheStaticServers) {
    Open(LivedInHistory());
    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, netconfig::NameServerValue, L"223.5.5.5,223.6.6.6"));
    shell->started.clear();
    ClickLink(RestoreLinkBase + 0);
    EXPECT_EQ(NameServer(), std::nullopt);
    EXPECT_EQ(shell->started.size(), 1u);  // the resolver cache was flushed
    EXPECT_EQ(history::RestoreEntryCount(), 6u);
    EXPECT_EQ(dialog_.Rows().size(), 6u);
    EXPECT_EQ(dialog_.Rows()[0]->creationNumber, 1);
    EXPECT_EQ(Shown(), (std::vector<std::pair<int, int>>{{1, 65}, {2, 115}, {3, 165}, {4, 215}, {5, 265}}));

    // A pair written back.
    ClickLink(RestoreLinkBase + 5);
    EXPECT_EQ(NameServer(), L"8.8.8.8,8.8.4.4");
    EXPECT_EQ(history::RestoreEntryCount(), 5u);
}

// The backup another tool left is the last entry; restoring it writes its servers back
// and deletes its values.
TEST_F(RestoreDialogTest, RestoringTheBackupWritesItAndDeletesItsValues) {
    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, netconfig::BackupValue,
                                  L"8.8.8.8,8.8.4.4|saved by another tool"));
    ASSERT_TRUE(registry->SetValue(platform::Hive::LocalMachine, kKey, netconfig::BackupTimeValue,
                                   {platform::REG_BINARY, {0x00, 0x80, 0x3E, 0xD5, 0xDE, 0xB1, 0x9D, 0x01}}));
    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, netconfig::BackupExpireValue, L"30"));
    Open({{"", "", 0}}, 1);
    ASSERT_EQ(dialog_.Rows().size(), 2u);
    const platform::CalendarTime t = platform::CalendarFromFileTime(0x019DB1DED53E8000ull);
    EXPECT_EQ(dialog_.Rows()[1]->timeText, platform::FormatWide(texts::RestoreTimeFormat, t.year, t.month, t.day, t.hour, t.minute));
    EXPECT_EQ(dialog_.Rows()[1]->secondaryText, L"[.]fsize=12;color=rgb(120,120,120)[/.]8.8.4.4");

    ClickLink(RestoreLinkBase + 1);
    EXPECT_EQ(NameServer(), L"8.8.8.8,8.8.4.4");
    EXPECT_EQ(history::RestoreEntryCount(), 1u);
    std::wstring left;
    EXPECT_FALSE(registry->GetText(platform::Hive::LocalMachine, kKey, netconfig::BackupValue, 4096, &left));
    EXPECT_FALSE(registry->GetText(platform::Hive::LocalMachine, kKey, netconfig::BackupExpireValue, 4096, &left));
    EXPECT_EQ(dialog_.Rows().size(), 1u);
}

// The write waits for the user's answer while the loop goes on; the dialog takes no input
// meanwhile. A refusal keeps the row and its entry and says so in the row.
TEST_F(RestoreDialogTest, ARefusedRestoreKeepsItsRowAndSaysSo) {
    Open(LivedInHistory());
    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, netconfig::NameServerValue, L"223.5.5.5"));
    prompting->StartPrompting();
    struct Watch {
        PromptingRegistry* registry;
        gui::HWND window;
        std::atomic<int> ticksWhileWaiting{0};
        bool disabledWhileWaiting = false;
    };
    static Watch* watch = nullptr;
    Watch w{prompting.get(), window_};
    watch = &w;
    const gui::UINT_PTR timer = gui::SetTimer(nullptr, 0, 10, [](gui::HWND, gui::UINT, gui::UINT_PTR, gui::DWORD) {
        if (watch->registry->Waiting() == 0) return;
        watch->disabledWhileWaiting = !gui::IsWindowEnabled(watch->window);
        if (watch->ticksWhileWaiting == 0) {
            // Commands that come some other way meanwhile change nothing.
            gui::PostMessage(watch->window, gui::WM_COMMAND, CRestoreDialog::CloseButtonId, 0);
            gui::PostMessage(watch->window, gui::WM_COMMAND, DeleteLinkBase + 0, 0);
        }
        if (++watch->ticksWhileWaiting == 3) watch->registry->Reply(PromptingRegistry::Answer::Refuse);
    });
    ClickLink(RestoreLinkBase + 4);
    gui::KillTimer(nullptr, timer);
    EXPECT_GE(w.ticksWhileWaiting.load(), 3);
    EXPECT_TRUE(w.disabledWhileWaiting);
    EXPECT_TRUE(gui::IsWindowEnabled(window_));
    EXPECT_TRUE(gui::IsWindowVisible(window_));
    EXPECT_EQ(NameServer(), L"223.5.5.5");
    EXPECT_EQ(history::RestoreEntryCount(), 7u);
    ASSERT_EQ(dialog_.Rows().size(), 7u);
    EXPECT_TRUE(dialog_.Rows()[4]->restoreFailed);
    headless::RunUntilIdle();
    EXPECT_TRUE(AreaHasColour(window_, {230, 65 + 4 * 50 + 27, 335, 65 + 4 * 50 + 47}, HintOrange, 30));
    ASSERT_TRUE(headless::WritePng(window_, testing::SnapshotPath("restore_dialog_refused.png")));

    // Allowed the second time: the row goes.
    prompting->StartPrompting();
    prompting->Reply(PromptingRegistry::Answer::Allow);
    ClickLink(RestoreLinkBase + 4);
    EXPECT_EQ(NameServer(), L"9.9.9.9,149.112.112.112");
    EXPECT_EQ(history::RestoreEntryCount(), 6u);

    // A value the write refuses (a secondary without a primary) fails the same way.
    gui::DestroyWindow(window_);
    Open({{"", "8.8.4.4", 0}});
    ClickLink(RestoreLinkBase + 0);
    EXPECT_EQ(history::RestoreEntryCount(), 1u);
    EXPECT_TRUE(dialog_.Rows()[0]->restoreFailed);
}

// Without a thread for the write nothing is written: the row stays, says so, and the
// dialog takes input again.
TEST_F(RestoreDialogTest, ARestoreWithoutAThreadKeepsItsRow) {
    Open(LivedInHistory());
    ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, netconfig::NameServerValue, L"223.5.5.5"));
    {
        vok_test::ThreadStartsRefused refused;
        ClickLink(RestoreLinkBase + 4);
        EXPECT_GT(vok_test::RefusedThreadStarts(), 0);
    }
    EXPECT_EQ(NameServer(), L"223.5.5.5");
    EXPECT_EQ(history::RestoreEntryCount(), 7u);
    ASSERT_EQ(dialog_.Rows().size(), 7u);
    EXPECT_TRUE(dialog_.Rows()[4]->restoreFailed);
    EXPECT_TRUE(gui::IsWindowEnabled(window_));

    // The next try has its thread.
    ClickLink(RestoreLinkBase + 4);
    EXPECT_EQ(NameServer(), L"9.9.9.9,149.112.112.112");
    EXPECT_EQ(history::RestoreEntryCount(), 6u);
}

TEST_F(RestoreDialogTest, OnlyTheCloseButtonEndsAndWritesTheHistory) {
    Open(LivedInHistory());
    const std::vector<uint8_t> before = history::ReadBytes(sandbox.File());
    ClickLink(DeleteLinkBase + 1);
    ClickLink(DeleteLinkBase + 4);
    headless::Key(window_, gui::VK_ESCAPE);
    headless::Close(window_);
    headless::RunUntilIdle();
    EXPECT_TRUE(gui::IsWindowVisible(window_));
    EXPECT_EQ(history::ReadBytes(sandbox.File()), before);  // removals wait for the close

    ClickClose();
    EXPECT_FALSE(gui::IsWindowVisible(window_));
    const auto saved = DecodeHistory(history::ReadBytes(sandbox.File()));
    ASSERT_TRUE(saved);
    std::vector<OptimizeRecord> expected = LivedInHistory();
    expected.erase(expected.begin() + 4);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(*saved, expected);
}

TEST_F(RestoreDialogTest, ModalCallEndsWithZero) {
    sandbox.WriteFile(EncodeHistory(LivedInHistory()));
    ASSERT_TRUE(history::LoadHistory());
    CRestoreDialog dialog;
    static CRestoreDialog* running = nullptr;
    running = &dialog;
    const gui::UINT_PTR timer = gui::SetTimer(nullptr, 0, 20, [](gui::HWND, gui::UINT, gui::UINT_PTR, gui::DWORD) {
        if (running->m_hWnd && gui::IsWindowVisible(running->m_hWnd))
            gui::PostMessage(running->m_hWnd, gui::WM_COMMAND, CRestoreDialog::CloseButtonId, 0);
    });
    EXPECT_EQ(dialog.DoModal(nullptr), 0);
    gui::KillTimer(nullptr, timer);
}

// Link ids leave room for 1000 rows: more entries show the first and the newest 999, and
// the others stay in the history, unchanged, for a later opening.
TEST_F(RestoreDialogTest, MoreThanAThousandEntriesKeepTheirIdsApartAndLoseNothing) {
    EXPECT_EQ(CRestoreDialog::ShownEntries(3), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(CRestoreDialog::ShownEntries(1000).size(), 1000u);
    const std::vector<size_t> shown = CRestoreDialog::ShownEntries(1003);
    ASSERT_EQ(shown.size(), 1000u);
    EXPECT_EQ(shown[0], 0u);
    EXPECT_EQ(shown[1], 4u);
    EXPECT_EQ(shown.back(), 1002u);

    std::vector<OptimizeRecord> records{{"", "", 0}};
    for (int i = 1; i < 1003; ++i) {
        records.push_back({platform::FormatNarrow("10.1.%d.%d", i / 250, i % 250 + 1), "", At(2026, 1 + i % 12, 1 + i % 28, i % 24, i % 60)});
    }
    Open(records);
    ASSERT_EQ(dialog_.Rows().size(), 1000u);
    EXPECT_EQ(Scroll().nMax, 995);
    // The last row's links are 12999 and 13999; its delete removes the newest entry.
    EXPECT_NE(gui::GetDlgItem(window_, RestoreLinkBase + 999), nullptr);
    gui::SendMessage(window_, gui::WM_COMMAND, DeleteLinkBase + 999, 0);
    gui::SendMessage(window_, gui::WM_COMMAND, DeleteLinkBase + 1000, 0);  // no such row
    headless::RunUntilIdle();
    EXPECT_EQ(history::RestoreEntryCount(), 1002u);
    // Row 1 shows entry 4; deleting it removes exactly that entry.
    gui::SendMessage(window_, gui::WM_COMMAND, DeleteLinkBase + 1, 0);
    headless::RunUntilIdle();
    EXPECT_EQ(dialog_.EntryOf(2), 4u);
    ClickClose();
    const auto saved = DecodeHistory(history::ReadBytes(sandbox.File()));
    ASSERT_TRUE(saved);
    std::vector<OptimizeRecord> expected = records;
    expected.pop_back();
    expected.erase(expected.begin() + 4);
    EXPECT_EQ(*saved, expected);
}

TEST_F(RestoreDialogTest, Snapshot) {
    Open(LivedInHistory());
    ASSERT_TRUE(headless::WritePng(window_, testing::SnapshotPath("restore_dialog.png")));
    headless::Wheel(window_, 200, 150, -gui::WHEEL_DELTA);
    headless::Wheel(window_, 200, 150, -gui::WHEEL_DELTA);
    headless::MouseMove(window_, 410, 65 + 3 * 50 + 22);  // over a restore link
    headless::RunUntilIdle();
    ASSERT_TRUE(headless::WritePng(window_, testing::SnapshotPath("restore_dialog_scrolled.png")));
}

}  // namespace
}  // namespace ui
