// Both dialogs on the desktop host under a private Xvfb, opened modally as the main
// window opens them, driven by clicks sent through the X server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "engine/measurement.h"
#include "history/history_file.h"
#include "history/restore.h"
#include "platform/gui/window.h"
#include "platform/gui/window_system.h"
#include "tests/support/xvfb.h"
#include "tests/unit/history/history_test_support.h"
#include "tests/unit/netconfig/netconfig_fakes.h"
#include "tests/unit/ui/dialog_test_support.h"
#include "ui/optimize_dialog.h"
#include "ui/restore_dialog.h"

namespace ui {
namespace {

namespace gui = platform::gui;

// Steps run by a timer inside the modal loop, one at a time, each until it says done;
// the last one ends the script. Gives up (ending the dialog with -2) after 15 seconds.
struct Script {
    const gui::CWindow* dialog;  // the dialog object's window, once it has one
    std::vector<std::function<bool()>> steps;
    size_t next = 0;
    int ticks = 0;
};
Script* running = nullptr;

void Tick(gui::HWND, gui::UINT, gui::UINT_PTR, gui::DWORD) {
    Script& s = *running;
    const gui::HWND window = s.dialog->m_hWnd;
    if (++s.ticks > 300) {
        gui::EndDialog(window, -2);
        return;
    }
    if (!window || !gui::IsWindowVisible(window) || s.next >= s.steps.size()) return;
    if (s.steps[s.next]()) ++s.next;
}

gui::INT_PTR RunScripted(Script& script, const std::function<gui::INT_PTR()>& open) {
    running = &script;
    const gui::UINT_PTR timer = gui::SetTimer(nullptr, 0, 50, &Tick);
    const gui::INT_PTR result = open();
    gui::KillTimer(nullptr, timer);
    return result;
}

class DialogsOnTheDesktop : public netconfig::NetconfigTest {
protected:
    void SetUp() override {
        if (::access(tests::XvfbPath, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
        NetconfigTest::SetUp();
        MakeActive(Adapter("{6A2B-CARD}", platform::kIfTypeEthernet, 7));
        ASSERT_TRUE(server.StartAsDisplay());
        ASSERT_TRUE(gui::UseGtkHost());
        ASSERT_TRUE(testing::StartDialogs());
        ASSERT_FALSE(gui::IsHeadlessHost());
    }

    tests::Xvfb server;
    history::StateHomeSandbox sandbox;
};

TEST_F(DialogsOnTheDesktop, RestoreAreaDeletesAnEntryAndSavesOnClose) {
    ASSERT_TRUE(history::LoadHistory());
    history::AddHistoryRecord("", "");
    history::AddHistoryRecord("114.114.114.114", "114.114.115.115");
    history::AddHistoryRecord("8.8.8.8", "");
    CRestoreDialog dialog;
    Script script{&dialog, {}};
    script.steps = {
        [&] { return gui::internal::GtkSimulateClick(dialog.m_hWnd, 470 + 8, 65 + 15 + 7); },
        [&] { return history::RestoreEntryCount() == 2; },
        [&] { return gui::internal::GtkSimulateClick(dialog.m_hWnd, 514, 15); },
    };
    EXPECT_EQ(RunScripted(script, [&] { return dialog.DoModal(nullptr); }), 0);
    ASSERT_TRUE(history::LoadHistory());
    ASSERT_EQ(history::RestoreEntryCount(), 2u);
    history::OptimizeRecord first;
    ASSERT_TRUE(history::GetRestoreEntry(0, &first));
    EXPECT_EQ(first.primary, "114.114.114.114");
}

TEST_F(DialogsOnTheDesktop, ResultsDialogReturnsThePairWhenClosed) {
    for (const char* address : {"192.168.1.1", "114.114.114.114", "8.8.8.8"}) {
        engine::AddMeasurement(address);
        for (int j = 0; j < engine::TestSiteCount; ++j) engine::AppendSiteTiming(10, address[0] == '1' ? 80.0f : 40.0f);
    }
    COptimizeDialog dialog;
    Script script{&dialog, {}};
    script.steps = {[&] { return gui::internal::GtkSimulateClick(dialog.m_hWnd, 624, 15); }};
    const gui::INT_PTR word = RunScripted(script, [&] { return dialog.DoModal(nullptr); });
    EXPECT_EQ(word, (0 << 16) | 2);
}

}  // namespace
}  // namespace ui
