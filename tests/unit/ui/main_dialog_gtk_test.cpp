// One whole run of the main window on the desktop host under a private Xvfb: the start
// button, the measured recommendation, the apply and the exit, each clicked through the
// X server, against the loopback lab. The poll service hangs, so the exit waits for the
// report: the window must have left the screen while it waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/gui/dialog.h"
#include "platform/gui/window.h"
#include "platform/gui/window_system.h"
#include "tests/support/xvfb.h"
#include "tests/unit/ui/main_window_lab.h"
#include "ui/main_dialog.h"

namespace ui {
namespace {

namespace gui = platform::gui;
using Clock = std::chrono::steady_clock;
using ui_test::MainWindowLab;
using ui_test::Speed;

// What the timer-driven user has done so far.
struct Driver {
    CMainDialog* dialog = nullptr;
    bool startClicked = false;
    bool applyClicked = false;
    bool exitClicked = false;
    bool gaveUp = false;
};
Driver g_driver;

constexpr const char* XdotoolPath = "/usr/bin/xdotool";

// Whether the X server shows a mapped window with the main window's title; asked from
// outside the program's loop, as a person looking at the screen would.
bool MainWindowOnScreen() {
    FILE* found = ::popen("timeout 5 /usr/bin/xdotool search --onlyvisible --name '^Vok DNS优选$' 2>/dev/null", "r");
    if (!found) return true;
    char line[64];
    const bool any = std::fgets(line, sizeof line, found) != nullptr;
    ::pclose(found);
    return any;
}

// Watches the screen from the exit click on; notes when the window was first gone.
struct ScreenWatch {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> goneAtMs{-1};
    Clock::time_point start;
    std::thread thread;

    void Start() {
        start = Clock::now();
        thread = std::thread([this] {
            while (!stop.load()) {
                if (!MainWindowOnScreen()) {
                    goneAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~ScreenWatch() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};
ScreenWatch* g_watch = nullptr;

void ClickControl(int id) {
    const gui::POINT centre = ui_test::ControlCentre(g_driver.dialog->m_hWnd, id);
    gui::internal::GtkSimulateClick(g_driver.dialog->m_hWnd, centre.x, centre.y);
}

void Step(gui::HWND, gui::UINT, gui::UINT_PTR, gui::DWORD) {
    CMainDialog& dialog = *g_driver.dialog;
    if (!dialog.IsWindow()) return;
    if (dialog.State() == engine::StateIntro && !g_driver.startClicked) {
        ClickControl(StartButtonId);
        g_driver.startClicked = true;
    } else if (dialog.State() == engine::StateResults && dialog.View()->Kind() == KindRecommend &&
               !g_driver.applyClicked && !dialog.View()->Applying()) {
        ClickControl(ApplyButtonId);
        g_driver.applyClicked = true;
    } else if (dialog.View()->Kind() == KindApplied && !g_driver.exitClicked && dialog.IsWindowVisible()) {
        if (g_watch && ::access(XdotoolPath, X_OK) == 0) g_watch->Start();
        ClickControl(ApplyButtonId);
        g_driver.exitClicked = true;
    }
}

void GiveUp(gui::HWND, gui::UINT, gui::UINT_PTR, gui::DWORD) {
    g_driver.gaveUp = true;
    gui::PostQuitMessage(99);
}

TEST(MainDialogOnTheDesktop, ARunFromStartToExit) {
    if (::access(tests::XvfbPath, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    const std::string why = MainWindowLab::EnterPrivateNetwork();
    if (!why.empty()) GTEST_SKIP() << why;
    tests::Xvfb server;
    ASSERT_TRUE(server.StartAsDisplay());

    ui_test::RunOptions options;
    options.desktop = true;
    options.nameServer = "127.0.1.1,127.0.1.2";
    options.speeds = {{"127.0.1.1", Speed::Slow},        {"127.0.1.2", Speed::Slow},
                      {ui_test::VokSecond, Speed::Slow}, {ui_test::VokFirst, Speed::Slow},
                      {ui_test::Dns114, Speed::Fast},    {ui_test::Google, Speed::Medium}};
    options.pollHangs = true;
    MainWindowLab lab(options);
    ScreenWatch watch;
    g_watch = &watch;
    ASSERT_TRUE(lab.Dialog());
    EXPECT_FALSE(gui::IsHeadlessHost());
    g_driver.dialog = lab.Dialog().get();

    gui::SetTimer(lab.Window(), 1, 100, Step);
    gui::SetTimer(lab.Window(), 2, 60000, GiveUp);
    gui::CMessageLoop loop;
    EXPECT_EQ(loop.Run(), 0);
    const auto endedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - watch.start).count();
    EXPECT_FALSE(g_driver.gaveUp);
    EXPECT_TRUE(g_driver.exitClicked);
    EXPECT_EQ(lab.Dialog()->View()->Kind(), KindApplied);
    EXPECT_EQ(lab.NameServer(), L"114.114.114.114,8.8.8.8");
    EXPECT_FALSE(gui::IsWindow(lab.Window()));
    if (watch.thread.joinable()) {
        watch.thread.join();
        // The loop ended after the few seconds' wait for the hanging report; the window
        // had left the screen well before.
        EXPECT_GE(endedAfter, static_cast<int64_t>(CloseReportWaitMs) - 500);
        ASSERT_GE(watch.goneAtMs.load(), 0);
        EXPECT_LT(watch.goneAtMs.load(), endedAfter - 1000) << "the hidden window stayed on the screen during the wait";
    }
    g_watch = nullptr;
}

}  // namespace
}  // namespace ui
