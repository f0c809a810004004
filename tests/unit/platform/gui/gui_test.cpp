// The window framework on the headless host: the message semantics the dialogs rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/blocking_call.h"
#include "platform/gui/dc.h"
#include "platform/gui/dialog.h"
#include "platform/gui/dialog_template.h"
#include "platform/gui/headless.h"
#include "platform/gui/skin_hook.h"
#include "platform/gui/window.h"
#include "resources/dialog_templates.h"

namespace {

using namespace platform::gui;

// Numbers from WM_USER up are free for a window's own messages, so they can't clash with the
// system messages that the framework sends.
constexpr UINT WM_TEST_ECHO = WM_USER + 1;
constexpr UINT WM_TEST_FILL = WM_USER + 2;
// Some tests also register the program's own templates, numbered 102 to 104, so this number has to
// stay clear of them.
constexpr int TestTemplate = 9001;

// A small template of our own: a button, a link, a plain static, a scroll bar.
constexpr DialogControl TestControls[] = {
    {10, L"Button", L"[.]fsize=14;color=rgb(255,255,255)[/.]OK", WS_VISIBLE, RECT{20, 150, 120, 180}},
    {11, L"Static", L"[.]fsize=12;color=rgb(34,148,229);hovercolor=rgb(93,188,255);link=11[/.]link",
     WS_VISIBLE, RECT{20, 190, 100, 205}},
    {12, L"Static", L"plain", WS_VISIBLE, RECT{20, 210, 100, 225}},
    {13, L"ScrollBar", L"", WS_VISIBLE | SBS_VERT, RECT{285, 31, 300, 231}},
    {14, L"Button", L"hidden", 0, RECT{150, 150, 250, 180}},
};
// The tests click at fixed points that are taken from these rectangles: (30, 160) is inside button
// 10, (160, 160) inside the hidden button 14 and (30, 195) on link 11. Moving a control means
// changing those points too.
constexpr DialogTemplate TestTemplateData{TestTemplate, DialogClassName, L"test", WS_POPUP, 300, 240, L"", 0, TestControls};

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages a dialog of ours was given, in order.
class TestDialog : public CDialogImpl<TestDialog> {
public:
    enum { IDD = TestTemplate };

    // Messages without an entry go on to the default handling. The command range starts at 1, so
    // it catches the IDCANCEL that comes from Escape and close requests as well as the ids of the
    // controls.
    BEGIN_MSG_MAP(TestDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_NCHITTEST, OnNcHitTest)
        MESSAGE_HANDLER(WM_TEST_ECHO, OnEcho)
        MESSAGE_HANDLER(WM_TEST_FILL, OnFill)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_MOUSEHOVER, Record)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, Record)
        MESSAGE_HANDLER(WM_VSCROLL, Record)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, Record)
        MESSAGE_HANDLER(WM_TIMER, Record)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        COMMAND_RANGE_HANDLER(1, 0xFFFF, OnCommand)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
        initialised = true;
        return TRUE;
    }
    LRESULT OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
        // The hit test brings screen coordinates, so they are converted before they are compared
        // with the caption height. With 31, client y 30 still belongs to the caption and y 31 is
        // the first client row.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(&p);
        return p.y < captionHeight ? HTCAPTION : HTCLIENT;
    }
    LRESULT OnEcho(UINT, WPARAM wParam, LPARAM, BOOL&) {
        // Keeps the id of the thread that ran the handler, so that a test can show it was the
        // window's thread and not the sender's.
        echoThread = GetCurrentThreadId();
        echoes++;
        return static_cast<LRESULT>(wParam * 2);
    }
    // The parameter is the address of a string in the sender's memory. Writing to it is only valid
    // because a send blocks the sender until the handler returns; the same message must not be
    // posted.
    LRESULT OnFill(UINT, WPARAM, LPARAM lParam, BOOL&) {
        *reinterpret_cast<std::wstring*>(lParam) = L"filled by the dialog";
        fills++;
        return 0;
    }
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&) {
        moves++;
        // Each request gives at most one hover notice, so asking again on every move is what makes
        // the next notice possible.
        if (trackHover) {
            TRACKMOUSEEVENT track;
            track.dwFlags = TME_HOVER;
            track.hwndTrack = m_hWnd;
            track.dwHoverTime = 10;
            TrackMouseEvent(&track);
        }
        return 0;
    }
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(m_hWnd, &ps);
        paints++;
        if (invalidateOnPaint) {
            // Cleared before the window is invalidated, so the paint that follows does not ask for
            // yet another one and the loop can become idle.
            invalidateOnPaint = false;
            InvalidateRect(nullptr, TRUE);
        }
        // EndPaint runs with or without a drawing context, so each BeginPaint is matched.
        if (dc) {
            cairo_t* cr = dc->Cairo();
            // 72, 165 and 85 are 0x48, 0xA5 and 0x55, the colour that the skin test reads back at
            // (30, 60), inside this rectangle.
            cairo_set_source_rgb(cr, 72 / 255.0, 165 / 255.0, 85 / 255.0);
            cairo_rectangle(cr, 10, 40, 100, 60);
            cairo_fill(cr);
        }
        EndPaint(m_hWnd, &ps);
        return 0;
    }
    LRESULT Record(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
        seen.push_back({message, wParam, lParam});
        return 0;
    }
    LRESULT OnCommand(WORD code, WORD id, HWND control, BOOL&) {
        // Packs id and code again as the message had them, id in the low word and code in the high
        // word, so commands can be checked like any other recorded message.
        seen.push_back({WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control)});
        return 0;
    }
    // Only counts. The dialog lives on the test's stack, so it must not delete itself here.
    void OnFinalMessage(HWND) override { finalMessages++; }

    // Returns copies in the order of arrival. The result is a snapshot: messages that come in
    // later don't show up in it.
    std::vector<Seen> Of(UINT message) const {
        std::vector<Seen> out;
        for (const auto& s : seen)
            if (s.message == message) out.push_back(s);
        return out;
    }

    bool initialised = false;
    int captionHeight = 31;
    bool trackHover = false;
    std::atomic<int> echoes{0};
    std::atomic<DWORD> echoThread{0};
    int fills = 0;
    int moves = 0;
    std::atomic<int> paints{0};  // read by a helper thread in one test
    bool invalidateOnPaint = false;
    int finalMessages = 0;
    std::vector<Seen> seen;
};

class Gui : public ::testing::Test {
protected:
    void SetUp() override {
        // The host has to be chosen before any window is made, and the template registered before
        // a dialog can be created from it.
        ASSERT_TRUE(UseHeadlessHost());
        RegisterDialogTemplate(GetModuleHandle(nullptr), TestTemplateData);
    }
    // Shows the dialog and runs the loop until it is idle, so the first messages and paints are
    // over before a test starts to count. The check for null is an EXPECT because ASSERT can't be
    // used in a function that returns a value.
    HWND Open(TestDialog& dialog) {
        HWND window = dialog.Create(nullptr);
        EXPECT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        headless::RunUntilIdle();
        return window;
    }
};

std::string OutputPath(const std::string& name) {
    const char* dir = std::getenv("VOK_BINARY_DIR");
    // Outside ctest the picture goes to the temporary folder, never into the sources.
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

TEST_F(Gui, CrossThreadSendBlocksUntilHandledAndGivesTheResult) {
    TestDialog dialog;
    HWND window = Open(dialog);
    std::atomic<bool> returned{false};
    LRESULT result = 0;
    std::wstring buffer;
    std::thread worker([&] {
        result = SendMessage(window, WM_TEST_ECHO, 21, 0);
        // The handler wrote into the sender's memory before the send returned.
        SendMessage(window, WM_TEST_FILL, 0, reinterpret_cast<LPARAM>(&buffer));
        returned = true;
    });
    // Nothing is handled until the user-interface thread looks at its queue.
    std::this_thread::yield();
    // Holds whether or not the worker has sent yet, because the handler can only run once this
    // thread serves its queue.
    EXPECT_EQ(dialog.echoes, 0);
    EXPECT_TRUE(headless::RunUntil([&] { return returned.load(); }, 5000));
    // Joined only after the loop has answered both sends. Joining earlier would block this thread
    // while the worker waits for it, and neither could go on.
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(buffer, L"filled by the dialog");
    EXPECT_EQ(dialog.echoThread, GetCurrentThreadId());
    // On the window's own thread a send is a direct call.
    EXPECT_EQ(SendMessage(window, WM_TEST_ECHO, 5, 0), 10);
}

TEST_F(Gui, SendToADestroyedWindowReturnsAtOnceWithoutTheHandler) {
    TestDialog dialog;
    HWND window = Open(dialog);
    // A send that is waiting when the window goes away.
    std::atomic<bool> returned{false};
    // Starts at -1 so that the 0 checked later is known to come from the send.
    LRESULT waiting = -1;
    std::thread worker([&] {
        waiting = SendMessage(window, WM_TEST_ECHO, 1, 0);
        returned = true;
    });
    // Do not pump: the send stays queued until the window is destroyed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for the send to be queued without serving it. The deadline turns a send that never
    // arrives into a failed check instead of an endless loop.
    while (headless::PendingSendCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(headless::PendingSendCount(), 1);
    EXPECT_FALSE(returned);
    // Destroying the window has to release the queued send with 0 and without calling the handler;
    // otherwise the join below would never return.
    DestroyWindow(window);
    worker.join();
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(dialog.echoes, 0);
    EXPECT_EQ(dialog.finalMessages, 1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    // After the end, from any thread.
    LRESULT late = -1;
    std::thread([&] { late = SendMessage(window, WM_TEST_ECHO, 1, 0); }).join();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(SendMessage(window, WM_TEST_ECHO, 1, 0), 0);
    // A send to a window that is gone gives 0, while a post reports its failure with FALSE.
    EXPECT_FALSE(PostMessage(window, WM_TEST_ECHO, 1, 0));
    EXPECT_EQ(dialog.echoes, 0);
}

// A modal dialog that opens another from a posted message and ends with its value.
class NestingDialog : public CDialogImpl<NestingDialog> {
public:
    enum { IDD = TestTemplate };
    BEGIN_MSG_MAP(NestingDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_USER + 10, OnGo)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
        // Posted rather than done at once, so OnGo runs from the modal loop after the
        // initialisation has finished.
        PostMessage(WM_USER + 10);
        return TRUE;
    }
    LRESULT OnGo(UINT, WPARAM, LPARAM, BOOL&) {
        // Looked at while this dialog is open; the outer dialog reads the result once DoModal has
        // returned.
        if (owner) sawOwnerDisabled = !IsWindowEnabled(owner);
        if (depth == 0) {
            EndDialog(7);
            return 0;
        }
        // The inner dialog is a local object, so DoModal may return only after its window is gone
        // and nothing refers to the object any more.
        NestingDialog inner;
        inner.depth = depth - 1;
        inner.owner = m_hWnd;
        const INT_PTR value = inner.DoModal(m_hWnd);
        ownerDisabledDuringInner = inner.sawOwnerDisabled;
        ownerEnabledAfter = IsWindowEnabled(m_hWnd) != FALSE;
        // Each level adds 100 to what the level below returned: depth 0 ends with 7, depth 1 with
        // 107 and depth 2 with 207. The test's 207 therefore proves that each loop ended with its
        // own value.
        EndDialog(value + 100);
        return 0;
    }

    // How many more dialogs are to be opened below this one; 0 ends at once with 7.
    int depth = 0;
    HWND owner = nullptr;
    bool sawOwnerDisabled = false;
    bool ownerDisabledDuringInner = false;
    bool ownerEnabledAfter = false;

    void OnFinalMessage(HWND) override {}
};

TEST_F(Gui, ModalLoopsNestAndReturnTheEndDialogValue) {
    NestingDialog outer;
    outer.depth = 2;
    EXPECT_EQ(outer.DoModal(nullptr), 207);
    EXPECT_TRUE(outer.ownerDisabledDuringInner);
    EXPECT_TRUE(outer.ownerEnabledAfter);
    EXPECT_EQ(outer.m_hWnd, nullptr);  // the modal window is gone when DoModal returns
}

TEST_F(Gui, OneDialogObjectOpensModallyAgainAndAgain) {
    // As the results dialog does: the object lives on, a new window each time.
    NestingDialog dialog;
    for (int opening = 0; opening < 3; ++opening) {
        EXPECT_EQ(dialog.DoModal(nullptr), 7) << opening;
        // The handle must be cleared each time, so the object can be attached to a new window at
        // the next opening. The current message must be gone too, since it belonged to a handler
        // that has returned.
        EXPECT_EQ(dialog.m_hWnd, nullptr) << opening;
        EXPECT_EQ(dialog.GetCurrentMessage(), nullptr) << opening;
    }
}

TEST_F(Gui, ModalDialogDisablesItsOwnerUntilItEnds) {
    TestDialog owner;
    HWND ownerWindow = Open(owner);
    bool disabledInside = false;
    // A plain dialog procedure ends the modal dialog from a timer.
    static bool* probe;
    static HWND probeOwner;
    // A DLGPROC is a plain function pointer, and a lambda turns into one only if it captures
    // nothing. The procedure therefore reaches the test's variables through statics.
    probe = &disabledInside;
    probeOwner = ownerWindow;
    DLGPROC proc = [](HWND window, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            // Ending from a timer means that the modal loop is already running when the owner's
            // state is looked at.
            SetTimer(window, 1, 5, nullptr);
            return TRUE;
        }
        if (message == WM_TIMER) {
            *probe = !IsWindowEnabled(probeOwner);
            EndDialog(window, 55);
            return TRUE;
        }
        return FALSE;
    };
    EXPECT_EQ(DialogBoxParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(TestTemplate), ownerWindow, proc, 0), 55);
    EXPECT_TRUE(disabledInside);
    EXPECT_TRUE(IsWindowEnabled(ownerWindow));
    // Clicks on a disabled owner are ignored; a missing template gives -1.
    EXPECT_EQ(DialogBoxParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(4242), ownerWindow, proc, 0), -1);
}

TEST_F(Gui, AWorkersSendIsServedWhileAModalDialogRuns) {
    TestDialog owner;
    HWND ownerWindow = Open(owner);
    static std::atomic<bool> answered;
    // Statics keep their value between runs of the test, so the flag is set back before it is
    // used.
    answered = false;
    LRESULT result = 0;
    std::thread worker;
    static std::function<void()> start;
    // Captures locals by reference, which holds because the dialog that calls it ends before this
    // function returns.
    start = [&] {
        worker = std::thread([&] {
            result = SendMessage(ownerWindow, WM_TEST_ECHO, 8, 0);
            answered = true;
        });
    };
    // The modal dialog starts the worker and ends once its send to the owner came back.
    DLGPROC proc = [](HWND window, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            start();
            SetTimer(window, 1, 5, nullptr);
            return TRUE;
        }
        // The timer keeps firing until the answer is there. The send goes to the owner, which is
        // disabled at that moment, so disabling must only stop input and not messages.
        if (message == WM_TIMER && answered) EndDialog(window, 1);
        return message == WM_TIMER;
    };
    EXPECT_EQ(DialogBoxParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(TestTemplate), ownerWindow, proc, 0), 1);
    worker.join();
    EXPECT_EQ(result, 16);
    EXPECT_EQ(owner.echoThread, GetCurrentThreadId());
}

// A long call (a write waiting for the user's authorisation) leaves the loop running:
// the window paints, a worker's send is answered and posted messages arrive while the
// call waits; a quit request stays for the outer loop.
TEST_F(Gui, ALongCallRunsWhileTheLoopServesTheWindows) {
    TestDialog dialog;
    HWND window = Open(dialog);
    const int paintsBefore = dialog.paints;
    std::atomic<DWORD> callThread{0};
    LRESULT sent = 0;
    bool painted = false;
    // Leaves a paint pending when the call starts, so a higher paint count can only come from the
    // loop that runs during the call.
    InvalidateRect(window, nullptr, TRUE);
    // Asked for before the call: the inner loop must neither stop early because of it nor use it
    // up.
    PostQuitMessage(3);
    RunWhileServingLoop([&] {
        callThread = GetCurrentThreadId();
        // Only a served loop answers the send and paints what was invalidated; the call
        // waits for both, as a write waits for the user's answer.
        sent = SendMessage(window, WM_TEST_ECHO, 21, 0);
        // At most 2000 rounds of 5 ms, about ten seconds, so a loop that never paints makes the
        // test fail instead of hang.
        for (int i = 0; i < 2000 && !painted; ++i) {
            painted = dialog.paints > paintsBefore;
            if (!painted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The long call runs on another thread, which leaves this one free to serve the windows.
    EXPECT_NE(callThread.load(), GetCurrentThreadId());
    EXPECT_EQ(sent, 42);
    EXPECT_TRUE(painted);
    // The quit request is left for the outer loop.
    int code = 0;
    EXPECT_TRUE(headless::QuitRequested(&code));
    EXPECT_EQ(code, 3);
}

TEST_F(Gui, TheOwnerOfAModalDialogTakesNoCloseFromTheDesktop) {
    TestDialog owner;
    HWND ownerWindow = Open(owner);
    static HWND probeOwner;
    static bool ownerAlive;
    probeOwner = ownerWindow;
    ownerAlive = false;
    // The desktop asks the disabled owner to close while the modal dialog runs.
    DLGPROC proc = [](HWND window, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            // Asked for as soon as the modal dialog starts; the timer then gives the loop 20 ms in
            // which a wrongly accepted close would do its work.
            headless::Close(probeOwner);
            SetTimer(window, 1, 20, nullptr);
            return TRUE;
        }
        if (message == WM_TIMER && wParam == 1) {
            ownerAlive = IsWindow(probeOwner) != FALSE;
            EndDialog(window, 9);
            return TRUE;
        }
        return FALSE;
    };
    EXPECT_EQ(DialogBoxParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(TestTemplate), ownerWindow, proc, 0), 9);
    // Serves whatever is left, so a close that was only held back until the owner was enabled
    // again would show up in the next checks.
    headless::RunUntilIdle();
    EXPECT_TRUE(ownerAlive);
    EXPECT_TRUE(owner.Of(WM_COMMAND).empty()) << "no cancel command reached the owner";
    // Enabled again, it is closed as before.
    headless::Close(ownerWindow);
    headless::RunUntilIdle();
    ASSERT_EQ(owner.Of(WM_COMMAND).size(), 1u);
    EXPECT_EQ(LOWORD(owner.Of(WM_COMMAND)[0].wParam), IDCANCEL);
}

// A dialog that destroys its own window from a handler and deletes itself at the end.
struct SelfClosingLog {
    bool handlerFinished = false;
    bool finalAfterHandler = false;
    bool noCurrentMessageAtTheEnd = false;
    int finals = 0;
};

class SelfClosingDialog : public CDialogImpl<SelfClosingDialog> {
public:
    enum { IDD = TestTemplate };
    explicit SelfClosingDialog(SelfClosingLog* log) : log_(log) {}
    BEGIN_MSG_MAP(SelfClosingDialog)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    LRESULT OnCancel(WORD, WORD, HWND, BOOL&) {
        // The window goes away while its handler is still running. The final message has to wait
        // until the handler returns, because OnFinalMessage deletes the object that the lines
        // below still use.
        DestroyWindow();
        // Still inside the handler: the object must be alive here.
        closedInHandler_ = true;
        log_->handlerFinished = closedInHandler_;
        return 0;
    }
    void OnFinalMessage(HWND) override {
        // Everything is noted before the delete; after it no member may be touched, not even the
        // log pointer.
        log_->finalAfterHandler = log_->handlerFinished;
        log_->noCurrentMessageAtTheEnd = GetCurrentMessage() == nullptr;
        log_->finals++;
        delete this;
    }

private:
    // Not owned. It has to outlive the dialog, since the results are read after the dialog has
    // deleted itself.
    SelfClosingLog* log_;
    bool closedInHandler_ = false;
};

TEST_F(Gui, AHandlerThatDestroysItsWindowFinishesBeforeTheFinalMessage) {
    SelfClosingLog log;
    // Deleted by its own final message, so the test does not delete it and must not use the
    // pointer after the window is gone.
    auto* dialog = new SelfClosingDialog(&log);
    HWND window = dialog->Create(nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    // Escape arrives as the IDCANCEL command, which leads to OnCancel.
    headless::Key(window, VK_ESCAPE);
    headless::RunUntilIdle();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(log.handlerFinished);
    EXPECT_TRUE(log.finalAfterHandler);
    EXPECT_TRUE(log.noCurrentMessageAtTheEnd);
    EXPECT_EQ(log.finals, 1);

    // Destroyed from outside any of its handlers, the final message comes at once.
    SelfClosingLog outside;
    auto* other = new SelfClosingDialog(&outside);
    HWND second = other->Create(nullptr);
    ASSERT_NE(second, nullptr);
    DestroyWindow(second);
    EXPECT_EQ(outside.finals, 1);
}

TEST_F(Gui, WhatAPaintInvalidatesIsPaintedNext) {
    TestDialog dialog;
    HWND window = Open(dialog);
    const int before = dialog.paints;
    // The dialog invalidates itself once while it paints.
    InvalidateRect(window, nullptr, TRUE);
    dialog.invalidateOnPaint = true;
    headless::RunUntilIdle();
    // One paint for the InvalidateRect above and one for the area that the dialog invalidated
    // while painting. If EndPaint marked the whole window as valid, the second would be lost and
    // the count would rise by one only.
    EXPECT_EQ(dialog.paints.load(), before + 2) << "the paint's own invalidation was kept";
    EXPECT_FALSE(dialog.invalidateOnPaint);
}

TEST_F(Gui, ClicksReachVisibleButtonsAndLinksOnly) {
    struct Row {
        const char* name;
        int x, y;         // press
        int upX, upY;     // release
        int expectedId;   // 0: no command
        WORD code;
    };
    const Row rows[] = {
        {"button", 30, 160, 30, 160, 10, BN_CLICKED},
        {"link static", 30, 195, 30, 195, 11, STN_CLICKED},
        {"plain static is transparent", 30, 215, 30, 215, 0, 0},
        {"hidden button", 160, 160, 160, 160, 0, 0},
        {"released outside", 30, 160, 200, 100, 0, 0},
    };
    for (const auto& row : rows) {
        // A new dialog for each row, so commands of an earlier row can't be counted again.
        TestDialog dialog;
        HWND window = Open(dialog);
        headless::MouseMove(window, row.x, row.y);
        headless::MouseDown(window, row.x, row.y);
        // In the last row the pointer leaves the button for (200, 100), where there is no control.
        // A press alone is no click: the release has to be on the same control.
        headless::MouseMove(window, row.upX, row.upY);
        headless::MouseUp(window, row.upX, row.upY);
        headless::RunUntilIdle();
        const auto commands = dialog.Of(WM_COMMAND);
        if (row.expectedId == 0) {
            EXPECT_TRUE(commands.empty()) << row.name;
        } else {
            ASSERT_EQ(commands.size(), 1u) << row.name;
            EXPECT_EQ(LOWORD(commands[0].wParam), row.expectedId) << row.name;
            EXPECT_EQ(HIWORD(commands[0].wParam), row.code) << row.name;
            // The third part of a command is the handle of the control that sent it.
            EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(GetDlgItem(window, row.expectedId)))
                << row.name;
        }
        DestroyWindow(window);
    }
    // Shown again, the hidden button works.
    TestDialog dialog;
    HWND window = Open(dialog);
    ShowWindow(GetDlgItem(window, 14), SW_SHOW);
    ShowWindow(GetDlgItem(window, 10), SW_HIDE);
    headless::Click(window, 160, 160);
    headless::Click(window, 30, 160);
    headless::RunUntilIdle();
    // Both points are clicked after the two buttons have swapped their visibility, and only the
    // one that is visible now answers.
    ASSERT_EQ(dialog.Of(WM_COMMAND).size(), 1u);
    EXPECT_EQ(LOWORD(dialog.Of(WM_COMMAND)[0].wParam), 14);
}

TEST_F(Gui, KeysAndCloseRequestsBecomeCommands) {
    TestDialog dialog;
    HWND window = Open(dialog);
    headless::Key(window, VK_ESCAPE);
    headless::Close(window);
    headless::RunUntilIdle();
    auto commands = dialog.Of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 2u);
    // A close request from the desktop looks just like Escape to the dialog: the same id and the
    // same code.
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    EXPECT_EQ(commands[1].wParam, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    EXPECT_TRUE(IsWindow(window));  // the dialog decides; this one stays
    // A clicked button keeps the focus; Space presses it again, Tab moves on to the link.
    headless::Click(window, 30, 160);
    headless::Key(window, VK_SPACE);
    headless::Key(window, VK_TAB);
    headless::Key(window, VK_RETURN);
    headless::RunUntilIdle();
    commands = dialog.Of(WM_COMMAND);
    // The two cancel commands from above, then the click and Space on button 10 and Return on link
    // 11.
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(LOWORD(commands[2].wParam), 10);
    EXPECT_EQ(LOWORD(commands[3].wParam), 10);
    EXPECT_EQ(LOWORD(commands[4].wParam), 11);
}

TEST_F(Gui, HoverFiresOncePerTrackMouseEvent) {
    TestDialog dialog;
    HWND window = Open(dialog);
    dialog.trackHover = true;
    headless::MouseMove(window, 150, 100);
    // Much longer than the 10 ms that OnMouseMove asks for, so the notice has time to come and a
    // second one would be seen.
    headless::RunFor(80);
    ASSERT_EQ(dialog.Of(WM_MOUSEHOVER).size(), 1u);
    const Seen hover = dialog.Of(WM_MOUSEHOVER)[0];
    EXPECT_EQ(GET_X_LPARAM(hover.lParam), 150);
    EXPECT_EQ(GET_Y_LPARAM(hover.lParam), 100);
    // Resting longer gives no second notice; a new request (on the next move) does.
    headless::RunFor(60);
    EXPECT_EQ(dialog.Of(WM_MOUSEHOVER).size(), 1u);
    headless::MouseMove(window, 160, 110);
    headless::RunFor(80);
    EXPECT_EQ(dialog.Of(WM_MOUSEHOVER).size(), 2u);
    // Leaving the window before the time cancels the notice.
    headless::MouseMove(window, 170, 120);
    headless::MouseLeave(window);
    // The move to (170, 120) asked for a new notice, but the pointer left at once, so the count
    // has to stay at two.
    headless::RunFor(60);
    EXPECT_EQ(dialog.Of(WM_MOUSEHOVER).size(), 2u);
}

TEST_F(Gui, WheelCarriesTheSignedDeltaInTheHighWord) {
    TestDialog dialog;
    HWND window = Open(dialog);
    headless::Wheel(window, 100, 100, WHEEL_DELTA);
    headless::Wheel(window, 100, 100, -2 * WHEEL_DELTA);
    headless::RunUntilIdle();
    const auto wheels = dialog.Of(WM_MOUSEWHEEL);
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheels[0].wParam), 120);
    // The delta is a signed 16-bit value in the high word: two notches back are -240, which an
    // unsigned reading would turn into a large positive number.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheels[1].wParam), -240);
    RECT rect;
    GetWindowRect(window, &rect);
    // Unlike button messages, the wheel message gives its position on the screen, so the window's
    // left edge is added to the 100 of the client area.
    EXPECT_EQ(GET_X_LPARAM(wheels[0].lParam), rect.left + 100);  // screen coordinates
}

TEST_F(Gui, ScrollBarClicksDragsAndKeysGiveTheRequestCodes) {
    TestDialog dialog;
    HWND window = Open(dialog);
    HWND bar = GetDlgItem(window, 13);
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // Five positions, 0 to 4, with a page of one. Between the arrows the track is 200 - 2 * 15 =
    // 170 long, so the thumb gets a fifth of it, 34, and starts at y 46.
    info.nMax = 4;
    info.nPage = 1;
    info.nPos = 0;
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
    // The bar is 15 x 200 at (285, 31): arrows of 15, the thumb 34 long at position 0.
    struct Row {
        const char* name;
        int y;  // client y of the click
        WORD code;
    };
    // The bar runs from y 31 to 231. So 36 is in the upper arrow, 226 in the lower one, and 150 is
    // on the track below the thumb, which covers 46 to 80.
    const Row rows[] = {
        {"up arrow", 31 + 5, SB_LINEUP},
        {"down arrow", 231 - 5, SB_LINEDOWN},
        {"track below the thumb", 150, SB_PAGEDOWN},
    };
    for (const auto& row : rows) {
        dialog.seen.clear();
        headless::Click(window, 292, row.y);
        headless::RunUntilIdle();
        const auto scrolls = dialog.Of(WM_VSCROLL);
        // Each click gives its request at the press and SB_ENDSCROLL at the release.
        ASSERT_EQ(scrolls.size(), 2u) << row.name;
        EXPECT_EQ(LOWORD(scrolls[0].wParam), row.code) << row.name;
        EXPECT_EQ(scrolls[0].lParam, reinterpret_cast<LPARAM>(bar)) << row.name;
        EXPECT_EQ(LOWORD(scrolls[1].wParam), SB_ENDSCROLL) << row.name;
    }
    // Holding the down arrow repeats the request until the release.
    dialog.seen.clear();
    headless::MouseMove(window, 292, 226);
    headless::MouseDown(window, 292, 226);
    // The test waits for a count and not for a time, so it does not depend on how fast the
    // requests repeat.
    EXPECT_TRUE(headless::RunUntil([&] { return dialog.Of(WM_VSCROLL).size() >= 3; }, 5000));
    headless::MouseUp(window, 292, 226);
    headless::RunUntilIdle();
    const auto held = dialog.Of(WM_VSCROLL);
    // Stops one before the end, because the last message is the SB_ENDSCROLL of the release.
    for (size_t i = 0; i + 1 < held.size(); ++i) EXPECT_EQ(LOWORD(held[i].wParam), SB_LINEDOWN);
    EXPECT_EQ(LOWORD(held.back().wParam), SB_ENDSCROLL);

    SetScrollPos(bar, SB_CTL, 4, TRUE);
    dialog.seen.clear();
    // At position 4 the thumb covers 182 to 216, so y 60, which was on the thumb at position 0, is
    // now on the track above it.
    headless::Click(window, 292, 60);
    headless::RunUntilIdle();
    ASSERT_FALSE(dialog.Of(WM_VSCROLL).empty());
    EXPECT_EQ(LOWORD(dialog.Of(WM_VSCROLL)[0].wParam), SB_PAGEUP);

    // Dragging the thumb from the top to the bottom: tracking positions, then the final one.
    SetScrollPos(bar, SB_CTL, 0, TRUE);
    dialog.seen.clear();
    headless::MouseMove(window, 292, 50);
    headless::MouseDown(window, 292, 50);
    headless::MouseMove(window, 292, 120);
    headless::MouseMove(window, 292, 230);
    headless::MouseUp(window, 292, 230);
    headless::RunUntilIdle();
    // Pairs the request code in the low word with the position in the high word.
    std::vector<std::pair<WORD, WORD>> codes;
    for (const auto& s : dialog.Of(WM_VSCROLL)) codes.emplace_back(LOWORD(s.wParam), HIWORD(s.wParam));
    ASSERT_EQ(codes.size(), 4u);
    // The thumb can travel 170 - 34 = 136 over four steps, 34 for each. From y 50 to 120 it moves
    // 70, which is position 2. Moving on to 230 would be 180, more than the track allows, so it
    // stops at position 4.
    EXPECT_EQ(codes[0], std::make_pair(SB_THUMBTRACK, WORD{2}));
    EXPECT_EQ(codes[1], std::make_pair(SB_THUMBTRACK, WORD{4}));
    EXPECT_EQ(codes[2], std::make_pair(SB_THUMBPOSITION, WORD{4}));
    EXPECT_EQ(codes[3].first, SB_ENDSCROLL);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);  // the dialog moves the bar, not the framework

    // Keys on the focused bar: top and bottom.
    dialog.seen.clear();
    headless::Key(window, VK_HOME);
    headless::Key(window, VK_END);
    headless::RunUntilIdle();
    const auto keys = dialog.Of(WM_VSCROLL);
    // Each key gives a request and an SB_ENDSCROLL, so the requests are at 0 and 2.
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(LOWORD(keys[0].wParam), SB_TOP);
    EXPECT_EQ(LOWORD(keys[2].wParam), SB_BOTTOM);

    // Scroll information clamps the position into the range.
    info.fMask = SIF_RANGE | SIF_POS;
    info.nMax = 2;
    info.nPos = 9;
    // The call returns the position that was really set: 9 is cut down to 2, the end of the new
    // range. The mask leaves out the page, so that keeps its value of 1.
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, TRUE), 2);
    SCROLLINFO out;
    out.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &out));
    EXPECT_EQ(out.nMax, 2);
    EXPECT_EQ(out.nPage, 1u);
    EXPECT_EQ(out.nPos, 2);
}

TEST_F(Gui, CaptionAreaDragsTheWindowAndButtonsInItStillClick) {
    TestDialog dialog;
    HWND window = Open(dialog);
    // Raises the caption so that a press at y 50 lands in it.
    dialog.captionHeight = 100;
    MoveWindow(window, 300, 200, 300, 240, TRUE);
    headless::MouseMove(window, 200, 50);
    headless::MouseDown(window, 200, 50);
    headless::MouseMove(window, 260, 90);
    headless::MouseUp(window, 260, 90);
    headless::RunUntilIdle();
    RECT rect;
    GetWindowRect(window, &rect);
    // The pointer went from (200, 50) to (260, 90), so the window that stood at (300, 200) moves
    // by 60 and 40 and keeps its size.
    EXPECT_EQ(rect.left, 360);
    EXPECT_EQ(rect.top, 240);
    EXPECT_EQ(rect.right - rect.left, 300);
    // A press in the caption belongs to the drag and is not passed on as a client press.
    EXPECT_TRUE(dialog.Of(WM_LBUTTONDOWN).empty());
    // y = 100 is an ordinary client press.
    headless::Click(window, 200, 100);
    headless::RunUntilIdle();
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 360);
    ASSERT_EQ(dialog.Of(WM_LBUTTONDOWN).size(), 1u);
    EXPECT_EQ(GET_Y_LPARAM(dialog.Of(WM_LBUTTONDOWN)[0].lParam), 100);
    // A button in the caption area takes its click (the child is hit first).
    MoveWindow(GetDlgItem(window, 10), 250, 0, 31, 31, TRUE);
    // The button now covers x 250 to 281 and y 0 to 31. Without the rule that children come first,
    // y 10 would count as caption and start a drag.
    headless::Click(window, 260, 10);
    headless::RunUntilIdle();
    ASSERT_EQ(dialog.Of(WM_COMMAND).size(), 1u);
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 360);
}

TEST_F(Gui, TimersAndWindowStates) {
    TestDialog dialog;
    HWND window = Open(dialog);
    SetTimer(window, 3, 5, nullptr);
    // Waits for two ticks, which shows that a timer repeats until it is killed.
    headless::RunUntil([&] { return dialog.Of(WM_TIMER).size() >= 2; }, 2000);
    ASSERT_GE(dialog.Of(WM_TIMER).size(), 2u);
    EXPECT_EQ(dialog.Of(WM_TIMER)[0].wParam, 3u);
    EXPECT_TRUE(KillTimer(window, 3));
    const size_t fired = dialog.Of(WM_TIMER).size();
    // Six periods of the 5 ms timer; a timer that was still alive would raise the count.
    headless::RunFor(30);
    EXPECT_EQ(dialog.Of(WM_TIMER).size(), fired);

    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(window));
    ShowWindow(window, SW_RESTORE);
    EXPECT_FALSE(IsIconic(window));
    // The two flags make the call ignore the zeros for position and size, so only the stacking
    // changes.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(headless::IsTopmost(window));
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(headless::IsTopmost(window));
    EXPECT_TRUE(FlashWindow(window, TRUE));
    EXPECT_EQ(headless::FlashCount(window), 1);
    SetWindowText(window, L"Vok DNS优选");
    EXPECT_EQ(GetWindowText(window), L"Vok DNS优选");
    EXPECT_EQ(FindWindow(DialogClassName, L"Vok DNS优选"), window);
    EXPECT_EQ(FindWindow(L"NoSuchClass", nullptr), nullptr);
}

TEST_F(Gui, GeometryConversionsAndTheWorkArea) {
    // The work area starts 30 below the top of the screen, as it does with a panel there, so the
    // test can tell the work area from the whole monitor.
    headless::SetMonitor(RECT{0, 0, 1280, 800}, RECT{0, 30, 1280, 800});
    TestDialog dialog;
    HWND window = Open(dialog);
    MoveWindow(window, 100, 50, 300, 240, TRUE);
    HWND button = GetDlgItem(window, 10);
    POINT p{5, 5};
    ClientToScreen(button, &p);
    // The window is at (100, 50) and the button at (20, 150) inside it, so the button's point (5,
    // 5) is at 100 + 20 + 5 = 125 and 50 + 150 + 5 = 205 on the screen. Going back through the
    // window gives 25 and 155, since only the window's own corner is taken off.
    EXPECT_EQ(p.x, 125);
    EXPECT_EQ(p.y, 205);
    ScreenToClient(window, &p);
    EXPECT_EQ(p.x, 25);
    EXPECT_EQ(p.y, 155);
    RECT client;
    GetClientRect(button, &client);
    EXPECT_EQ(client.right, 100);
    EXPECT_EQ(client.bottom, 30);
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcWork.top, 30);
    EXPECT_EQ(info.rcWork.right, 1280);
    // Far off screen the nearest monitor still answers.
    MoveWindow(window, 5000, 5000, 300, 240, TRUE);
    EXPECT_NE(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), nullptr);
    EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), nullptr);
}

TEST_F(Gui, ProgramTemplatesHoldTheirControls) {
    resources::RegisterDialogTemplates(GetModuleHandle(nullptr));
    // The main dialog's class is a copy of the dialog class; without it the dialog fails.
    DLGPROC none = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
    // Fails with null because the class named in the template is not registered yet, although the
    // template itself is known.
    EXPECT_EQ(CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(resources::MainDialogTemplate),
                                nullptr, none, 0),
              nullptr);
    WNDCLASSEX cls;
    ASSERT_TRUE(GetClassInfoEx(GetModuleHandle(nullptr), DialogClassName, &cls));
    // Takes over everything from the plain dialog class and changes only the name, so the main
    // window behaves like any other dialog but can be found by its own class.
    cls.lpszClassName = resources::MainDialogClass;
    ASSERT_NE(RegisterClassEx(&cls), 0);
    struct Row {
        int templateId;
        std::vector<std::pair<int, const wchar_t*>> controls;
        // Compared after conversion to the dialog's client area, because the template gives the
        // control's place relative to its dialog.
        RECT probe;  // rectangle of the first control
    };
    const Row rows[] = {
        {102,
         {{1001, L"Button"}, {1002, L"Button"}, {1003, L"Static"}, {1004, L"Button"},
          {1005, L"AnimatePlayer"}, {1006, L"SimpleShape"}, {1007, L"SimpleShape"},
          {1008, L"SimpleShape"}, {1009, L"Static"}, {1010, L"Button"}, {1011, L"Button"}},
         RECT{598, 0, 629, 31}},
        {103, {{1002, L"Button"}, {1014, L"ScrollBar"}}, RECT{499, 0, 530, 31}},
        {104, {{1002, L"Button"}, {1015, L"Static"}, {1016, L"Static"}},
         RECT{609, 0, 640, 31}},
    };
    for (const auto& row : rows) {
        HWND window = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(row.templateId), nullptr,
                                        none, 0);
        ASSERT_NE(window, nullptr) << row.templateId;
        for (const auto& [id, cls] : row.controls) {
            HWND control = GetDlgItem(window, id);
            ASSERT_NE(control, nullptr) << row.templateId << " " << id;
            EXPECT_EQ(GetClassName(control), cls) << row.templateId << " " << id;
        }
        RECT rect;
        GetWindowRect(GetDlgItem(window, row.controls[0].first), &rect);
        POINT corner{rect.left, rect.top};
        // GetWindowRect gives screen coordinates, which depend on where the dialog was opened; the
        // conversion takes that out again.
        ScreenToClient(window, &corner);
        EXPECT_EQ(corner.x, row.probe.left) << row.templateId;
        EXPECT_EQ(rect.right - rect.left, row.probe.right - row.probe.left) << row.templateId;
        // The skin engine's child is not part of any template.
        EXPECT_EQ(GetDlgItem(window, resources::SkinSuppliedChild), nullptr) << row.templateId;
        DestroyWindow(window);
    }
    HWND main = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(102), nullptr, none, 0);
    // A null title leaves the class as the only thing to search for.
    EXPECT_EQ(FindWindow(resources::MainDialogClass, nullptr), main);
    EXPECT_EQ(GetClassName(main), resources::MainDialogClass);
}

// Skin hooks: a window skin paints the background and answers hit tests left to the
// default; a class skin paints buttons.
class FlatSkin : public WindowSkin, public ControlSkin {
public:
    // Fills only the area that is being repainted. The true says that the background is done, so
    // no default one is drawn.
    bool PaintBackground(HWND, HDC dc, const RECT& update) override {
        cairo_set_source_rgb(dc->Cairo(), 0, 0, 1);
        cairo_rectangle(dc->Cairo(), update.left, update.top, update.right - update.left,
                        update.bottom - update.top);
        cairo_fill(dc->Cairo());
        return true;
    }
    // Makes the top 20 rows a caption, so a window that leaves the hit test to its skin can be
    // dragged there.
    bool HitTest(HWND, POINT client, LRESULT* code) override {
        *code = client.y < 20 ? HTCAPTION : HTCLIENT;
        return true;
    }
    bool Paint(HDC dc, const ControlInfo& control) override {
        // Notes each control that was painted, so the test can also show which one was not.
        painted.push_back(control.window);
        (control.state & ControlHot) ? cairo_set_source_rgb(dc->Cairo(), 0, 1, 0)
                                     : cairo_set_source_rgb(dc->Cairo(), 1, 0, 0);
        cairo_paint(dc->Cairo());
        return true;
    }
    // Tells the skin that a window is gone, so it can drop what it keeps for that window; here it
    // is only noted for the check at the end of the test.
    void WindowDestroyed(HWND window) override { destroyed.push_back(window); }
    std::vector<HWND> painted;
    std::vector<HWND> destroyed;
};

TEST_F(Gui, SkinHooksPaintWindowsAndControlClasses) {
    TestDialog dialog;
    HWND window = Open(dialog);
    FlatSkin skin;
    SkinHost& host = GetModuleHandle(nullptr)->Skin();
    host.SetWindowSkin(window, &skin);
    // Registered in lower case although the template says "Button", so the class name has to be
    // matched without regard to case.
    host.SetClassSkin(L"button", &skin);
    // No control and none of the dialog's own painting reaches (200, 120), so the skin's blue
    // shows. Pixels read as alpha, red, green, blue.
    EXPECT_EQ(headless::PixelAt(window, 200, 120), 0xFF0000FFu);  // background
    EXPECT_EQ(headless::PixelAt(window, 30, 60), 0xFF48A555u);    // the dialog's WM_PAINT on top
    EXPECT_EQ(headless::PixelAt(window, 30, 160), 0xFFFF0000u);   // the button, by its class skin
    EXPECT_EQ(std::count(skin.painted.begin(), skin.painted.end(), GetDlgItem(window, 14)), 0);  // hidden
    headless::MouseMove(window, 30, 160);
    headless::RunUntilIdle();
    // The pointer rests on the button, which sets ControlHot and makes the skin paint green
    // instead of red.
    EXPECT_EQ(headless::PixelAt(window, 30, 160), 0xFF00FF00u);  // hot
    ControlInfo info;
    ASSERT_TRUE(host.GetInfo(GetDlgItem(window, 10), &info));
    EXPECT_EQ(info.className, L"Button");
    EXPECT_TRUE(info.state & ControlHot);
    EXPECT_TRUE(info.style & WS_VISIBLE);
    ASSERT_TRUE(host.GetInfo(GetDlgItem(window, 14), &info));
    // A hidden control can still be asked about; only its visible bit is missing.
    EXPECT_FALSE(info.style & WS_VISIBLE);
    EXPECT_EQ(GetWindowLongPtr(GetDlgItem(window, 14), GWL_STYLE) & WS_VISIBLE, 0);
    // The skin adds its own child (the dialogs then hide it).
    HWND caption = host.CreateChild(window, L"Static", L"caption", WS_VISIBLE, resources::SkinSuppliedChild,
                                    RECT{10, 8, 290, 31});
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(GetDlgItem(window, resources::SkinSuppliedChild), caption);
    // A new child is added at the end of the list.
    EXPECT_EQ(host.Children(window).back(), caption);
    // The test dialog answers WM_NCHITTEST itself; a window left to the default asks the skin.
    DLGPROC none = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
    HWND plain = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(TestTemplate), nullptr, none, 0);
    host.SetWindowSkin(plain, &skin);
    MoveWindow(plain, 10, 10, 300, 240, TRUE);
    headless::MouseDown(plain, 200, 5);
    headless::MouseMove(plain, 230, 25);
    headless::MouseUp(plain, 230, 25);
    headless::RunUntilIdle();
    RECT rect;
    GetWindowRect(plain, &rect);
    // The press at y 5 is in the skin's caption, and the pointer moved 30 to the right, so the
    // window goes from 10 to 40.
    EXPECT_EQ(rect.left, 40);
    DestroyWindow(plain);
    EXPECT_EQ(std::count(skin.destroyed.begin(), skin.destroyed.end(), plain), 1);
    // The host was given pointers to the local skin, so they have to be withdrawn before the skin
    // goes out of scope, which happens before the dialog object does.
    host.UnregisterAll();
}

// The demo: a restore-like dialog from template 103 with rows of runtime links, a scroll
// bar and painted text, written to a PNG for a person to look at.
class DemoDialog : public CDialogImpl<DemoDialog> {
public:
    enum { IDD = resources::RestoreDialogTemplate };
    BEGIN_MSG_MAP(DemoDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        COMMAND_RANGE_HANDLER(12000, 12999, OnRestore)
        COMMAND_ID_HANDLER(1002, OnClose)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
        ::platform::gui::ShowWindow(GetDlgItem(resources::SkinSuppliedChild), SW_HIDE);
        MoveWindow(0, 0, 530, 315);
        SetWindowText(L"demo");
        SetDlgItemText(m_hWnd, 1002, L"X");
        SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        // With a page of one this gives three positions, 0 to 2.
        info.nMax = 2;
        info.nPage = 1;
        SetScrollInfo(GetDlgItem(1014), SB_CTL, &info, TRUE);
        for (int i = 0; i < 5; ++i) {
            const std::wstring text =
                L"[.]fsize=12;color=rgb(34,148,229);hovercolor=rgb(93,188,255);link=" +
                std::to_wstring(12000 + i) + L"[/.]restore";
            CreateWindowEx(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, m_hWnd,
                           static_cast<UINT_PTR>(12000 + i), GetModuleHandle(nullptr), nullptr);
            // The link was created without text or size and gets both here. The calls are written
            // with their full name because the dialog has members of the same names that would act
            // on the dialog itself.
            HWND link = GetDlgItem(12000 + i);
            ::platform::gui::MoveWindow(link, 400, 65 + 50 * i + 15, 60, 15, TRUE);
            ::platform::gui::SetWindowText(link, text.c_str());
        }
        return TRUE;
    }
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(m_hWnd, &ps);
        if (dc) {
            cairo_t* cr = dc->Cairo();
            cairo_set_source_rgb(cr, 34 / 255.0, 148 / 255.0, 229 / 255.0);
            cairo_rectangle(cr, 0, 0, 530, 31);
            cairo_fill(cr);
            for (int i = 0; i < 5; ++i) {
                cairo_set_source_rgb(cr, 120 / 255.0, 120 / 255.0, 120 / 255.0);
                // Rows are 50 apart, starting at 65, and the text is drawn 30 into its row, beside
                // the link that the initialisation put 15 into it.
                cairo_move_to(cr, 60, 65 + 50 * i + 30);
                cairo_set_font_size(cr, 12);
                cairo_show_text(cr, ("8.8.8." + std::to_string(i)).c_str());
            }
        }
        EndPaint(m_hWnd, &ps);
        return 0;
    }
    LRESULT OnRestore(WORD, WORD id, HWND, BOOL&) {
        // The id alone tells the row: 12000 plus its index.
        restored.push_back(id);
        return 0;
    }
    LRESULT OnClose(WORD, WORD, HWND, BOOL&) {
        EndDialog(0);
        return 0;
    }
    std::vector<int> restored;
};

TEST_F(Gui, DemoDialogRendersToPng) {
    resources::RegisterDialogTemplates(GetModuleHandle(nullptr));
    DemoDialog demo;
    HWND window = demo.Create(nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    // Row 2 has its link at y 180 to 195 and x 400 to 460, so the click at (410, 185) is inside
    // and gives id 12002.
    headless::Click(window, 410, 65 + 50 * 2 + 20);  // the third row's link
    // Leaves the pointer on the link of the fourth row, so the picture also shows a link under the
    // pointer.
    headless::MouseMove(window, 410, 65 + 50 * 3 + 20);
    headless::RunUntilIdle();
    ASSERT_EQ(demo.restored.size(), 1u);
    EXPECT_EQ(demo.restored[0], 12002);
    const std::string path = OutputPath("gui_demo_dialog.png");
    ASSERT_TRUE(headless::WritePng(window, path));
    // 0x22, 0x94 and 0xE5 are the 34, 148 and 229 that OnPaint uses for the bar at the top.
    EXPECT_EQ(headless::PixelAt(window, 100, 10), 0xFF2294E5u);  // painted title bar
    EXPECT_EQ(headless::PixelAt(window, 200, 200), 0xFFF0F0F0u);  // plain background
    EXPECT_NE(headless::PixelAt(window, 522, 40), 0xFFF0F0F0u);   // scroll bar arrow drawn
}

TEST_F(Gui, MessageLoopRunsUntilTheQuitMessage) {
    CAppModule module;
    ASSERT_TRUE(module.Init(GetModuleHandle(nullptr)));
    EXPECT_EQ(module.m_dwMainThreadID, GetCurrentThreadId());
    CMessageLoop loop;
    // The module keeps the loop's address, and the loop is a local object, so RemoveMessageLoop
    // has to come before the test ends.
    ASSERT_TRUE(module.AddMessageLoop(&loop));
    EXPECT_EQ(module.GetMessageLoop(), &loop);
    TestDialog dialog;
    HWND window = Open(dialog);
    // A worker's sends are served by the loop; the dialog ends the loop.
    std::thread worker([&] {
        EXPECT_EQ(SendMessage(window, WM_TEST_ECHO, 4, 0), 8);
        PostMessage(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        // Called on the worker, yet it ends the loop of the window's thread. The command posted
        // just before has to be handled first, which the count after the loop checks.
        PostQuitMessage(3);
    });
    EXPECT_EQ(loop.Run(), 3);
    worker.join();
    EXPECT_EQ(dialog.Of(WM_COMMAND).size(), 1u);
    EXPECT_TRUE(module.RemoveMessageLoop());
    EXPECT_EQ(module.GetMessageLoop(), nullptr);
    module.Term();
}

TEST_F(Gui, IconsLoadFromPngResourcesAtTheAskedSize) {
    // A red 8 x 8 picture as the module's icon 101.
    static std::vector<uint8_t> png;
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(picture);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png_stream(
        picture,
        [](void*, const unsigned char* data, unsigned int length) {
            png.insert(png.end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        nullptr);
    cairo_surface_destroy(picture);
    HINSTANCE module = GetModuleHandle(nullptr);
    module->AddResource(L"ICON", 101, png);
    // An id that is not among the resources gives null, not some default icon.
    EXPECT_EQ(LoadImage(module, MAKEINTRESOURCE(102), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR), nullptr);
    HICON small = LoadImage(module, MAKEINTRESOURCE(101), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                            GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
    ASSERT_NE(small, nullptr);
    // The 8 x 8 picture was scaled up to the size that was asked for.
    EXPECT_EQ(cairo_image_surface_get_width(IconSurface(small)), 16);
    TestDialog dialog;
    HWND window = Open(dialog);
    // WM_SETICON answers with the icon that was set before, and here there was none.
    EXPECT_EQ(SendMessage(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
    // Also takes the icon off the dialog, which has to happen before DestroyIcon releases it at
    // the end.
    EXPECT_EQ(dialog.SetIcon(nullptr, FALSE), small);  // the old icon comes back
    // Drawing it through a device context.
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* targetCairo = cairo_create(target);
    DeviceContext dc(targetCairo, nullptr, RECT{0, 0, 32, 32});
    EXPECT_TRUE(DrawIconEx(&dc, 10, 7, small, 16, 16, 0, nullptr, DI_NORMAL));
    cairo_destroy(targetCairo);
    // The pixels are read straight from memory, so pending drawing has to be written out first.
    cairo_surface_flush(target);
    const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target));
    // The stride counts bytes and a pixel takes four of them, so this gives the step from row to
    // row in pixels.
    const int stride = cairo_image_surface_get_stride(target) / 4;
    // The icon covers x 10 to 26 and y 7 to 23. Row 10, column 15 is inside it and opaque red; row
    // 2, column 2 is outside and stays fully transparent.
    EXPECT_EQ(pixels[10 * stride + 15], 0xFFFF0000u);
    EXPECT_EQ(pixels[2 * stride + 2], 0u);
    cairo_surface_destroy(target);
    EXPECT_TRUE(DestroyIcon(small));
}

TEST(GuiPacking, ParametersPackAsOnTheOriginalPlatform) {
    EXPECT_EQ(MAKEWPARAM(0x1234, 0xABCD), 0xABCD1234u);
    EXPECT_EQ(LOWORD(0xABCD1234u), 0x1234);
    EXPECT_EQ(HIWORD(0xABCD1234u), 0xABCD);
    // -120 is stored as 0xFF88 in the high word, and reading it back has to restore the sign.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(MAKEWPARAM(0, static_cast<WORD>(-120))), -120);
    // Coordinates can be negative too, for example left of the window while the mouse is dragged,
    // so the low word is read as signed.
    EXPECT_EQ(GET_X_LPARAM(MAKELPARAM(static_cast<WORD>(-5), 7)), -5);
    EXPECT_EQ(GET_Y_LPARAM(MAKELPARAM(static_cast<WORD>(-5), 7)), 7);
    EXPECT_EQ(WM_INITDIALOG, 0x0110u);
    EXPECT_EQ(WM_MOUSEHOVER, 0x02A1u);
    EXPECT_EQ(WM_USER + 1, 0x0401u);
}

}  // namespace
