// Messages: the host and its user-interface thread, the posted queue and the loop that
// runs it, cross-thread sends, window and internal timers, the default window procedure.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/gui/window.h"
#include "platform/gui/window_internal.h"
#include "platform/process/clock.h"

namespace platform::gui {
namespace internal {

// Never destroyed: worker threads may still send while the process exits.
System& Sys() {
    // A local static is initialised once even if several threads make the first call together.
    static System* system = new System;
    return *system;
}

namespace {

uint64_t NowMs() {
    // The steady clock does not jump when the system time is changed, so timers keep their
    // spacing.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Installs the first host offered and makes the calling thread the user-interface thread. Test and
// assignment share one lock, so two threads cannot both succeed.
bool ChooseHost(std::unique_ptr<Host> host) {
    System& sys = Sys();
    if (!host) return false;
    std::lock_guard lock(sys.mutex);
    if (sys.host) return false;
    sys.host = std::move(host);
    sys.uiThread = std::this_thread::get_id();
    RegisterBuiltinClasses(sys);
    return true;
}

}  // namespace

// The lock is released before a host is chosen, as that takes it again. True does not mean the
// caller is on the user-interface thread when a host already exists.
bool EnsureHost() {
    System& sys = Sys();
    {
        std::lock_guard lock(sys.mutex);
        if (sys.host) return true;
    }
    return ChooseHostAutomatically();
}

// The last step for sent and dispatched messages. A missing or destroyed window gives 0 without
// running its procedure, so callers may pass the result of Find unchecked.
LRESULT CallProc(const WindowPtr& w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!w || w->destroyed || w->kind == Kind::Remote) return 0;
    if (w->proc) return w->proc(w->handle, message, wParam, lParam);
    return DefWindowProc(w->handle, message, wParam, lParam);
}

namespace {

// Runs the cross-thread sends that are waiting; true when one ran.
bool DispatchSentMessages() {
    System& sys = Sys();
    bool any = false;
    for (;;) {
        // Each send is taken out under the lock but run without it, because the handler may itself
        // send, post or look up windows.
        std::shared_ptr<PendingSend> send;
        {
            std::lock_guard lock(sys.mutex);
            if (sys.sends.empty()) break;
            send = sys.sends.front();
            sys.sends.pop_front();
            send->started = true;
        }
        any = true;
        // The window may have gone since the send was queued; the result is then 0 and the sender
        // is still released.
        LRESULT result = CallProc(Find(send->window), send->message, send->wParam, send->lParam);
        {
            std::lock_guard lock(sys.mutex);
            send->result = result;
            send->done = true;
        }
        // All senders share one condition, so every one is woken and checks its own done flag.
        sys.sendDone.notify_all();
    }
    return any;
}

bool RunDueInternalTimers() {
    System& sys = Sys();
    // Read once, so a timer that a callback starts with a positive delay waits for a later call
    // and cannot keep this loop going.
    const uint64_t now = NowMs();
    bool any = false;
    for (;;) {
        auto it = std::find_if(sys.internalTimers.begin(), sys.internalTimers.end(),
                               [&](const InternalTimer& t) { return t.due <= now; });
        if (it == sys.internalTimers.end()) break;
        // The callback is moved out and its entry erased before it runs, since it may start or
        // stop timers and so change the list. This also makes internal timers fire once only.
        TimerCallback callback = std::move(it->callback);
        sys.internalTimers.erase(it);
        any = true;
        callback();
    }
    return any;
}

// Hands out one message per call, for the timer that has been due longest.
bool TakeDueWindowTimer(MSG* msg) {
    System& sys = Sys();
    const uint64_t now = NowMs();
    WindowTimer* best = nullptr;
    for (auto& t : sys.timers)
        if (t.due <= now && (!best || t.due < best->due)) best = &t;
    if (!best) return false;
    // Counted from now, not from the old due time, so missed ticks merge: interval 100, due at
    // 1000 and served at 1350, gives one message and then 1450. The minimum of 1 keeps a zero
    // interval from being due again at once.
    best->due = now + std::max<UINT>(best->interval, 1);
    *msg = MSG{best->window, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->callback),
               static_cast<DWORD>(now), {}};
    return true;
}

// Returns -1 when no timer exists, which the wait takes as no limit. Long waits are capped at
// 1000000 ms to fit an int; waking early only makes the loop look again.
int MsUntilNextTimer() {
    System& sys = Sys();
    uint64_t next = UINT64_MAX;
    for (const auto& t : sys.timers) next = std::min(next, t.due);
    for (const auto& t : sys.internalTimers) next = std::min(next, t.due);
    if (next == UINT64_MAX) return -1;
    const uint64_t now = NowMs();
    return next <= now ? 0 : static_cast<int>(std::min<uint64_t>(next - now, 1000000));
}

}  // namespace

bool OnUiThread() {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    return sys.host && sys.uiThread == std::this_thread::get_id();
}

// The pointer stays usable after the lock is released, because ChooseHost never replaces a host.
Host* CurrentHost() {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    return sys.host.get();
}

// Fires once, from PeekStep. The list has no lock, so start and stop timers on the user-interface
// thread. Callers keep zero for no timer, so the counter must not hand it out.
uint64_t StartInternalTimer(uint32_t delayMs, TimerCallback callback) {
    System& sys = Sys();
    const uint64_t id = sys.nextInternalTimer++;
    sys.internalTimers.push_back(InternalTimer{id, NowMs() + delayMs, std::move(callback)});
    return id;
}

// An id that has already fired or is unknown matches nothing and does no harm.
void StopInternalTimer(uint64_t id) {
    auto& timers = Sys().internalTimers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const InternalTimer& t) { return t.id == id; }),
                 timers.end());
}

// The loop's step without waiting: sent messages, input and internal timers are handled
// here; a posted message, the quit message (when allowed) or a due timer is returned.
// *worked tells whether anything was handled.
bool PeekStep(MSG* msg, bool allowQuit, bool* worked) {
    System& sys = Sys();
    Host* host = CurrentHost();
    // Sends come first because another thread is blocked on each of them.
    bool work = DispatchSentMessages();
    if (host && host->ProcessInput()) work = true;
    if (RunDueInternalTimers()) work = true;
    if (worked) *worked = work;
    {
        std::lock_guard lock(sys.mutex);
        // Handlers run above may have posted messages; those can be returned in this same step.
        if (!sys.posted.empty()) {
            *msg = sys.posted.front();
            sys.posted.pop_front();
            return true;
        }
        // Quit waits until the posted queue is empty. Clearing the flag delivers WM_QUIT once, and
        // a caller that does not allow it leaves it for the next loop.
        if (sys.quit && allowQuit) {
            sys.quit = false;
            *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(sys.quitCode), 0, 0, {}};
            return true;
        }
    }
    return TakeDueWindowTimer(msg);
}

// Handles what is ready now and does not wait for timers still to come. A pending quit is left for
// GetMessage, and the result tells whether anything happened.
bool RunUntilIdleInternal() {
    bool any = false;
    for (;;) {
        MSG msg;
        bool worked = false;
        if (PeekStep(&msg, false, &worked)) {
            DispatchMessage(&msg);
            any = true;
            continue;
        }
        if (worked) {
            any = true;
            continue;
        }
        Host* host = CurrentHost();
        if (host && host->PaintPending()) {
            any = true;
            continue;
        }
        return any;
    }
}

void WaitForWork(int limitMs) {
    Host* host = CurrentHost();
    if (!host) return;
    int timeout = MsUntilNextTimer();
    // The shorter limit wins: a timer due in 500 ms with a limit of 100 waits 100. A negative
    // limit sets none.
    if (limitMs >= 0 && (timeout < 0 || timeout > limitMs)) timeout = limitMs;
    {
        System& sys = Sys();
        std::lock_guard lock(sys.mutex);
        // Another thread may have queued work since the last PeekStep, and sleeping would delay
        // it. Work queued after this check relies on the host's Wake.
        if (!sys.sends.empty() || !sys.posted.empty()) timeout = 0;
    }
    host->Wait(timeout);
}

bool QuitPending(int* code) {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    if (code) *code = sys.quitCode;
    return sys.quit;
}

int PendingSends() {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    return static_cast<int>(sys.sends.size());
}

}  // namespace internal

using namespace internal;

// With a host already chosen this changes nothing and only tells whether it is of this kind and
// belongs to the calling thread. UseGtkHost works the same way.
bool UseHeadlessHost() {
    if (CurrentHost()) return CurrentHost()->Headless() && OnUiThread();
    if (!ChooseHost(MakeHeadlessHost())) return false;
    AnswerInstanceRequests();
    return true;
}

bool UseGtkHost() {
    if (CurrentHost()) return !CurrentHost()->Headless() && OnUiThread();
    if (!ChooseHost(MakeGtkHost())) return false;
    AnswerInstanceRequests();
    return true;
}

bool ChooseHostAutomatically() {
    if (CurrentHost()) return OnUiThread();
    // A failed GTK attempt installs no host, so the headless one can still be chosen.
    return UseGtkHost() || UseHeadlessHost();
}

bool IsHeadlessHost() {
    Host* host = CurrentHost();
    return host && host->Headless();
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

// On the user-interface thread this is a direct call. Any other thread queues the send and blocks
// until the loop has run it, so it must not hold a lock the handler needs; its pointers in lParam
// stay valid meanwhile.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote) return 0;
    System& sys = Sys();
    if (OnUiThread()) return CallProc(w, message, wParam, lParam);
    auto send = std::make_shared<PendingSend>();
    send->window = window;
    send->message = message;
    send->wParam = wParam;
    send->lParam = lParam;
    Host* host = nullptr;
    {
        std::lock_guard lock(sys.mutex);
        // Checked again under the lock, since the window may have been destroyed after the lookup
        // above.
        auto it = sys.windows.find(reinterpret_cast<uintptr_t>(window));
        if (it == sys.windows.end() || it->second->destroyed || !sys.host) return 0;
        sys.sends.push_back(send);
        host = sys.host.get();
    }
    host->Wake();
    std::unique_lock lock(sys.mutex);
    // The predicate covers a result that arrived before the wait began, as well as wake-ups meant
    // for other senders.
    sys.sendDone.wait(lock, [&] { return send->done; });
    return send->result;
}

// May be called from any thread and returns without waiting for the handler. A null window is
// accepted; such a message is for the code that calls GetMessage.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    System& sys = Sys();
    Host* host = nullptr;
    {
        std::lock_guard lock(sys.mutex);
        if (!sys.host) return FALSE;
        if (window) {
            auto it = sys.windows.find(reinterpret_cast<uintptr_t>(window));
            if (it == sys.windows.end() || it->second->destroyed) return FALSE;
        }
        sys.posted.push_back(MSG{window, message, wParam, lParam, platform::GetTickCount(), {}});
        host = sys.host.get();
    }
    host->Wake();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    System& sys = Sys();
    Host* host = nullptr;
    {
        std::lock_guard lock(sys.mutex);
        // Kept as a flag and not as a queued message, so posted messages are still delivered
        // first. A second call replaces the exit code.
        sys.quit = true;
        sys.quitCode = exitCode;
        host = sys.host.get();
    }
    if (host) host->Wake();
}

// The window and message filters are ignored. It returns -1 for a null msg, without a host or on
// the wrong thread, so a loop that tests only for nonzero would not stop on that.
BOOL GetMessage(MSG* msg, HWND /*window*/, UINT /*first*/, UINT /*last*/) {
    if (!msg || !EnsureHost() || !OnUiThread()) return -1;
    for (;;) {
        bool worked = false;
        if (PeekStep(msg, true, &worked)) return msg->message == WM_QUIT ? FALSE : TRUE;
        if (worked) continue;
        if (CurrentHost()->PaintPending()) continue;
        // Reached only when nothing was handled and no painting is pending, so the thread sleeps
        // without missing ready work.
        WaitForWork(-1);
    }
}

BOOL TranslateMessage(const MSG* /*msg*/) {
    // Keys are turned into dialog commands by the framework itself.
    return FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    if (IsFlashRequest(*msg)) {
        HandleFlashRequest(reinterpret_cast<HWND>(msg->wParam));
        return 0;
    }
    // A timer with a callback bypasses the window procedure, and so also works without a window.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto callback = reinterpret_cast<TIMERPROC>(msg->lParam);
        callback(msg->hwnd, WM_TIMER, msg->wParam, platform::GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    // The window may have been destroyed after the message was posted; the message is then
    // dropped.
    return CallProc(Find(msg->hwnd), msg->message, msg->wParam, msg->lParam);
}

LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    switch (message) {
        case WM_SETTEXT:
            SetWindowText(window, reinterpret_cast<const wchar_t*>(lParam));
            return TRUE;
        case WM_GETTEXT:
            return GetWindowText(window, reinterpret_cast<wchar_t*>(lParam), static_cast<int>(wParam));
        case WM_GETTEXTLENGTH:
            return GetWindowTextLength(window);
        case WM_NCHITTEST: {
            if (w->windowSkin) {
                POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ScreenToClient(window, &p);
                LRESULT code = HTCLIENT;
                // The skin can mark parts such as the caption, which lets PointerButton start a
                // window move; without its answer the whole window is client area.
                if (w->windowSkin->HitTest(window, p, &code)) return code;
            }
            return HTCLIENT;
        }
        case WM_CLOSE:
            // A window that wants to refuse or delay closing has to handle WM_CLOSE itself.
            DestroyWindow(window);
            return 0;
        case WM_SETICON: {
            if (w->kind != Kind::TopLevel) return 0;
            HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
            HICON old = slot;
            slot = reinterpret_cast<HICON>(lParam);
            CurrentHost()->IconsChanged(*w);
            // The previous icon goes back to the caller, who can restore it later.
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_MOUSEWHEEL:
            // Passed up from parent to parent until a top-level window is reached, where an
            // unhandled wheel ends.
            if (w->kind != Kind::TopLevel) return SendMessage(w->parent, message, wParam, lParam);
            return 0;
        default:
            return 0;
    }
}

// Works only on the user-interface thread, as the timer list has no lock. No message is queued
// when a timer falls due; PeekStep makes one when it finds nothing else to return.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC callback) {
    if (!OnUiThread()) return 0;
    System& sys = Sys();
    if (window && !IsWindow(window)) return 0;
    // A timer without a window gets a fresh id and the one passed in is ignored, so the caller
    // needs the return value to stop it.
    if (!window) id = sys.nextTimerId++;
    const uint64_t due = NowMs() + std::max<UINT>(elapseMs, 1);
    for (auto& t : sys.timers) {
        // Setting a timer with the same window and id restarts it with the new values and adds no
        // second one.
        if (t.window == window && t.id == id) {
            t.interval = elapseMs;
            t.due = due;
            t.callback = callback;
            return id ? id : 1;
        }
    }
    sys.timers.push_back(WindowTimer{window, id, elapseMs, due, callback});
    return id ? id : 1;
}

// Needs the same window and id that SetTimer stored, and returns FALSE when no such timer exists.
BOOL KillTimer(HWND window, UINT_PTR id) {
    auto& timers = Sys().timers;
    const auto before = timers.size();
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const WindowTimer& t) { return t.window == window && t.id == id; }),
                 timers.end());
    return timers.size() != before ? TRUE : FALSE;
}

}  // namespace platform::gui
