// The main window's whole runs, from the start button to each outcome, on the headless
// desktop against the loopback lab (see main_window_lab.h). Each test leaves snapshots
// of the pages it passes in build/snapshots/ for a person to look at.
#include "ui/main_dialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/measurement.h"
#include "platform/text/text_helpers.h"
#include "engine/probe_model.h"
#include "history/history_file.h"
#include "history/restore.h"
#include "online/usage_report.h"
#include "platform/process/clock.h"
#include "platform/net/ip_helper.h"
#include "platform/gui/headless.h"
#include "platform/gui/window.h"
#include "tests/support/thread_start_faults.h"
#include "tests/unit/ui/main_window_lab.h"
#include "ui/optimize_dialog.h"
#include "ui/restore_dialog.h"
#include "ui/text_catalogue.h"

namespace ui {
namespace {

namespace gui = platform::gui;
using ui_test::MainWindowLab;
using ui_test::RunOptions;
using ui_test::Speed;

// Two loopback addresses stand in for the user's configured servers. Their order matters: the
// first is written ahead of the second in the setting, so it becomes row 0 of the window's table
// and the second becomes row 1, and the row numbers expected in the tests rest on that.
constexpr const char* Current1 = "127.0.1.1";
constexpr const char* Current2 = "127.0.1.2";

// A test fills in its RunOptions, builds the lab from them with Start or RunToResults, then clicks
// controls and lets the message loop turn until a condition holds. The options have to be complete
// before the lab is built, because the lab takes them in its constructor.
class MainDialogRun : public ::testing::Test {
protected:
    // EnterPrivateNetwork answers with an empty string on success and with the reason otherwise. A
    // skip issued here also keeps the test body from running, so a machine that cannot provide the
    // private network reports skipped tests and not failed ones.
    void SetUp() override {
        const std::string why = MainWindowLab::EnterPrivateNetwork();
        if (!why.empty()) GTEST_SKIP() << why;
    }

    // A lab where every server of a run answers at the given speeds.
    static RunOptions Servers(Speed current1, Speed current2, Speed vokSecond, Speed vokFirst, Speed dns114,
                              Speed google) {
        RunOptions options;
        options.nameServer = std::string(Current1) + "," + Current2;
        options.speeds = {{Current1, current1},          {Current2, current2},
                          {ui_test::VokSecond, vokSecond}, {ui_test::VokFirst, vokFirst},
                          {ui_test::Dns114, dns114},       {ui_test::Google, google}};
        return options;
    }

    // The lab is returned even when its dialog could not be made. The check is a non-fatal EXPECT
    // because a fatal assertion cannot be used in a function that returns a value, so callers test
    // Dialog() themselves before they touch the window.
    std::unique_ptr<MainWindowLab> Start(const RunOptions& options) {
        auto lab = std::make_unique<MainWindowLab>(options);
        EXPECT_TRUE(lab->Dialog()) << "the desktop or the skin could not be set up";
        return lab;
    }

    // A window on the lab run from the start button to its result page; null, the
    // failure reported, when it did not get there.
    std::unique_ptr<MainWindowLab> RunToResults(const RunOptions& options) {
        // Both ways of failing have reported a test failure by the time null is returned: Start
        // does so for a missing dialog, ADD_FAILURE for a run that stalls. The caller therefore
        // needs just ASSERT_TRUE(lab) to stop before it dereferences the pointer.
        auto lab = Start(options);
        if (!lab->Dialog()) return nullptr;
        lab->Click(StartButtonId);
        if (!lab->RunUntilState(engine::StateResults)) {
            ADD_FAILURE() << "the run did not reach its result page";
            return nullptr;
        }
        return lab;
    }

    static bool Visible(const MainWindowLab& lab, int id) { return gui::IsWindowVisible(gui::GetDlgItem(lab.Window(), id)); }
    static std::wstring Text(const MainWindowLab& lab, int id) { return gui::GetWindowText(gui::GetDlgItem(lab.Window(), id)); }
    // Reports are sent from threads of their own, so a test waits here before it reads
    // PollPosts(); otherwise it could count posts still on their way. The bound is 30 seconds, and
    // the result is false when threads are left after it.
    static bool WaitForReports() { return online::WaitForReportThreads(30000); }
    // The result page's hint line, compared as text ("" for none).
    static std::wstring HintOf(const MainView& view) {
        // Building a wstring from a null pointer is undefined, so a page without a hint is turned
        // into an empty string first. Returning a string also makes the comparisons look at the
        // text and not at two pointers.
        const wchar_t* hint = view.Lines().hint;
        return hint ? hint : L"";
    }
    static int ControlRight(const MainWindowLab& lab, int id) {
        // The window rectangle comes in screen coordinates, while positions such as hintIconX
        // count from the dialog's client area. The right edge is converted so that the two can be
        // compared wherever the window stands.
        gui::RECT rect;
        gui::GetWindowRect(gui::GetDlgItem(lab.Window(), id), &rect);
        gui::POINT corner{rect.right, rect.top};
        gui::ScreenToClient(lab.Window(), &corner);
        return corner.x;
    }
};

// Strongly red pixels in a client rectangle.
int RedPixels(gui::HWND window, int left, int top, int right, int bottom) {
    // The right and bottom edges are excluded. The limits take clear red and leave out blends:
    // (255,0,0) counts, while red half mixed with white, about (255,127,127), and the grey
    // (120,120,120) do not. Smoothed glyph edges are thus lost, which is why callers ask for more
    // than 20 pixels and not for an exact number.
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const uint32_t p = gui::headless::PixelAt(window, x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (r > 180 && g < 90 && b < 90) ++count;
        }
    }
    return count;
}

std::string Field(const std::vector<lab::LabField>& post, const std::string& name) { return lab::FieldValue(post, name); }

// The middle of the columns that hold the address pieces' green in a client rectangle;
// -1 for none.
double GreenColumnsMiddle(gui::HWND window, int left, int top, int right, int bottom) {
    // Columns are scanned from left to right, and one green pixel is enough to mark a column,
    // hence the break. Just the first and last marked columns matter, so gaps between digits do no
    // harm.
    int first = -1, last = -1;
    for (int x = left; x < right; ++x) {
        for (int y = top; y < bottom; ++y) {
            const uint32_t p = gui::headless::PixelAt(window, x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (g > 140 && r < 120 && b < 90) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    // Dividing by 2.0 keeps the half pixel: columns 262 to 279 give 270.5. With no green found the
    // result is -1, far from every expected middle, so a piece that was not drawn fails the
    // caller's comparison too.
    return first < 0 ? -1 : (first + last) / 2.0;
}

TEST_F(MainDialogRun, RecommendsAFasterPairAndAppliesIt) {
    // The speeds decide the outcome. Both current servers are slow, the server in row 4 is fast
    // and the one in row 5 medium, so the ranking has a clear first and second choice outside the
    // current pair.
    RunOptions options = Servers(Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Fast, Speed::Medium);
    // The answering gateway is what makes OnLan() true on the applied page at the end of this run.
    options.gatewayAnswers = true;
    options.nameServerWriteDelayMs = 700;  // the system asks the user first
    options.locationPauseMs = 1500;        // time to look at the locating page
    auto lab = Start(options);
    ASSERT_TRUE(lab->Dialog());
    CMainDialog& dialog = *lab->Dialog();
    EXPECT_EQ(dialog.State(), engine::StateIntro);
    EXPECT_TRUE(Visible(*lab, StartButtonId));
    EXPECT_FALSE(Visible(*lab, RestoreLinkId)) << "no history, no backup";
    lab->Snapshot("main_intro");

    // The click returns with the locating page already up. What follows comes from the worker
    // while RunUntil turns the message loop, so from here on the test waits for conditions and
    // does not expect results straight after a click.
    lab->Click(StartButtonId);
    EXPECT_EQ(dialog.State(), engine::StateLocating);
    EXPECT_TRUE(Visible(*lab, AnimationId));
    ASSERT_TRUE(lab->RunUntil([&] { return !dialog.PlaceLine().empty(); }));
    // The bracketed prefix is markup that sets size and colour for the text after it, so the
    // expected string includes it. PlaceLine() is empty until a location has arrived, which makes
    // it a usable signal for the wait above.
    EXPECT_EQ(dialog.PlaceLine(), L"[.]fsize=15;color=rgb(120,120,120)[/.]杭州市-电信");
    EXPECT_EQ(dialog.IpLine(), L"[.]fsize=15;color=rgb(120,120,120)[/.]203.0.113.9");
    // During locating the table holds just the two current servers. The four built-in rows are
    // added before probing, which is why the same list is expected to have six entries a few lines
    // further on.
    ASSERT_EQ(dialog.Candidates().size(), 2u);
    lab->Snapshot("main_locating");

    // Both conditions are needed. The state says that measuring has begun, and the row number says
    // that the marker has moved on, so the snapshot shows a table partly worked through and not
    // its first moment.
    ASSERT_TRUE(lab->RunUntil([&] { return dialog.State() == engine::StateProbing && dialog.Painter()->CurrentRow() >= 2; }));
    ASSERT_EQ(dialog.Candidates().size(), 6u);
    EXPECT_EQ(dialog.Candidates()[4].provider, L"114DNS");
    lab->Snapshot("main_probing");

    ASSERT_TRUE(lab->RunUntilState(engine::StateResults));
    // The marker never passes the last row.
    EXPECT_EQ(dialog.Painter()->CurrentRow(), 5u);
    EXPECT_EQ(ui_test::ControlCentre(lab->Window(), ProbingMarkerId).y, 332 + 15);
    MainView& view = *dialog.View();
    EXPECT_EQ(view.Kind(), KindRecommend);
    EXPECT_EQ(view.Primary(), 4u);
    EXPECT_EQ(view.Alternate(), 5u);
    EXPECT_EQ(view.RecommendedPrimary(), 4u);
    EXPECT_EQ(engine::MeasurementCache().size(), 6u);
    // The character looked for means "seconds": every row was measured in this run, so each note
    // has to show a time and not one of the texts for a timeout, a risky server or a missing one.
    for (const auto& row : dialog.Candidates()) {
        EXPECT_NE(row.note.find(L"秒"), std::wstring::npos) << platform::WideToAnsi(row.note);
    }
    EXPECT_TRUE(Visible(*lab, ResultsLinkId));
    EXPECT_TRUE(Visible(*lab, ApplyButtonId));
    EXPECT_EQ(Text(*lab, ApplyButtonId), texts::ApplyButton);
    EXPECT_FALSE(Visible(*lab, AnimationId));
    // A mere offer sends nothing; the posts are expected after the pair has been applied. A run
    // that finds the current servers best differs: it reports as soon as its result page is up.
    EXPECT_TRUE(lab->PollPosts().empty()) << "an offer is not reported";
    lab->Snapshot("main_results_recommend");

    // The window stays with the user while the system asks for authorisation.
    const uint32_t before = platform::GetTickCount();
    lab->Click(ApplyButtonId);
    // The write takes 700 ms in this lab, so a click that waited for it could not return within
    // 350 ms. The subtraction is done in unsigned 32-bit arithmetic and stays right when the tick
    // counter wraps around between the two readings.
    EXPECT_LT(platform::GetTickCount() - before, 350u) << "the write ran on the user-interface thread";
    EXPECT_TRUE(view.Applying());
    EXPECT_EQ(view.Kind(), KindRecommend);
    EXPECT_FALSE(gui::IsWindowEnabled(gui::GetDlgItem(lab->Window(), ApplyButtonId))) << "one apply at a time";
    EXPECT_EQ(HintOf(view), texts::ApplyingHint);
    lab->Snapshot("main_results_applying");
    // This click falls on the disabled button while the write is under way. A second apply started
    // by it would show below as a further history record or as more than two posts.
    lab->Click(ApplyButtonId);
    ASSERT_TRUE(lab->RunUntil([&] { return view.Kind() == KindApplied; }));
    EXPECT_EQ(lab->NameServer(), L"114.114.114.114,8.8.8.8");
    // The record keeps the pair that was replaced, not the new one, since that is what a later
    // restore has to put back.
    ASSERT_EQ(history::HistoryRecordCount(), 1u);
    history::OptimizeRecord previous;
    ASSERT_TRUE(history::GetHistoryRecord(0, &previous));
    EXPECT_EQ(previous.primary, Current1);
    EXPECT_EQ(previous.secondary, Current2);
    EXPECT_TRUE(view.OnLan());
    EXPECT_FALSE(Visible(*lab, ResultsLinkId));
    EXPECT_EQ(Text(*lab, ApplyButtonId), texts::ExitButton);
    lab->Snapshot("main_applied_lan");

    ASSERT_TRUE(WaitForReports());
    const auto posts = lab->PollPosts();
    // One post goes out for each server of the pair. They differ in "option" and "dns", and both
    // carry the whole pair in "recommend". The codes are not row numbers plus one: row 4 is dns_5
    // here, but row 5 is dns_7.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(Field(posts[0], "option"), "dns_5");
    EXPECT_EQ(Field(posts[1], "option"), "dns_7");
    for (const auto& post : posts) {
        EXPECT_EQ(Field(post, "type"), "menzhen");
        EXPECT_EQ(Field(post, "recommend"), "dns_5,dns_7");
        EXPECT_EQ(Field(post, "state"), "1");
        EXPECT_EQ(Field(post, "ver"), "2.0.1.7");
    }
    EXPECT_EQ(Field(posts[0], "dns"), "first");
    EXPECT_EQ(Field(posts[1], "dns"), "second");

    // The exit button closes the window and ends the application.
    lab->Click(ApplyButtonId);
    // The apply button has become the exit button but kept its control id, so the same click now
    // closes the window. The start value -1 makes sure that the 0 was really filled in by the quit
    // request.
    int code = -1;
    EXPECT_TRUE(gui::headless::QuitRequested(&code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(gui::IsWindow(lab->Window()));
}

// Each piece of an address sits in the middle of its field of the box, one digit or
// three.
TEST_F(MainDialogRun, TheAddressPiecesAreCentredInTheirFields) {
    auto lab = RunToResults(Servers(Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Fast, Speed::Medium));
    ASSERT_TRUE(lab);
    MainView& view = *lab->Dialog()->View();
    // The two addresses are checked first because the test depends on their widths: one has three
    // digits in every piece and the other has one, so text aligned to either side would miss the
    // middle in at least one of the blocks.
    ASSERT_EQ(lab->Dialog()->Candidates()[view.Primary()].address, "114.114.114.114");
    ASSERT_EQ(lab->Dialog()->Candidates()[view.Alternate()].address, "8.8.8.8");
    // Pending work is finished before pixels are read, so that the result page has been painted in
    // full when the columns are searched.
    gui::headless::RunUntilIdle();
    for (const int y0 : {225, 283}) {
        for (int j = 0; j < 4; ++j) {
            // The fields are 56 pixels apart and 40 are searched in each: they start at 250, 306,
            // 362 and 418, with middles at 270, 326, 382 and 438. The tolerance of 2 pixels leaves
            // room for uneven glyph shapes and rounding.
            const int left = 250 + 56 * j;
            EXPECT_NEAR(GreenColumnsMiddle(lab->Window(), left, y0, left + 40, y0 + 30), left + 20, 2.0)
                << "block " << y0 << ", piece " << j;
        }
    }
}

// Without a thread for the intranet test (static servers) or for the worker (automatic
// ones, which skip the test) the run cannot go on: its result page says so at once and
// offers only to leave.
class NoThreadForTheRun : public MainDialogRun, public ::testing::WithParamInterface<bool> {};

TEST_P(NoThreadForTheRun, EndsOnAPageTheUserCanLeave) {
    const bool automatic = GetParam();
    RunOptions options = Servers(Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast);
    // An empty name server setting means automatic configuration, and the addresses then come from
    // automaticServers. Both cases use the same two servers, so the two-row table expected below
    // fits either of them.
    if (automatic) {
        options.nameServer.clear();
        options.automaticServers = {Current1, Current2};
    }
    auto lab = Start(options);
    ASSERT_TRUE(lab->Dialog());
    CMainDialog& dialog = *lab->Dialog();
    {
        // The refusal is bound to the life of this object, and the braces end it right after the
        // click. The counter is read inside them and proves that a thread start was really tried
        // and refused, so the page below is not reached by some other path.
        vok_test::ThreadStartsRefused refused;
        lab->Click(StartButtonId);
        EXPECT_GT(vok_test::RefusedThreadStarts(), 0);
    }
    // There is no RunUntil before this check: the result page must already be up when the click
    // returns, because no thread exists that could bring it later.
    ASSERT_EQ(dialog.State(), engine::StateResults);
    MainView& view = *dialog.View();
    EXPECT_EQ(view.Kind(), KindNotice);
    EXPECT_EQ(view.Lines().headline, platform::FormatWide(texts::NoticeFormat, texts::RunFailedNotice));
    EXPECT_FALSE(Visible(*lab, AnimationId));
    EXPECT_EQ(Text(*lab, ApplyButtonId), texts::ExitButton);
    EXPECT_EQ(dialog.Candidates().size(), 2u) << "the current servers are shown";
    // A condition that is never met keeps the message loop turning for the full 300 ms. A worker
    // that had been started after all would get time to send its location request, so the zero
    // below means something.
    lab->RunUntil([] { return false; }, 300);
    EXPECT_EQ(lab->LocationRequests(), 0) << "no worker";
    lab->Snapshot(std::string("main_results_no_thread_") + (automatic ? "automatic" : "static"));

    lab->Click(ApplyButtonId);
    EXPECT_TRUE(gui::headless::QuitRequested(nullptr));
}

// Bool() yields false and then true, which the lambda turns into "static" and "automatic". The
// names become part of the test names, so they must differ and may contain just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, NoThreadForTheRun, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "automatic" : "static"); });

TEST_F(MainDialogRun, ARefusedWriteKeepsTheOfferAndRecordsNothing) {
    RunOptions options = Servers(Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Fast, Speed::Medium);
    options.refuseNameServer = true;
    auto lab = RunToResults(options);
    ASSERT_TRUE(lab);
    MainView& view = *lab->Dialog()->View();
    ASSERT_EQ(view.Kind(), KindRecommend);

    lab->Click(ApplyButtonId);
    // The refusal arrives later through the message loop, so the test waits for ApplyFailed().
    // Kind() would not do as a signal, since it is KindRecommend before the click and stays so.
    ASSERT_TRUE(lab->RunUntil([&] { return view.ApplyFailed(); }));
    EXPECT_EQ(view.Kind(), KindRecommend);
    // One line says so, after the results link that holds the start of its row.
    EXPECT_EQ(HintOf(view), texts::ApplyFailedHint);
    EXPECT_GT(view.Lines().hintIconX, ControlRight(*lab, ResultsLinkId));
    EXPECT_EQ(lab->NameServer(), L"127.0.1.1,127.0.1.2");
    // The record is saved ahead of the write, so a count of zero means that it was taken back
    // after the refusal. Left in place, it would offer to restore a setting that had not been
    // replaced.
    EXPECT_EQ(history::HistoryRecordCount(), 0u);
    EXPECT_TRUE(gui::IsWindowEnabled(gui::GetDlgItem(lab->Window(), ApplyButtonId))) << "the user may try again";
    EXPECT_EQ(Text(*lab, ApplyButtonId), texts::ApplyButton);
    EXPECT_TRUE(Visible(*lab, ResultsLinkId));
    // The wait gives a report that was sent by mistake time to arrive; without it the empty list
    // below could simply have been read too early.
    WaitForReports();
    EXPECT_TRUE(lab->PollPosts().empty());
    lab->Snapshot("main_results_apply_refused");
}

TEST_F(MainDialogRun, AWriteNotInEffectKeepsTheOffer) {
    RunOptions options = Servers(Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Fast, Speed::Medium);
    // The adapter goes on reporting these two servers whatever is written. The write itself
    // succeeds, so this tests the check of the servers in use and not the answer of the write.
    options.serversInEffect = std::vector<std::string>{"127.0.1.1", "127.0.1.2"};
    auto lab = Start(options);
    ASSERT_TRUE(lab->Dialog());
    lab->Click(StartButtonId);
    ASSERT_TRUE(lab->RunUntilState(engine::StateResults));
    MainView& view = *lab->Dialog()->View();
    lab->Click(ApplyButtonId);
    // The daemon took the pair but the adapter still uses the old one: no applied page,
    // and the record made ahead stays, since the saved setting did change.
    ASSERT_TRUE(lab->RunUntil([&] { return view.ApplyFailed(); }));
    EXPECT_EQ(view.Kind(), KindRecommend);
    EXPECT_EQ(Text(*lab, ApplyButtonId), texts::ApplyButton);
    EXPECT_EQ(history::HistoryRecordCount(), 1u);
}

// The window never writes a pair whose replaced setting it cannot record: without the
// history's lock (another vokdnsopt changes it) it says so and writes nothing; once the
// lock is free it loads the history again, and the record is saved before the write.
TEST_F(MainDialogRun, WithoutAHistoryNothingIsWrittenAndTheRecordComesFirst) {
    RunOptions options = Servers(Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Fast, Speed::Medium);
    // The delay leaves 600 ms between the second apply click and the end of the write, in which
    // the test reads the history file and finds the record already there.
    options.nameServerWriteDelayMs = 600;
    auto lab = Start(options);
    ASSERT_TRUE(lab->Dialog());
    lab->Click(StartButtonId);
    ASSERT_TRUE(lab->RunUntilState(engine::StateResults));
    MainView& view = *lab->Dialog()->View();

    // The program's own lock has to go first. An flock lock belongs to one opening of the file, so
    // a second open conflicts with it even within the same process, and the non-blocking lock
    // below would fail.
    history::UnlockHistory();
    const int other = open((history::HistoryFilePath() + history::HistoryLockSuffix).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    // The 13 bytes are the whole line with its newline, written at offset 0. They name a holder
    // for the lock, and the hint expected after the click is the one for a history held by the
    // command.
    ASSERT_EQ(pwrite(other, "vokdnsopt 99\n", 13, 0), 13);
    lab->Click(ApplyButtonId);
    // The history is checked within the click, before any write is started, so Applying() is false
    // at once and there is nothing to wait for.
    EXPECT_FALSE(view.Applying());
    EXPECT_EQ(HintOf(view), texts::HistoryHeldByCommandHint);
    EXPECT_EQ(lab->NameServer(), L"127.0.1.1,127.0.1.2");
    lab->Snapshot("main_results_without_history");
    // Closing the one descriptor of this opening releases its lock. The next click can then take
    // the history again without a restart of the window or a new run.
    close(other);

    lab->Click(ApplyButtonId);
    ASSERT_TRUE(view.Applying());
    EXPECT_EQ(view.NoHistory(), nullptr);
    // The write is still on its way; the record is already in the file.
    std::ifstream in(history::HistoryFilePath(), std::ios::binary);
    // The file is read and decoded from disk because HistoryRecordCount() does not show that the
    // record was saved. If the program ended during the write, just what is in the file would be
    // left to restore from.
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    history::HistoryList saved;
    ASSERT_TRUE(history::DecodeHistory(bytes.data(), bytes.size(), &saved));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].primary, Current1);
    ASSERT_TRUE(lab->RunUntil([&] { return view.Kind() == KindApplied; }));
    EXPECT_EQ(lab->NameServer(), L"114.114.114.114,8.8.8.8");
    EXPECT_EQ(history::HistoryRecordCount(), 1u);
    WaitForReports();
}

// A damaged history found at start is named once, on the first start page.
TEST_F(MainDialogRun, ADamagedHistoryIsNamedOnceOnTheStartPage) {
    RunOptions options = Servers(Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Fast, Speed::Medium);
    options.damagedHistory = true;
    auto lab = Start(options);
    ASSERT_TRUE(lab->Dialog());
    EXPECT_EQ(history::HistoryFileStatus().damagedCopy, history::HistoryFilePath() + ".bad");
    // The rectangle covers the line of the start page where the notice stands. More than 20 red
    // pixels show that some text was drawn there in the warning colour, without tying the test to
    // its wording or exact shape.
    EXPECT_GT(RedPixels(lab->Window(), 35, 392, 380, 407), 20) << "the notice in its warning colour";
    lab->Snapshot("main_start_damaged_history");
    lab->Click(StartButtonId);
    ASSERT_TRUE(lab->RunUntilState(engine::StateResults));
    // The damaged file counts as an empty history: the run gets to its result page as usual, and
    // no record is made up from the damaged content.
    EXPECT_EQ(history::HistoryRecordCount(), 0u);
}

// "recommend" lists the current servers in the order of their measured speed. With the first fast
// and the second medium it is dns_1,dns_2; in the automatic case the second is the faster one, so
// the codes are swapped while the page still calls the current setting best.
struct CurrentBestCase {
    const char* name;
    bool automatic;
    Speed first, second;
    const char* recommend;
};

class CurrentServersBest : public MainDialogRun, public ::testing::WithParamInterface<CurrentBestCase> {};

TEST_P(CurrentServersBest, ShowsTheTickAndReportsAtOnce) {
    const CurrentBestCase& c = GetParam();
    RunOptions options = Servers(c.first, c.second, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow);
    if (c.automatic) {
        options.nameServer.clear();
        options.automaticServers = {Current1, Current2};
    }
    auto lab = RunToResults(options);
    ASSERT_TRUE(lab);
    MainView& view = *lab->Dialog()->View();
    EXPECT_EQ(view.CurrentIsAutomatic, c.automatic);
    EXPECT_EQ(view.Kind(), KindCurrentIsBest) << c.name;
    EXPECT_EQ(Text(*lab, ApplyButtonId), texts::ExitButton);
    EXPECT_FALSE(Visible(*lab, ResultsLinkId));
    ASSERT_TRUE(WaitForReports());
    const auto posts = lab->PollPosts();
    // Nothing is to be applied here, so there is one post and not one for each server. Its option
    // is dns_0, while "recommend" still names the current pair as ranked.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(Field(posts[0], "option"), "dns_0");
    EXPECT_EQ(Field(posts[0], "recommend"), c.recommend);
    EXPECT_EQ(Field(posts[0], "state"), "2");
    lab->Snapshot(std::string("main_results_current_best_") + c.name);
    lab->Click(ApplyButtonId);
    EXPECT_TRUE(gui::headless::QuitRequested(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Cases, CurrentServersBest,
                         ::testing::Values(CurrentBestCase{"static", false, Speed::Fast, Speed::Medium, "dns_1,dns_2"},
                                           CurrentBestCase{"automatic", true, Speed::Medium, Speed::Fast, "dns_2,dns_1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainDialogRun, AllSitesTimedOut) {
    auto lab = RunToResults(Servers(Speed::Missing, Speed::Missing, Speed::Missing, Speed::Missing, Speed::Missing,
                             Speed::Missing));
    ASSERT_TRUE(lab);
    MainView& view = *lab->Dialog()->View();
    EXPECT_EQ(view.Kind(), KindAllTimedOut);
    // Without any timing there is nothing to rank. The page falls back to rows 0 and 1, the
    // current servers, but RecommendedPrimary() stays NoIndex, and so the report carries dns_0 as
    // its recommendation as well.
    EXPECT_EQ(view.Primary(), 0u);
    EXPECT_EQ(view.Alternate(), 1u);
    EXPECT_EQ(view.RecommendedPrimary(), engine::NoIndex);
    EXPECT_EQ(lab->Dialog()->Candidates()[0].note, engine::NoteTimedOut);
    EXPECT_EQ(Text(*lab, ApplyButtonId), texts::ExitButton);
    ASSERT_TRUE(WaitForReports());
    const auto posts = lab->PollPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(Field(posts[0], "option"), "dns_0");
    EXPECT_EQ(Field(posts[0], "recommend"), "dns_0");
    EXPECT_EQ(Field(posts[0], "state"), "3");
    lab->Snapshot("main_results_all_timed_out");
}

TEST_F(MainDialogRun, IntranetServersWarnWithoutAWorkerAndTheWindowStaysAnswering) {
    RunOptions options = Servers(Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast);
    // The first server has a private address, which together with the answering gateway makes the
    // run an intranet case. The second is a public one on purpose: the warning has to come
    // although just one of the two is local.
    options.nameServer = "192.168.1.1,8.8.8.8";
    options.gatewayAnswers = true;
    options.arpDelayMs = 800;
    auto lab = Start(options);
    ASSERT_TRUE(lab->Dialog());
    CMainDialog& dialog = *lab->Dialog();

    const uint32_t before = platform::GetTickCount();
    lab->Click(StartButtonId);
    // The gateway's answer takes 800 ms, so a click that waited for it could not be back within
    // 400. The state is then still the locating one, and the result page follows when the answer
    // is in.
    EXPECT_LT(platform::GetTickCount() - before, 400u) << "the ARP wait ran on the user-interface thread";
    EXPECT_EQ(dialog.State(), engine::StateLocating) << "the gateway has not answered yet";

    ASSERT_TRUE(lab->RunUntilState(engine::StateResults));
    EXPECT_TRUE(dialog.IntranetFlag());
    ASSERT_EQ(dialog.Candidates().size(), 2u);
    EXPECT_EQ(dialog.Candidates()[0].provider, engine::ProviderIntranet);
    EXPECT_EQ(dialog.Candidates()[1].provider, engine::ProviderLocal);
    EXPECT_EQ(dialog.View()->Kind(), KindNotice);
    EXPECT_EQ(Text(*lab, ApplyButtonId), texts::ExitButton);
    lab->RunUntil([] { return false; }, 300);
    EXPECT_EQ(lab->LocationRequests(), 0) << "no worker";
    EXPECT_EQ(lab->DnsQueries(ui_test::Google), 0);
    EXPECT_TRUE(engine::MeasurementCache().empty());
    lab->Snapshot("main_results_intranet");
}

// Applies the offered cloud pair: the servers are written and the report names the
// cloud's pair by its own codes, whatever texts the cloud gave.
void ApplyTheCloudPair(MainWindowLab& lab, const std::wstring& nameServer) {
    // The lab must stand on the page that offers the cloud's pair, with no report sent so far,
    // since exactly two posts are expected at the end. A fatal assertion in here ends just this
    // helper; the calling test goes on after it.
    MainView& view = *lab.Dialog()->View();
    lab.Click(ApplyButtonId);
    ASSERT_TRUE(lab.RunUntil([&] { return view.Kind() == KindApplied; }));
    EXPECT_EQ(lab.NameServer(), nameServer);
    ASSERT_TRUE(online::WaitForReportThreads(30000));
    const auto posts = lab.PollPosts();
    // There are two posts even when the cloud gave a first server alone, because the codes stand
    // for the two places of the cloud's pair and not for addresses.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(Field(posts[0], "option"), "dns_9");
    EXPECT_EQ(Field(posts[1], "option"), "dns_10");
    for (const auto& post : posts) {
        EXPECT_EQ(Field(post, "recommend"), "dns_9,dns_10");
        EXPECT_EQ(Field(post, "state"), "6");
    }
}

// A complete answer of the cloud: a text for the offer, a text for the finished change, and two
// servers with their providers. Its pair equals the one measuring recommends in other tests, so
// the tests tell the two sources apart by row numbers, by the page's kind and by the report codes.
constexpr char kCloudDocument[] = R"({"sections":{"Tarnel.sysrepair.dnsopt":{"state":0,"values":{
    "optimizetext":"云端为您推荐了以下两个DNS服务器","completetext":"已启用云端推荐的DNS服务器！",
    "first":"114.114.114.114","firstprovider":"114DNS","second":"8.8.8.8","secondprovider":"谷歌DNS"}}}})";

TEST_F(MainDialogRun, TheCloudPairIsOfferedWithoutMeasuringAndReportedAsTheCloudsWhenApplied) {
    RunOptions options = Servers(Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast);
    options.cloudDocument = kCloudDocument;
    auto lab = RunToResults(options);
    ASSERT_TRUE(lab);
    CMainDialog& dialog = *lab->Dialog();
    // The table has the two current servers in rows 0 and 1 and the cloud's pair in rows 2 and 3.
    // A measured run has six rows, so a count of four proves that the built-in ones were left out.
    ASSERT_EQ(dialog.Candidates().size(), 4u) << "the built-in rows are never added";
    EXPECT_EQ(dialog.Candidates()[2].address, "114.114.114.114");
    EXPECT_EQ(dialog.Candidates()[3].provider, L"谷歌DNS");
    MainView& view = *dialog.View();
    EXPECT_EQ(view.Kind(), KindCloudRecommend);
    EXPECT_EQ(view.Primary(), 2u);
    EXPECT_EQ(view.Alternate(), 3u);
    EXPECT_FALSE(Visible(*lab, ResultsLinkId));
    EXPECT_TRUE(engine::MeasurementCache().empty());
    // The speeds given above would let all of these servers answer. Zero queries therefore mean
    // that none was asked, not that the answers were lost.
    for (const char* server : {Current1, Current2, ui_test::Dns114, ui_test::Google}) {
        EXPECT_EQ(lab->DnsQueries(server), 0) << server;
    }
    lab->Snapshot("main_results_cloud");

    ApplyTheCloudPair(*lab, L"114.114.114.114,8.8.8.8");
    lab->Snapshot("main_applied_cloud");
}

// The addresses are put into the JSON text as they are, without escaping, so callers must pass
// plain address text. Both providers are fixed, which leaves the order of the two servers as the
// sole difference between the cases.
std::string CloudDocument(const std::string& first, const std::string& second) {
    return R"({"sections":{"Tarnel.sysrepair.dnsopt":{"state":0,"values":{"optimizetext":"云端推荐","completetext":"已启用",)"
           R"("first":")" + first + R"(","firstprovider":"本地","second":")" + second + R"(","secondprovider":"本地"}}}})";
}

// The cloud's pair equal to the current servers, in their order, needs nothing done;
// swapped, it is offered.
class CloudPairOfTheCurrentServers : public MainDialogRun, public ::testing::WithParamInterface<bool> {};

TEST_P(CloudPairOfTheCurrentServers, IsTheCurrentBestUnlessSwapped) {
    const bool swapped = GetParam();
    RunOptions options = Servers(Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast);
    // The current setting is Current1 before Current2 in both cases. Swapped, the cloud names the
    // same two servers the other way round, which counts as a change because the order decides
    // which one is primary.
    options.cloudDocument = swapped ? CloudDocument(Current2, Current1) : CloudDocument(Current1, Current2);
    auto lab = RunToResults(options);
    ASSERT_TRUE(lab);
    MainView& view = *lab->Dialog()->View();
    ASSERT_TRUE(WaitForReports());
    // The swapped pair is an offer like any other, so nothing has been reported when the result
    // page is up. The test ends here for that case; the checks below belong to the pair in order.
    if (swapped) {
        EXPECT_EQ(view.Kind(), KindCloudRecommend);
        EXPECT_EQ(Text(*lab, ApplyButtonId), texts::ApplyButton);
        EXPECT_TRUE(lab->PollPosts().empty());
        return;
    }
    EXPECT_EQ(view.Kind(), KindCurrentIsBest);
    EXPECT_EQ(Text(*lab, ApplyButtonId), texts::ExitButton);
    const auto posts = lab->PollPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(Field(posts[0], "option"), "dns_0");
    // The recommendation keeps the cloud's codes although the servers are the user's own, and the
    // state is 6 as for an applied cloud pair. The option dns_0 is what tells the two apart.
    EXPECT_EQ(Field(posts[0], "recommend"), "dns_9,dns_10");
    EXPECT_EQ(Field(posts[0], "state"), "6");
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudPairOfTheCurrentServers, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "swapped" : "in_order"); });

// A cloud pair that the system could never be given is no recommendation: the run
// measures as without one.
struct UnwritableCloudCase {
    const char* name;
    const char* values;  // the section's values
};

class UnwritableCloudPair : public MainDialogRun, public ::testing::WithParamInterface<UnwritableCloudCase> {};

TEST_P(UnwritableCloudPair, IsNoRecommendationAndTheRunMeasures) {
    RunOptions options = Servers(Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Fast, Speed::Medium);
    // The case's text is set between the braces of "values". The four closing braces end, from the
    // inside out, the values, the section, the sections and the document, so a case must not bring
    // braces of its own.
    options.cloudDocument = std::string(R"({"sections":{"Tarnel.sysrepair.dnsopt":{"state":0,"values":{)") +
                            GetParam().values + "}}}}";
    auto lab = RunToResults(options);
    ASSERT_TRUE(lab);
    // This shows that the cloud was really asked. Without it the six measured rows below could
    // also come from a run that had skipped the request.
    EXPECT_GT(lab->CloudRequests(), 0);
    ASSERT_EQ(lab->Dialog()->Candidates().size(), 6u) << "the built-in rows were measured";
    EXPECT_EQ(engine::MeasurementCache().size(), 6u);
    EXPECT_EQ(lab->Dialog()->View()->Kind(), KindRecommend);
    EXPECT_EQ(lab->Dialog()->View()->Primary(), 4u);
}

// The pair is turned down for a first server that is missing, empty or a host name, and for a
// second one that is given but is no address, such as "8.8.4" with its three parts. A second
// server left out altogether is a different matter and is accepted, as the next test shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableCloudPair,
    ::testing::Values(
        UnwritableCloudCase{"no_first", R"("optimizetext":"云端推荐","second":"8.8.8.8")"},
        UnwritableCloudCase{"empty_first", R"("first":"","second":"8.8.8.8")"},
        UnwritableCloudCase{"first_a_name", R"("optimizetext":"云端推荐","first":"dns.example","second":"8.8.8.8")"},
        UnwritableCloudCase{"second_no_address", R"("first":"8.8.8.8","second":"8.8.4")"}),
    [](const auto& info) { return std::string(info.param.name); });

// With a first server alone the cloud's pair is still offered, and the write takes it.
TEST_F(MainDialogRun, ACloudPairWithoutASecondServerIsOfferedAndApplied) {
    RunOptions options = Servers(Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast);
    options.cloudDocument = R"({"sections":{"Tarnel.sysrepair.dnsopt":{"state":0,"values":{"first":"8.8.8.8"}}}})";
    auto lab = RunToResults(options);
    ASSERT_TRUE(lab);
    ASSERT_EQ(lab->Dialog()->View()->Kind(), KindCloudRecommend);
    EXPECT_TRUE(engine::MeasurementCache().empty());
    // The setting holds the one address without a trailing comma, so the missing second server
    // leaves no empty entry behind.
    ApplyTheCloudPair(*lab, L"8.8.8.8");
}

TEST_F(MainDialogRun, NoNetworkAfterThePauseAndAFreshRunFromTheButton) {
    RunOptions options = Servers(Speed::Fast, Speed::Medium, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow);
    options.adapterAddress = "0.0.0.0";
    auto lab = Start(options);
    ASSERT_TRUE(lab->Dialog());
    CMainDialog& dialog = *lab->Dialog();
    lab->Click(StartButtonId);
    ASSERT_TRUE(lab->RunUntilState(engine::StateNoNetwork));
    EXPECT_TRUE(Visible(*lab, ReoptimiseButtonId));
    EXPECT_FALSE(Visible(*lab, AnimationId));
    EXPECT_EQ(lab->LocationRequests(), 0);
    EXPECT_EQ(lab->CloudRequests(), 0);
    EXPECT_TRUE(engine::MeasurementCache().empty());
    lab->Snapshot("main_no_network");

    lab->Click(ReoptimiseButtonId);
    // The locating state has to be seen first. Without this check the wait below could be
    // satisfied by the page left from the previous run, and a button that did nothing would pass.
    EXPECT_EQ(dialog.State(), engine::StateLocating);
    ASSERT_TRUE(lab->RunUntilState(engine::StateNoNetwork));
    // Two rows and not four: rows of the first run that were kept would double the list and shift
    // the indices on which the notes and the ranking rely.
    EXPECT_EQ(dialog.Candidates().size(), 2u) << "the list starts empty for every run";
}

TEST_F(MainDialogRun, AFailedLocationLeavesTheLabelsAloneAndStillPauses) {
    RunOptions options = Servers(Speed::Fast, Speed::Medium, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow);
    options.locationAnswers = false;
    options.locationPauseMs = 800;
    auto lab = Start(options);
    ASSERT_TRUE(lab->Dialog());
    CMainDialog& dialog = *lab->Dialog();
    const uint32_t before = platform::GetTickCount();
    lab->Click(StartButtonId);
    // The wait ends once the location request has been made and both rows are listed. The pause of
    // 800 ms then keeps the run on the locating page long enough for the check and the snapshot.
    ASSERT_TRUE(lab->RunUntil([&] { return lab->LocationRequests() > 0 && dialog.Candidates().size() == 2; }));
    ASSERT_EQ(dialog.State(), engine::StateLocating);
    lab->Snapshot("main_locating_without_place");
    ASSERT_TRUE(lab->RunUntilState(engine::StateProbing));
    // The time counts from before the click, so it includes the failed query; it can be longer
    // than the pause but not shorter. Had the failure skipped the pause, probing would have begun
    // earlier.
    EXPECT_GE(platform::GetTickCount() - before, 800u) << "the pause comes after a failed query too";
    EXPECT_TRUE(dialog.PlaceLine().empty());
    EXPECT_TRUE(dialog.IpLine().empty());
}

// An automatic setting is put back as automatic: the history holds two empty servers.
TEST_F(MainDialogRun, AnAutomaticPrimaryAloneIsMeasuredAndRecordedAsAutomaticWhenApplied) {
    RunOptions options = Servers(Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Fast, Speed::Medium);
    options.nameServer = "";
    options.automaticServers = {Current1};
    auto lab = Start(options);
    ASSERT_TRUE(lab->Dialog());
    CMainDialog& dialog = *lab->Dialog();
    lab->Click(StartButtonId);
    ASSERT_TRUE(lab->RunUntil([&] { return dialog.State() == engine::StateProbing && dialog.Painter()->CurrentRow() >= 3; }));
    lab->Snapshot("main_probing_no_secondary");
    ASSERT_TRUE(lab->RunUntilState(engine::StateResults));
    // The cache has an entry for each row, including row 1, which has no server. That empty entry
    // keeps cache indices and row numbers the same, so entry 4 still belongs to row 4.
    EXPECT_EQ(engine::MeasurementCache().size(), 6u);
    EXPECT_EQ(dialog.Candidates()[1].note, engine::NoteNoServer);
    EXPECT_FALSE(engine::MeasurementCache()[1].HasTimings());
    MainView& view = *dialog.View();
    ASSERT_EQ(view.Kind(), KindRecommend);
    lab->Click(ApplyButtonId);
    ASSERT_TRUE(lab->RunUntil([&] { return view.Kind() == KindApplied; }));
    history::OptimizeRecord previous;
    ASSERT_TRUE(history::GetHistoryRecord(0, &previous));
    EXPECT_EQ(previous.primary, "");
    EXPECT_EQ(previous.secondary, "");
}

TEST_F(MainDialogRun, ARiskyCurrentServerIsFlaggedAndNotMeasured) {
    RunOptions options = Servers(Speed::Fast, Speed::Fast, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow);
    // The risky address replaces the second server, so the flag is expected in row 1. No speed is
    // given for it, because the run is not supposed to ask it anything.
    options.nameServer = std::string(Current1) + ",192.0.2.7";
    options.locationPauseMs = 1500;
    auto lab = Start(options);
    ASSERT_TRUE(lab->Dialog());
    CMainDialog& dialog = *lab->Dialog();
    lab->Click(StartButtonId);
    ASSERT_TRUE(lab->RunUntil([&] { return !dialog.PlaceLine().empty(); }));
    ASSERT_EQ(dialog.Candidates().size(), 2u);
    EXPECT_EQ(dialog.Candidates()[1].note, engine::NoteRisky);
    // The flagged row is drawn in red with the warning icon; the other one is not.
    lab->Snapshot("main_locating_risky");
    // The text of row 1 is searched at y 342 to 357 and its icon to the right of it, from x 381.
    // Row 0 lies 30 pixels higher, and its count of exactly 0 shows that the red belongs to the
    // flagged row and not to the whole table.
    EXPECT_GT(RedPixels(lab->Window(), 246, 342, 376, 357), 20);
    EXPECT_GT(RedPixels(lab->Window(), 381, 344, 399, 362), 20);
    EXPECT_EQ(RedPixels(lab->Window(), 246, 312, 376, 327), 0);
    ASSERT_TRUE(lab->RunUntilState(engine::StateResults));
    ASSERT_EQ(engine::MeasurementCache().size(), 6u);
    // The risky server keeps its place in the cache with its address but without timings, so the
    // rows after it do not move up. Its note must also survive the measuring of the others.
    EXPECT_EQ(engine::MeasurementCache()[1].address, "192.0.2.7");
    EXPECT_FALSE(engine::MeasurementCache()[1].HasTimings());
    EXPECT_EQ(dialog.Candidates()[1].note, engine::NoteRisky);
}

TEST_F(MainDialogRun, APrimaryEqualToABuiltInServerIsMeasuredOnce) {
    RunOptions options = Servers(Speed::Fast, Speed::Medium, Speed::Slow, Speed::Slow, Speed::Fast, Speed::Slow);
    options.nameServer = std::string(ui_test::Dns114) + "," + Current2;
    options.speeds.erase(Current1);
    auto lab = RunToResults(options);
    ASSERT_TRUE(lab);
    CMainDialog& dialog = *lab->Dialog();
    const int queries = lab->DnsQueries(ui_test::Dns114);
    // One measurement sends one query for each test site. Measuring the address again for row 4
    // would double the count, so equality proves that row 4 took its result from row 0.
    EXPECT_EQ(queries, engine::TestSiteCount) << "row 4 comes from the cache";
    EXPECT_EQ(dialog.Candidates()[4].note, dialog.Candidates()[0].note);
    EXPECT_EQ(engine::MeasurementCache()[4].accessMs, engine::MeasurementCache()[0].accessMs);
}

TEST_F(MainDialogRun, AClosedWindowDuringProbingReturnsAtOnceAndNothingFollows) {
    auto lab = Start(Servers(Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow));
    ASSERT_TRUE(lab->Dialog());
    CMainDialog& dialog = *lab->Dialog();
    lab->Click(StartButtonId);
    ASSERT_TRUE(lab->RunUntil([&] { return dialog.State() == engine::StateProbing && dialog.Painter()->CurrentRow() >= 1; }));

    const uint32_t before = platform::GetTickCount();
    // The command is sent and not posted, so the call returns when the window has dealt with it.
    // The elapsed time is therefore that of the closing itself, and it would grow if closing
    // waited for the worker.
    gui::SendMessage(lab->Window(), gui::WM_COMMAND, CloseButtonId, 0);
    EXPECT_LT(platform::GetTickCount() - before, 500u);
    EXPECT_FALSE(gui::IsWindow(lab->Window()));
    EXPECT_TRUE(gui::headless::QuitRequested(nullptr));

    // The worker keeps the object alive, finds the window gone and ends.
    const std::weak_ptr<CMainDialog> weak = lab->Release();
    // Release() gives up the lab's own share, so what keeps the object alive now is the worker,
    // and an expired pointer means that the worker has let go of it. The reference "dialog" from
    // above must not be used from here on.
    ASSERT_TRUE(lab->RunUntil([&] { return weak.expired(); }, 30000)) << "the worker still holds the dialog";
    const size_t records = engine::MeasurementCache().size();
    // Fewer than six entries show that the worker stopped early and did not finish the table for a
    // window that was gone. The further 300 ms make sure that nothing is still adding to the
    // cache.
    EXPECT_LT(records, 6u);
    lab->RunUntil([] { return false; }, 300);
    EXPECT_EQ(engine::MeasurementCache().size(), records);
}

// Closed while the system asks the user, the window stays in sight and says it closes
// once the system has answered, so that starting the program again meanwhile finds it;
// the program ends after the answer, whichever it was.
class ClosedDuringTheApply : public MainDialogRun, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosedDuringTheApply, KeepsTheWindowInSightUntilTheWriteHasAnswered) {
    const bool refused = GetParam();
    RunOptions options = Servers(Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Fast, Speed::Medium);
    // The delay keeps the write open while both clicks on the close button are made; with a quick
    // answer the window would be gone before the test could look at it.
    options.nameServerWriteDelayMs = 600;
    options.refuseNameServer = refused;
    auto lab = RunToResults(options);
    ASSERT_TRUE(lab);
    MainView& view = *lab->Dialog()->View();
    lab->Click(ApplyButtonId);
    ASSERT_TRUE(view.Applying());

    lab->Click(CloseButtonId);
    EXPECT_TRUE(gui::IsWindowVisible(lab->Window()));
    EXPECT_FALSE(gui::headless::QuitRequested(nullptr));
    EXPECT_EQ(HintOf(view), texts::ClosingAfterApplyHint);
    lab->Click(CloseButtonId);
    EXPECT_TRUE(gui::IsWindowVisible(lab->Window())) << "a second click changes nothing";
    // The page looks the same in both cases at this moment, as the answer is not known yet, so one
    // snapshot is enough.
    if (!refused) lab->Snapshot("main_results_closing_after_apply");

    // The test does nothing more after the two clicks: the answer to the write has to close the
    // window by itself. The view is read afterwards, which works because the lab still holds the
    // dialog object.
    ASSERT_TRUE(lab->RunUntil([&] { return !gui::IsWindow(lab->Window()); }));
    EXPECT_TRUE(gui::headless::QuitRequested(nullptr));
    EXPECT_EQ(view.Kind(), refused ? KindRecommend : KindApplied);
    EXPECT_EQ(lab->NameServer(), refused ? L"127.0.1.1,127.0.1.2" : L"114.114.114.114,8.8.8.8");
    EXPECT_EQ(history::HistoryRecordCount(), refused ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedDuringTheApply, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "refused" : "written"); });

TEST_F(MainDialogRun, ClosingWaitsOnlyAFewSecondsForAHangingReport) {
    RunOptions options = Servers(Speed::Fast, Speed::Medium, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow);
    options.pollHangs = true;
    auto lab = RunToResults(options);
    ASSERT_TRUE(lab);
    ASSERT_EQ(lab->Dialog()->View()->Kind(), KindCurrentIsBest);
    // A report has to be on its way when the window is closed. Without this check a closing that
    // had nothing to wait for would be mistaken for one that did not wait.
    ASSERT_TRUE(online::ReportThreadsRunning());

    const uint32_t before = platform::GetTickCount();
    lab->Click(CloseButtonId);
    const uint32_t waited = platform::GetTickCount() - before;
    // The lower limit allows 100 ms for coarse timers, the upper one 2 seconds for a busy machine.
    // Together they show that closing does wait for the report, but gives it up when the time has
    // run out.
    EXPECT_GE(waited, CloseReportWaitMs - 100);
    EXPECT_LT(waited, CloseReportWaitMs + 2000);
    EXPECT_FALSE(gui::IsWindow(lab->Window()));
    EXPECT_TRUE(gui::headless::QuitRequested(nullptr));
}

// Two properties that do not depend on each other: whether the gateway answers decides OnLan(),
// and the adapter's type decides DialUp(). In the first case below both are true.
struct HintCase {
    const char* name;
    bool gatewayAnswers;
    uint32_t adapterType;
};

class AppliedHint : public MainDialogRun, public ::testing::WithParamInterface<HintCase> {};

// A dial-up adapter whose gateway answers counts as a LAN.
TEST_P(AppliedHint, FollowsTheAdapter) {
    const HintCase& c = GetParam();
    RunOptions options = Servers(Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Fast, Speed::Medium);
    options.gatewayAnswers = c.gatewayAnswers;
    options.adapterType = c.adapterType;
    auto lab = RunToResults(options);
    ASSERT_TRUE(lab);
    MainView& view = *lab->Dialog()->View();
    ASSERT_EQ(view.Kind(), KindRecommend);
    lab->Click(ApplyButtonId);
    ASSERT_TRUE(lab->RunUntil([&] { return view.Kind() == KindApplied; }));
    EXPECT_EQ(view.OnLan(), c.gatewayAnswers);
    EXPECT_EQ(view.DialUp(), c.adapterType == platform::kIfTypePpp);
    lab->Snapshot(std::string("main_applied_") + c.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppliedHint,
                         ::testing::Values(HintCase{"dial_up_on_lan", true, platform::kIfTypePpp},
                                           HintCase{"dial_up", false, platform::kIfTypePpp},
                                           HintCase{"no_hint", false, platform::kIfTypeEthernet}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a notice the cloud's pair is offered under a headline that claims no
// measurement, and its rows (which have no notes) show their providers without empty
// brackets.
TEST_F(MainDialogRun, ACloudPairWithoutTextsIsStillOfferedAndReportedAsTheClouds) {
    RunOptions options = Servers(Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast);
    // The servers stand in the opposite order to the shared cloud document, so the applied setting
    // also shows that the cloud's order is kept and not replaced by an order of the program's own.
    options.cloudDocument = R"({"sections":{"Tarnel.sysrepair.dnsopt":{"state":0,"values":{
        "first":"8.8.8.8","firstprovider":"谷歌DNS","second":"114.114.114.114","secondprovider":"114DNS"}}}})";
    auto lab = RunToResults(options);
    ASSERT_TRUE(lab);
    MainView& view = *lab->Dialog()->View();
    EXPECT_EQ(view.Kind(), KindCloudRecommend);
    EXPECT_EQ(view.Lines().headline, texts::CloudPairHeadline);
    lab->Snapshot("main_results_cloud_without_texts");
    ApplyTheCloudPair(*lab, L"8.8.8.8,114.114.114.114");
}

TEST_F(MainDialogRun, TheWindowsOwnMessages) {
    auto lab = Start(Servers(Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast));
    ASSERT_TRUE(lab->Dialog());
    CMainDialog& dialog = *lab->Dialog();
    const gui::HWND window = lab->Window();

    // The top 100 pixels drag the window.
    for (const auto& [y, answer] : {std::pair{0, gui::HTCAPTION}, std::pair{99, gui::HTCAPTION},
                                    std::pair{100, gui::HTCLIENT}, std::pair{300, gui::HTCLIENT}}) {
        // The hit test takes screen coordinates, so the client point is converted first. The rows
        // 99 and 100 lie on either side of the limit and would show a border that is off by one.
        gui::POINT point{200, y};
        gui::ClientToScreen(window, &point);
        EXPECT_EQ(gui::SendMessage(window, gui::WM_NCHITTEST, 0, gui::PointToLParam(point)), answer) << y;
    }

    // An index outside the rows changes nothing.
    engine::DnsCandidate row;
    // No run has been started, so the table is empty and even index 0 is outside it. The text set
    // beforehand shows whether the row was overwritten, which the return value alone would not
    // tell.
    row.note = L"kept";
    EXPECT_EQ(gui::SendMessage(window, engine::WM_OPT_GETCANDIDATE, 0, reinterpret_cast<gui::LPARAM>(&row)), 0);
    EXPECT_EQ(row.note, L"kept");
    EXPECT_EQ(gui::SendMessage(window, engine::WM_OPT_SETNOTE, 3, reinterpret_cast<gui::LPARAM>(L"x")), 0);
    EXPECT_TRUE(dialog.Candidates().empty());
    EXPECT_EQ(dialog.Painter()->CurrentRow(), 0u);

    EXPECT_EQ(gui::SendMessage(window, engine::WM_OPT_SETVIEWTEXT, 1, reinterpret_cast<gui::LPARAM>(L"8")), 0);
    // 77 is not a page of the window. It is stored as it is, and the controls of the known pages
    // are hidden, while the minimise and close buttons stay so that the user can still leave.
    EXPECT_EQ(gui::SendMessage(window, engine::WM_OPT_SETSTATE, 77, 0), 0);
    EXPECT_EQ(dialog.State(), 77);
    EXPECT_FALSE(Visible(*lab, StartButtonId)) << "an unknown page shows only the window's buttons";
    EXPECT_TRUE(Visible(*lab, MinimiseButtonId));
    EXPECT_TRUE(Visible(*lab, CloseButtonId));

    lab->Click(MinimiseButtonId);
    EXPECT_TRUE(gui::IsIconic(window));
}

// What to do with the next modal dialog once it is up, one step per tick of a timer of
// the main window: the modal loop keeps the test inside the click until the dialog ends.
using ModalStep = std::function<void(gui::HWND)>;
// The timer calls a plain function that carries no data of its own, so the steps, the main window
// and the dialog last seen have to be shared through these variables.
std::vector<ModalStep> g_steps;
gui::HWND g_mainWindow = nullptr;
gui::HWND g_modalSeen = nullptr;

// A tick does nothing while the main window or no window is active, so the steps wait until a
// dialog is up. After that each tick runs one step, and the dialog gets to handle its messages in
// between.
void ActOnModal(gui::HWND, gui::UINT, gui::UINT_PTR id, gui::DWORD) {
    const gui::HWND active = gui::GetActiveWindow();
    if (!active || active == g_mainWindow) return;
    // The handle is kept after the dialog has closed. The tests use it to tell that a dialog was
    // there at all and that it is gone afterwards.
    g_modalSeen = active;
    if (g_steps.empty()) {
        gui::KillTimer(g_mainWindow, id);
        return;
    }
    // The step is copied and taken off the list before it runs. It may close the dialog or let the
    // message loop turn, and a further tick during it must find the next step and not the same one
    // again.
    const ModalStep step = g_steps.front();
    g_steps.erase(g_steps.begin());
    step(active);
}

// This must be called before the click that opens the dialog, since that click does not return
// until the dialog has ended. The handle seen is cleared as well, so one left from an earlier
// dialog cannot pass for the new one.
void WhenAModalOpens(gui::HWND main, std::vector<ModalStep> steps) {
    g_mainWindow = main;
    g_modalSeen = nullptr;
    g_steps = std::move(steps);
    gui::SetTimer(main, 77, 20, ActOnModal);
}

void Command(gui::HWND dialog, int id) { gui::SendMessage(dialog, gui::WM_COMMAND, id, 0); }

TEST_F(MainDialogRun, TheRestoreLinkShowsOnlyWithAnEntryAndIsCheckedWhenTheAreaCloses) {
    RunOptions options = Servers(Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast, Speed::Fast);
    // One record in the history gives the restore area one entry, and that entry is the reason the
    // link is shown. In the first test, with neither history nor backup, the same link is hidden.
    options.historyRecords = 1;
    auto lab = Start(options);
    ASSERT_TRUE(lab->Dialog());
    EXPECT_EQ(history::RestoreEntryCount(), 1u);
    EXPECT_TRUE(Visible(*lab, RestoreLinkId));
    lab->Snapshot("main_intro_restore_link");

    // In the restore area the user deletes the only entry and closes it.
    WhenAModalOpens(lab->Window(), {[](gui::HWND area) { Command(area, DeleteLinkBase); },  // the row's delete link
                                    [](gui::HWND area) { Command(area, CloseButtonId); }});
    lab->Click(RestoreLinkId);
    // A handle that is set proves that the dialog came up; the next check proves that it has
    // closed. Without the first, a link that opened nothing would be noticed just by the entry
    // that stayed.
    EXPECT_NE(g_modalSeen, nullptr) << "the restore area opened";
    EXPECT_FALSE(gui::IsWindow(g_modalSeen));
    EXPECT_EQ(history::RestoreEntryCount(), 0u);
    EXPECT_FALSE(Visible(*lab, RestoreLinkId));
    EXPECT_TRUE(Visible(*lab, StartButtonId));
}

TEST_F(MainDialogRun, TheResultsDialogKeepsOrChangesThePair) {
    auto lab = RunToResults(Servers(Speed::Slow, Speed::Slow, Speed::Slow, Speed::Slow, Speed::Fast, Speed::Medium));
    ASSERT_TRUE(lab);
    MainView& view = *lab->Dialog()->View();
    ASSERT_EQ(view.Kind(), KindRecommend);

    const auto close = [](gui::HWND results) { Command(results, CloseButtonId); };
    // The first round closes the dialog without choosing anything, so the pair must come back as
    // it went in. The second round changes it, and the difference is then due to the choice and
    // not to opening the dialog.
    WhenAModalOpens(lab->Window(), {close});
    lab->Click(ResultsLinkId);
    ASSERT_NE(g_modalSeen, nullptr) << "the results dialog opened";
    EXPECT_EQ(view.Primary(), 4u);
    EXPECT_EQ(view.Alternate(), 5u);

    // The pointer rests on row 2 of the table, the user makes it the primary.
    const int row2 = COptimizeDialog::FirstRowTop + 2 * COptimizeDialog::RowHeight + COptimizeDialog::RowHeight / 2;
    // The pointer goes to the middle of row 2, two and a half row heights below the top of the
    // first one. The two empty steps let two ticks of 20 ms pass so that the dialog can take note
    // of the row under the pointer before the link is used, and the last step closes it.
    WhenAModalOpens(lab->Window(), {[row2](gui::HWND results) { gui::headless::MouseMove(results, 300, row2); },
                                    [](gui::HWND) {}, [](gui::HWND) {},
                                    [](gui::HWND results) { Command(results, COptimizeDialog::SetPrimaryLinkId); },
                                    close});
    lab->Click(ResultsLinkId);
    // Just the primary changes: the pair was rows 4 and 5 and is now 2 and 5. The ranking's own
    // choice is stored apart from it and stays at 4.
    EXPECT_EQ(view.Primary(), 2u);
    EXPECT_EQ(view.Alternate(), 5u);
    EXPECT_EQ(view.RecommendedPrimary(), 4u) << "the ranking's choice is kept for the report";
    EXPECT_EQ(lab->Dialog()->State(), engine::StateResults);
    EXPECT_TRUE(gui::IsWindowEnabled(lab->Window())) << "the main window is given back";
}

}  // namespace
}  // namespace ui
