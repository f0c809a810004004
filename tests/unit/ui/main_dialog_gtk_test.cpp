// One whole run of the main window on the desktop host under a private Xvfb: the start
// button, the measured recommendation, the apply and the exit, each clicked through the
// X server, against the loopback lab.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/gui/dialog.h"
#include "platform/gui/window.h"
#include "platform/gui/window_system.h"
#include "tests/support/xvfb.h"
#include "tests/unit/ui/main_window_lab.h"
#include "ui/main_dialog.h"

namespace ui {
namespace {

namespace gui = platform::gui;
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
    } else if (dialog.View()->Kind() == KindApplied && !g_driver.exitClicked) {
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
    MainWindowLab lab(options);
    ASSERT_TRUE(lab.Dialog());
    EXPECT_FALSE(gui::IsHeadlessHost());
    g_driver.dialog = lab.Dialog().get();

    gui::SetTimer(lab.Window(), 1, 100, Step);
    gui::SetTimer(lab.Window(), 2, 60000, GiveUp);
    gui::CMessageLoop loop;
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_FALSE(g_driver.gaveUp);
    EXPECT_TRUE(g_driver.exitClicked);
    EXPECT_EQ(lab.Dialog()->View()->Kind(), KindApplied);
    EXPECT_EQ(lab.NameServer(), L"114.114.114.114,8.8.8.8");
    EXPECT_FALSE(gui::IsWindow(lab.Window()));
}

}  // namespace
}  // namespace ui
