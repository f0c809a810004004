// The desktop host under a private Xvfb: a window opens, paints, serves a worker's send,
// takes Escape and a click from the X server, and closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/gui/dc.h"
#include "platform/gui/dialog.h"
#include "platform/gui/dialog_template.h"
#include "platform/gui/window.h"
#include "platform/gui/window_system.h"
#include "tests/support/xvfb.h"

namespace {

using namespace platform::gui;
using tests::Xvfb;
using tests::XvfbPath;

constexpr DialogControl Controls[] = {
    {1002, L"Button", L"close", WS_VISIBLE, RECT{269, 0, 300, 31}},
};
constexpr DialogTemplate Template{501, DialogClassName, L"smoke", WS_POPUP, 300, 200, L"", 0, Controls};

class SmokeDialog : public CDialogImpl<SmokeDialog> {
public:
    enum { IDD = 501 };
    BEGIN_MSG_MAP(SmokeDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_USER + 1, OnAsk)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(1002, OnCloseButton)
    END_MSG_MAP()

    LRESULT OnCancel(WORD, WORD, HWND, BOOL&) {
        cancelled = true;
        return 0;
    }
    LRESULT OnCloseButton(WORD, WORD, HWND, BOOL&) {
        DestroyWindow();
        PostQuitMessage(5);
        return 0;
    }

    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(m_hWnd, &ps)) {
            cairo_set_source_rgb(dc->Cairo(), 0.3, 0.6, 0.3);
            cairo_paint(dc->Cairo());
            paints++;
        }
        EndPaint(m_hWnd, &ps);
        return 0;
    }
    LRESULT OnAsk(UINT, WPARAM wParam, LPARAM, BOOL&) { return static_cast<LRESULT>(wParam + 1); }
    LRESULT OnTimer(UINT, WPARAM id, LPARAM, BOOL&) {
        if (id == 2) {
            PostQuitMessage(99);  // gave up waiting
        } else if (paints > 0 && answered && !escaped) {
            // Desktop input through the X server: Escape, then a click on the close button.
            escaped = internal::GtkSimulateEscape(m_hWnd);
        } else if (cancelled && !clicked) {
            clicked = internal::GtkSimulateClick(m_hWnd, 280, 10);
        }
        return 0;
    }

    int paints = 0;
    bool escaped = false;
    bool cancelled = false;
    bool clicked = false;
    std::atomic<bool> answered{false};
};

// The desktop host on the private server, with the test template.
bool StartDesktop(Xvfb& server) {
    if (!server.StartAsDisplay()) return false;
    if (!UseGtkHost()) return false;
    RegisterDialogTemplate(GetModuleHandle(nullptr), Template);
    return true;
}

TEST(GtkHost, OpensPaintsServesASendAndCloses) {
    if (::access(XvfbPath, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    Xvfb server;
    ASSERT_TRUE(StartDesktop(server));
    EXPECT_FALSE(IsHeadlessHost());

    SmokeDialog dialog;
    HWND window = dialog.Create(nullptr);
    ASSERT_NE(window, nullptr);
    MoveWindow(window, 100, 80, 300, 200, TRUE);
    ShowWindow(window, SW_SHOW);
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcMonitor.right - info.rcMonitor.left, 1024);
    EXPECT_EQ(info.rcMonitor.bottom - info.rcMonitor.top, 768);

    LRESULT answer = 0;
    std::thread worker([&] {
        answer = SendMessage(window, WM_USER + 1, 41, 0);
        dialog.answered = true;
    });
    SetTimer(window, 1, 20, nullptr);
    SetTimer(window, 2, 15000, nullptr);
    CMessageLoop loop;
    EXPECT_EQ(loop.Run(), 5);
    worker.join();
    EXPECT_EQ(answer, 42);
    EXPECT_GT(dialog.paints, 0);
    EXPECT_TRUE(dialog.cancelled);
    EXPECT_FALSE(IsWindow(window));
}

// An idle desktop loop wakes for every send and post of a worker: nothing else (no
// timer, no input) would wake it, so a lost wake-up shows as the give-up timer firing.
class IdleDialog : public CDialogImpl<IdleDialog> {
public:
    enum { IDD = 501 };
    BEGIN_MSG_MAP(IdleDialog)
        MESSAGE_HANDLER(WM_USER + 1, OnAsk)
        MESSAGE_HANDLER(WM_USER + 2, OnDone)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
    END_MSG_MAP()

    LRESULT OnAsk(UINT, WPARAM wParam, LPARAM, BOOL&) {
        asked++;
        return static_cast<LRESULT>(wParam + 1);
    }
    LRESULT OnDone(UINT, WPARAM, LPARAM, BOOL&) {
        PostQuitMessage(7);
        return 0;
    }
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&) {
        PostQuitMessage(99);  // gave up waiting
        return 0;
    }
    int asked = 0;
};

TEST(GtkHost, AnIdleLoopWakesForEverySendOfAWorker) {
    if (::access(XvfbPath, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    Xvfb server;
    ASSERT_TRUE(StartDesktop(server));
    IdleDialog dialog;
    HWND window = dialog.Create(nullptr);
    ASSERT_NE(window, nullptr);
    constexpr int Sends = 300;
    int wrong = 0;
    std::thread worker([&] {
        for (int i = 0; i < Sends; ++i) {
            if (SendMessage(window, WM_USER + 1, static_cast<WPARAM>(i), 0) != i + 1) wrong++;
            // Now and then the loop goes back to sleep before the next send.
            if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        PostMessage(window, WM_USER + 2, 0, 0);
    });
    SetTimer(window, 1, 20000, nullptr);
    CMessageLoop loop;
    EXPECT_EQ(loop.Run(), 7);
    worker.join();
    EXPECT_EQ(dialog.asked, Sends);
    EXPECT_EQ(wrong, 0);
    DestroyWindow(window);
}

}  // namespace
