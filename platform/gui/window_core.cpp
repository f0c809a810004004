// The window table, classes, messages, the queue and the loop.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cwctype>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/gui/dc.h"
#include "platform/gui/dialog.h"
#include "platform/gui/window.h"
#include "platform/gui/window_system.h"
#include "platform/process/clock.h"
#include "platform/process/instance.h"

namespace platform::gui {

LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace internal {
namespace {

// One SendMessage from another thread. Sender and user-interface thread share it through a
// shared_ptr, because it leaves the queue before its handler has finished. result and done are
// written under System::mutex, and done is what the sender waits for.
struct PendingSend {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool started = false;
    bool done = false;
};

// A repeating timer, identified by window and id together, so two windows may both use id 1. due
// is on the NowMs() clock; an interval of 0 is stored as given and raised to 1 ms when the next
// due time is worked out.
struct WindowTimer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    uint64_t due = 0;
    TIMERPROC callback = nullptr;
};

// Fires once: RunDueInternalTimers removes the entry before it runs the callback, so repeating
// means starting a new timer.
struct InternalTimer {
    uint64_t id = 0;
    uint64_t due = 0;
    TimerCallback callback;
};

// The map key is the lower-case name, while name keeps the registered spelling. A null proc sends
// messages to DefWindowProc; dialog is copied to each window and opens the DWLP_ slots.
struct ClassEntry {
    std::wstring name;
    Kind kind = Kind::TopLevel;
    WNDPROC proc = nullptr;
    bool dialog = false;
    HICON icon = nullptr;
};

struct System {
    // Not recursive: code holding it must not call Find, OnUiThread, CurrentHost or the text
    // helpers, which lock it again, nor a window procedure, which may call any of them.
    std::mutex mutex;  // guards the table, the queues and window texts
    // Erasing an entry does not free a Window that someone still holds by WindowPtr; its destroyed
    // flag tells such holders that it is gone.
    std::map<uintptr_t, WindowPtr> windows;
    // Counts up and never goes back, so an old handle does not come to mean a newer window. 0 is
    // never given out.
    uintptr_t nextHandle = 0x10;
    // Set once by ChooseHost and not replaced, which is why a raw Host pointer can be used after
    // the lock is released.
    std::unique_ptr<Host> host;
    std::thread::id uiThread;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<PendingSend>> sends;
    // Shared by all waiting senders, hence notify_all: each wakes, checks the done flag of its own
    // send, and sleeps again if it is not set.
    std::condition_variable sendDone;
    // A flag and not an entry in posted, so WM_QUIT is delivered only after the posted messages
    // have been taken.
    bool quit = false;
    int quitCode = 0;
    // User-interface thread only.
    std::vector<WindowTimer> timers;
    // Ids for timers set without a window; timers of a window use the caller's id.
    UINT_PTR nextTimerId = 1;
    std::vector<InternalTimer> internalTimers;
    uint64_t nextInternalTimer = 1;
    std::map<std::wstring, ClassEntry> classes;
    // May only name a window in the table; RemoveWindow clears it when that window goes.
    HWND active = nullptr;
};

// Never destroyed: worker threads may still send while the process exits.
System& Sys() {
    static System* system = new System;
    return *system;
}

// The steady clock never jumps, so setting the system time neither fires timers early nor holds
// them back.
uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Both sides of a class comparison must go through this: map keys are stored lowered, and Matches
// expects its class argument lowered already.
std::wstring Lower(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

LRESULT ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

// Runs inside ChooseHost with the mutex held, so it fills the map through `sys` and must not call
// anything that locks.
void RegisterBuiltinClasses(System& sys) {
    auto add = [&](const wchar_t* name, Kind kind, WNDPROC proc, bool dialog) {
        sys.classes[Lower(name)] = ClassEntry{name, kind, proc, dialog, nullptr};
    };
    add(DialogClassName, Kind::TopLevel, &DialogWindowProc, true);
    add(L"Button", Kind::Button, &ControlWindowProc, false);
    add(L"Static", Kind::Static, &ControlWindowProc, false);
    add(L"ScrollBar", Kind::ScrollBar, &ControlWindowProc, false);
    // A null procedure makes CallProc fall through to DefWindowProc for these two.
    add(L"SimpleShape", Kind::Custom, nullptr, false);
    add(L"AnimatePlayer", Kind::Custom, nullptr, false);
}

// The first caller wins and its thread becomes the user-interface thread for good. A null host, as
// when a display cannot be opened, or a host already in place gives false and changes nothing.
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

void AnswerInstanceRequests();

}  // namespace

HWND FindLocalWindow(const wchar_t* className, const wchar_t* windowName);

namespace {

// Makes a window call usable without an earlier Use...Host(). If nothing was chosen yet, the
// calling thread becomes the user-interface thread as a side effect.
bool EnsureHost() {
    System& sys = Sys();
    {
        // The inner scope releases the lock before ChooseHostAutomatically, which takes it again;
        // holding on would deadlock.
        std::lock_guard lock(sys.mutex);
        if (sys.host) return true;
    }
    return ChooseHostAutomatically();
}

// The single way to a window's procedure. Callers pass the result of Find straight in: a null,
// destroyed or remote window gives 0. No lock may be held here, since the handler can call back
// into the framework.
LRESULT CallProc(const WindowPtr& w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!w || w->destroyed || w->kind == Kind::Remote) return 0;
    if (w->proc) return w->proc(w->handle, message, wParam, lParam);
    return DefWindowProc(w->handle, message, wParam, lParam);
}

// Runs the cross-thread sends that are waiting; true when one ran.
bool DispatchSentMessages() {
    System& sys = Sys();
    bool any = false;
    for (;;) {
        std::shared_ptr<PendingSend> send;
        {
            std::lock_guard lock(sys.mutex);
            if (sys.sends.empty()) break;
            // Taken off the queue before the handler runs, so a nested message loop inside that
            // handler cannot run the same send twice.
            send = sys.sends.front();
            sys.sends.pop_front();
            send->started = true;
        }
        any = true;
        // The window is looked up now, not when the send was queued; if it has gone in between,
        // CallProc gets null and the sender receives 0.
        LRESULT result = CallProc(Find(send->window), send->message, send->wParam, send->lParam);
        {
            std::lock_guard lock(sys.mutex);
            send->result = result;
            send->done = true;
        }
        sys.sendDone.notify_all();
    }
    return any;
}

// Runs the callbacks due when the pass began. `now` is read once, so a callback that starts itself
// again with a delay of 1 ms or more waits for a later pass and cannot keep this loop going.
bool RunDueInternalTimers() {
    System& sys = Sys();
    const uint64_t now = NowMs();
    bool any = false;
    for (;;) {
        auto it = std::find_if(sys.internalTimers.begin(), sys.internalTimers.end(),
                               [&](const InternalTimer& t) { return t.due <= now; });
        if (it == sys.internalTimers.end()) break;
        // The callback is moved out and the entry erased before the call, because it may start or
        // stop internal timers and so invalidate the iterator. The search then begins afresh.
        TimerCallback callback = std::move(it->callback);
        sys.internalTimers.erase(it);
        any = true;
        callback();
    }
    return any;
}

// Turns the most overdue timer into a WM_TIMER, one per call. The callback travels in lParam,
// where DispatchMessage finds it. Ticks are made on demand and not queued, so none is left over
// after KillTimer.
bool TakeDueWindowTimer(MSG* msg) {
    System& sys = Sys();
    const uint64_t now = NowMs();
    WindowTimer* best = nullptr;
    for (auto& t : sys.timers)
        if (t.due <= now && (!best || t.due < best->due)) best = &t;
    if (!best) return false;
    // Counted from now, not from the missed due time, so late ticks are dropped and do not arrive
    // in a burst: interval 100, due at 1000, taken at 1250, next due at 1350.
    best->due = now + std::max<UINT>(best->interval, 1);
    *msg = MSG{best->window, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->callback),
               static_cast<DWORD>(now), {}};
    return true;
}

// Gives -1 with no timers, 0 when one is already due, else the milliseconds left: due 5000 at time
// 4200 gives 800. The cap of 1000000 keeps the value within int; a longer wait is simply worked
// out again after waking.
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

// Every use of a handle starts here. The shared pointer keeps the Window alive for the caller even
// if a handler destroys it meanwhile, but then its destroyed flag is set. Null and stale handles
// give null.
WindowPtr Find(HWND handle) {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    auto it = sys.windows.find(reinterpret_cast<uintptr_t>(handle));
    if (it == sys.windows.end() || it->second->destroyed) return nullptr;
    return it->second;
}

// One step up is enough, because CreateWindowEx accepts only top-level windows as parents of
// children. The raw pointer does not keep the window alive, so do not hold it past calls that may
// destroy it.
Window* TopLevelOf(Window& window) {
    if (window.kind == Kind::TopLevel) return &window;
    WindowPtr parent = Find(window.parent);
    return parent ? parent.get() : nullptr;
}

// Returns a copy, so callers can destroy windows or take the lock while going through it. Handles
// grow and the map is ordered, so the list runs from oldest to newest.
std::vector<WindowPtr> TopLevelWindows() {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    std::vector<WindowPtr> out;
    for (auto& [handle, w] : sys.windows)
        if (!w->destroyed && w->kind == Kind::TopLevel) out.push_back(w);
    return out;
}

// False for every thread until a host exists, so a call that may be the program's first has to run
// EnsureHost before it.
bool OnUiThread() {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    return sys.host && sys.uiThread == std::this_thread::get_id();
}

Host* CurrentHost() {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    return sys.host.get();
}

// Always starts at (0, 0): windows have no frame, so the client area is the full window size.
RECT ClientRectOf(const Window& window) {
    return RECT{0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
}

// Adds a rectangle in the top-level window's client coordinates to its pending repaint. Only one
// bounding box is kept: (0,0,10,10) and (90,90,100,100) become (0,0,100,100). The host is told
// just the clipped new part, and nothing when it lies wholly outside the client area.
void AddInvalid(Window& top, const RECT& rect) {
    RECT clipped;
    RECT client = ClientRectOf(top);
    if (!IntersectRect(&clipped, &rect, &client)) return;
    if (IsRectEmpty(&top.invalid))
        top.invalid = clipped;
    else
        UnionRect(&top.invalid, &top.invalid, &clipped);
    if (Host* host = CurrentHost()) host->Invalidated(top, clipped);
}

// For the user-interface thread, as the list has no lock. Ids start at 1, so 0 never names a
// timer. The callback runs from PeekStep, not from a timer thread.
uint64_t StartInternalTimer(uint32_t delayMs, TimerCallback callback) {
    System& sys = Sys();
    const uint64_t id = sys.nextInternalTimer++;
    sys.internalTimers.push_back(InternalTimer{id, NowMs() + delayMs, std::move(callback)});
    return id;
}

// An id that has already fired or never existed is ignored.
void StopInternalTimer(uint64_t id) {
    auto& timers = Sys().internalTimers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const InternalTimer& t) { return t.id == id; }),
                 timers.end());
}

// Expects one code point per wchar_t. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80
// | 0x2C, that is E2 82 AC.
std::string ToUtf8(std::wstring_view text) {
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        // Surrogates and values past the Unicode range have no UTF-8 form, so they become the
        // replacement character U+FFFD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Never fails: a byte that cannot start a sequence, a sequence cut off by the end, or one with a
// wrong follow-up byte yields U+FFFD, and reading resumes one byte later.
std::wstring FromUtf8(std::string_view text) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The length comes from the top bits of the first byte: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx
        // 3, 11110xxx 4. Anything else, including a stray follow-up byte, gives 0.
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        // The mask strips the length marker: for length 3 it is 0x0F, so E2 82 AC starts as 2,
        // becomes 0x82 after the second byte and 0x20AC after the third.
        uint32_t c = length == 1 ? b : b & (0x7F >> length);
        bool ok = true;
        for (int k = 1; k < length; ++k) {
            const auto n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (n & 0x3F);
        }
        if (!ok) {
            out += L'\uFFFD';
            // Skipping one byte and not the supposed length saves valid text behind a bad lead: E2
            // 41 42 gives U+FFFD, then A and B.
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += length;
    }
    return out;
}

// The loop's step without waiting: sent messages, input and internal timers are handled
// here; a posted message, the quit message (when allowed) or a due timer is returned.
// *worked tells whether anything was handled.
bool PeekStep(MSG* msg, bool allowQuit, bool* worked) {
    System& sys = Sys();
    Host* host = CurrentHost();
    // Sends come first because another thread is blocked on each of them. All three handlers here
    // run without the lock, and may themselves post the message that is returned below.
    bool work = DispatchSentMessages();
    if (host && host->ProcessInput()) work = true;
    if (RunDueInternalTimers()) work = true;
    if (worked) *worked = work;
    {
        std::lock_guard lock(sys.mutex);
        if (!sys.posted.empty()) {
            *msg = sys.posted.front();
            sys.posted.pop_front();
            return true;
        }
        // Reached only with no posted message left. The flag is cleared, so one PostQuitMessage
        // ends one loop; with allowQuit false it stays set for whichever loop accepts it.
        if (sys.quit && allowQuit) {
            sys.quit = false;
            *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(sys.quitCode), 0, 0, {}};
            return true;
        }
    }
    // Timers come last, so a steady stream of posted messages delays WM_TIMER.
    return TakeDueWindowTimer(msg);
}

// Drains work without ever waiting, and tells whether there was any. The quit request is left
// pending, so the program's own GetMessage loop still receives it.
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
        // Painting is tried only when nothing else is left, and the loop then starts over, since a
        // paint may cause new work.
        if (host && host->PaintPending()) {
            any = true;
            continue;
        }
        return any;
    }
}

// Sleeps in the host until something happens, the next timer is due or limitMs has passed; a
// negative limitMs sets no limit of its own. With a timer due in 800 ms, a limit of 250 waits 250
// and a limit of -1 waits 800.
void WaitForWork(int limitMs) {
    Host* host = CurrentHost();
    if (!host) return;
    int timeout = MsUntilNextTimer();
    if (limitMs >= 0 && (timeout < 0 || timeout > limitMs)) timeout = limitMs;
    {
        System& sys = Sys();
        std::lock_guard lock(sys.mutex);
        // Work queued since the last PeekStep must not be slept on, so the wait becomes a mere
        // poll.
        if (!sys.sends.empty() || !sys.posted.empty()) timeout = 0;
    }
    host->Wait(timeout);
}

// Looks without consuming; PeekStep is what clears the request. *code is written even when the
// result is false and means something only when it is true.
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

void SetActiveWindow(HWND window) { Sys().active = window; }

// The framework answers the requests of a second instance: "find <class>\t<title>" gives
// the handle of a matching top-level window (0 for none), "flash <handle>" flashes it.
// Runs on the instance listener's thread, so it only reads the table and posts.
// Private thread message, above the ranges programs use; it never reaches a procedure.
constexpr UINT FlashRequestMessage = 0xC0F1;

// The second half of a "flash" request, run on the user-interface thread from DispatchMessage. The
// window is looked up again because it may have been destroyed while the message was queued.
void HandleFlashRequest(HWND window) {
    WindowPtr w = Find(window);
    if (!w || w->kind != Kind::TopLevel) return;
    w->flashCount++;
    if (Host* host = CurrentHost()) host->Flash(*w);
}

namespace {

// Example: "find #32770\tSetup" looks for a dialog titled Setup. An empty class or title means
// any, and text without a tab is taken as a class alone. The reply is a decimal handle; "0" stands
// for no match, a bad handle or an unknown request.
std::string AnswerInstanceRequest(const std::string& request) {
    if (request.rfind("find ", 0) == 0) {
        const std::string rest = request.substr(5);
        const size_t tab = rest.find('\t');
        const std::wstring cls = FromUtf8(rest.substr(0, tab));
        const std::wstring title = tab == std::string::npos ? L"" : FromUtf8(rest.substr(tab + 1));
        // Only this process's windows: two instances must never ask each other in turn.
        HWND found = FindLocalWindow(cls.empty() ? nullptr : cls.c_str(),
                                     title.empty() ? nullptr : title.c_str());
        WindowPtr w = Find(found);
        if (!w || w->kind != Kind::TopLevel) return "0";
        return std::to_string(reinterpret_cast<uintptr_t>(found));
    }
    if (request.rfind("flash ", 0) == 0) {
        // Text that is not a number parses as 0, which no window has, so Find turns it away.
        const uintptr_t handle = std::strtoull(request.c_str() + 6, nullptr, 10);
        HWND window = reinterpret_cast<HWND>(handle);
        WindowPtr w = Find(window);
        if (!w || w->kind != Kind::TopLevel) return "0";
        // Flashing touches the host and so belongs to the user-interface thread; the handle is
        // posted there, and "1" means accepted, not yet flashed.
        PostMessage(nullptr, FlashRequestMessage, handle, 0);
        return "1";
    }
    return "0";
}

void AnswerInstanceRequests() { platform::SetInstanceRequestHandler(&AnswerInstanceRequest); }

}  // namespace

bool IsFlashRequest(const MSG& msg) { return msg.hwnd == nullptr && msg.message == FlashRequestMessage; }

bool LookupClass(std::wstring_view name, Kind* kind, WNDPROC* proc, bool* dialog) {
    System& sys = Sys();
    auto it = sys.classes.find(Lower(name));
    if (it == sys.classes.end()) return false;
    *kind = it->second.kind;
    *proc = it->second.proc;
    *dialog = it->second.dialog;
    return true;
}

// Assigns the handle and enters the table in one locked step, so other threads cannot see a window
// without its handle.
HWND InsertWindow(WindowPtr window) {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    window->handle = reinterpret_cast<HWND>(sys.nextHandle);
    // Handles run 0x10, 0x12, 0x14 and so on.
    sys.nextHandle += 2;
    sys.windows[reinterpret_cast<uintptr_t>(window->handle)] = window;
    return window->handle;
}

// The last step of destruction: takes the window out of everything that refers to it by handle.
// Marking, erasing and emptying the queues share one lock, so a sender or poster either finds the
// window gone or has its entry removed here.
void RemoveWindow(Window& window) {
    System& sys = Sys();
    {
        std::lock_guard lock(sys.mutex);
        window.destroyed = true;
        sys.windows.erase(reinterpret_cast<uintptr_t>(window.handle));
        // Senders still waiting for this window get 0 at once.
        for (auto it = sys.sends.begin(); it != sys.sends.end();) {
            // Only sends still queued are answered here; one whose handler is already running has
            // left the queue and completes in DispatchSentMessages.
            if ((*it)->window == window.handle) {
                (*it)->done = true;
                (*it)->result = 0;
                it = sys.sends.erase(it);
            } else {
                ++it;
            }
        }
        sys.posted.erase(std::remove_if(sys.posted.begin(), sys.posted.end(),
                                        [&](const MSG& m) { return m.hwnd == window.handle; }),
                         sys.posted.end());
        if (sys.active == window.handle) sys.active = nullptr;
    }
    sys.sendDone.notify_all();
    // Timers are touched by the user-interface thread alone, so they are cleaned up outside the
    // lock.
    auto& timers = sys.timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const WindowTimer& t) { return t.window == window.handle; }),
                 timers.end());
}

// Takes the lock itself, so the caller must not hold it. Needed because other threads may be
// reading the text.
void SetWindowTextLocked(Window& window, std::wstring text) {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    window.text = std::move(text);
}

// Returns a copy made under the lock; a reference could change while another thread reads it.
std::wstring WindowTextLocked(const Window& window) {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    return window.text;
}

HWND ActiveWindow() { return Sys().active; }

}  // namespace internal

using namespace internal;

// With a host already in place this only answers whether it is of this kind and owned by the
// calling thread. Instance requests are hooked up only after a successful choice, since answering
// them needs the window table in use.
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
    // MakeGtkHost giving null leaves no host set, so the headless one can still be chosen.
    return UseGtkHost() || UseHeadlessHost();
}

bool IsHeadlessHost() {
    Host* host = CurrentHost();
    return host && host->Headless();
}

// The kernel's thread id, as Linux tools show it, not the std::thread id that OnUiThread compares.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

BOOL GetClassInfoEx(HINSTANCE instance, const wchar_t* className, WNDCLASSEX* info) {
    if (!className || !info || !EnsureHost()) return FALSE;
    System& sys = Sys();
    auto it = sys.classes.find(Lower(className));
    if (it == sys.classes.end()) return FALSE;
    *info = WNDCLASSEX{};
    info->lpfnWndProc = it->second.proc;
    info->hInstance = instance;
    info->hIcon = it->second.icon;
    info->lpszClassName = className;
    return TRUE;
}

ATOM RegisterClassEx(const WNDCLASSEX* info) {
    // Refuses other threads because the class map is changed without the lock.
    if (!info || !info->lpszClassName || !*info->lpszClassName || !EnsureHost() || !OnUiThread())
        return 0;
    System& sys = Sys();
    const std::wstring key = Lower(info->lpszClassName);
    if (sys.classes.count(key)) return 0;  // already registered
    ClassEntry entry;
    entry.name = info->lpszClassName;
    entry.proc = info->lpfnWndProc;
    entry.dialog = info->lpfnWndProc == &DialogWindowProc;
    entry.kind = Kind::TopLevel;
    entry.icon = info->hIcon;
    sys.classes[key] = entry;
    return static_cast<ATOM>(0xC000 + sys.classes.size());
}

std::wstring GetClassName(HWND window) {
    WindowPtr w = Find(window);
    return w ? w->className : std::wstring();
}

// Cuts to fit and always ends with a zero: "Button" into a buffer of 4 gives "But" and returns 3,
// the count without the terminator.
int GetClassName(HWND window, wchar_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const std::wstring name = GetClassName(window);
    const int n = std::min<int>(static_cast<int>(name.size()), size - 1);
    std::wmemcpy(buffer, name.data(), n);
    buffer[n] = L'\0';
    return n;
}

// Creates the window, enters it in the table, then sends WM_CREATE; only after that is it shown or
// painted. Null comes back for an unknown class, a wrong thread, a child without a top-level
// parent, a control without WS_CHILD, or a handler that answers -1.
HWND CreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                    int x, int y, int width, int height, HWND parent, UINT_PTR menu,
                    HINSTANCE /*instance*/, void* param) {
    if (!className || !EnsureHost() || !OnUiThread()) return nullptr;
    Kind kind;
    WNDPROC proc;
    bool dialog;
    if (!LookupClass(className, &kind, &proc, &dialog)) return nullptr;
    auto w = std::make_shared<Window>();
    const bool child = (style & WS_CHILD) != 0;
    WindowPtr parentWindow = Find(parent);
    if (child) {
        if (!parentWindow || parentWindow->kind != Kind::TopLevel) return nullptr;
        // A program's own class used as a child becomes a custom control, so that no child is ever
        // of the top-level kind.
        if (kind == Kind::TopLevel) kind = Kind::Custom;
        w->parent = parent;
        w->id = static_cast<int>(menu);
        w->visible = (style & WS_VISIBLE) != 0;
    } else {
        if (kind != Kind::TopLevel) return nullptr;  // controls need a parent
        // An owner is always a top-level window: when a control is passed, the dialog that holds
        // it is used.
        Window* owner = parentWindow ? TopLevelOf(*parentWindow) : nullptr;
        w->parent = owner ? owner->handle : nullptr;
    }
    w->kind = kind;
    w->className = Sys().classes.find(Lower(className))->second.name;  // the class's own spelling
    w->proc = proc;
    w->isDialog = dialog;
    // Visibility lives in w->visible. For a top-level window it is set later by ShowWindow, so
    // that showing is a real change and sends its messages.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->enabled = (style & WS_DISABLED) == 0;
    w->topmost = (exStyle & WS_EX_TOPMOST) != 0;
    // A negative size becomes 0, so right is never less than left and bottom never less than top.
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->text = text ? text : L"";
    InsertWindow(w);
    if (child) {
        // Listed before WM_CREATE goes out, so its handler can already find the control through
        // the parent. The order of this list is the order GetWindow and GetDlgItem follow.
        parentWindow->children.push_back(w->handle);
    } else {
        w->invalid = ClientRectOf(*w);
        CurrentHost()->Created(*w);
    }
    // The window is fully registered by now, so the handler may use its handle. lParam is `param`
    // itself, not a pointer to a creation structure as on Windows. An answer of -1 undoes
    // everything through DestroyWindow.
    if (CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(w->handle);
        return nullptr;
    }
    if (child) {
        if (w->visible) InvalidateRect(w->handle, nullptr, TRUE);
    } else if (style & WS_VISIBLE) {
        ShowWindow(w->handle, SW_SHOW);
    }
    return w->handle;
}

// Order matters: owned windows, hiding, WM_DESTROY, children, input and skin state, WM_NCDESTROY,
// then the table. Up to RemoveWindow the handle still resolves, so the handlers can read texts and
// find controls.
BOOL DestroyWindow(HWND window) {
    WindowPtr w = Find(window);
    if (!w || w->destroying || !OnUiThread()) return FALSE;
    // Set before any handler runs, so a DestroyWindow call from within WM_DESTROY returns FALSE
    // instead of starting over. Matches also stops finding the window from here on.
    w->destroying = true;
    if (w->kind == Kind::Remote) {
        RemoveWindow(*w);
        return TRUE;
    }
    if (w->kind == Kind::TopLevel) {
        // Owned windows go first.
        for (auto& other : TopLevelWindows())
            if (other->parent == window && other.get() != w.get()) DestroyWindow(other->handle);
        if (w->visible) {
            w->visible = false;
            CurrentHost()->Shown(*w);
        }
    } else if (w->visible) {
        // Must come while the control still resolves, so that the dialog repaints the area it
        // covered.
        InvalidateRect(window, nullptr, TRUE);
    }
    CallProc(w, WM_DESTROY, 0, 0);
    // Goes through a copy, because each child removes itself from w->children while being
    // destroyed.
    for (HWND child : std::vector<HWND>(w->children)) DestroyWindow(child);
    CancelInputStateFor(window);
    if (w->windowSkin) w->windowSkin->WindowDestroyed(window);
    if (ControlSkin* skin = w->kind == Kind::TopLevel ? nullptr : ControlSkinFor(*w))
        skin->WindowDestroyed(window);
    CallProc(w, WM_NCDESTROY, 0, 0);
    if (w->kind != Kind::TopLevel) {
        if (WindowPtr parent = Find(w->parent)) {
            auto& list = parent->children;
            list.erase(std::remove(list.begin(), list.end(), window), list.end());
            if (parent->focus == window) parent->focus = nullptr;
        }
    }
    RemoveWindow(*w);
    // The table entry is gone, but the local WindowPtr still keeps the object alive for the host
    // to clean up after.
    if (w->kind == Kind::TopLevel) CurrentHost()->Destroyed(*w);
    return TRUE;
}

BOOL IsWindow(HWND window) { return Find(window) != nullptr; }

// On the user-interface thread this is a plain call, ahead of anything queued. Any other thread
// queues a PendingSend and sleeps until DispatchSentMessages or RemoveWindow marks it done.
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
        // Checked again under the lock, since the window may have gone after Find. RemoveWindow
        // empties the queue under the same lock, so no send can be added for a dead window and
        // wait for ever.
        auto it = sys.windows.find(reinterpret_cast<uintptr_t>(window));
        if (it == sys.windows.end() || it->second->destroyed || !sys.host) return 0;
        sys.sends.push_back(send);
        host = sys.host.get();
    }
    // Called after queueing and with the lock released, so the woken thread finds the send and can
    // take the lock at once.
    host->Wake();
    std::unique_lock lock(sys.mutex);
    // wait() gives up the lock while sleeping, which the user-interface thread needs to run the
    // handler and store the result.
    sys.sendDone.wait(lock, [&] { return send->done; });
    return send->result;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    System& sys = Sys();
    Host* host = nullptr;
    {
        std::lock_guard lock(sys.mutex);
        if (!sys.host) return FALSE;
        // A null window is allowed and queues a message for the thread; apart from flash requests
        // and timer callbacks, DispatchMessage drops such messages.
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

// Callable from any thread. A second call before the loop has seen the first just replaces the
// exit code.
void PostQuitMessage(int exitCode) {
    System& sys = Sys();
    Host* host = nullptr;
    {
        std::lock_guard lock(sys.mutex);
        sys.quit = true;
        sys.quitCode = exitCode;
        host = sys.host.get();
    }
    if (host) host->Wake();
}

// The window and range arguments do not filter anything. The result can be -1 as well as 0, so a
// loop has to test for a value above 0; testing for non-zero would spin on an error.
BOOL GetMessage(MSG* msg, HWND /*window*/, UINT /*first*/, UINT /*last*/) {
    if (!msg || !EnsureHost() || !OnUiThread()) return -1;
    for (;;) {
        bool worked = false;
        if (PeekStep(msg, true, &worked)) return msg->message == WM_QUIT ? FALSE : TRUE;
        if (worked) continue;
        // Painting waits until messages and timers are handled, so several invalidations are
        // painted together. Only when that too has nothing to do does the thread sleep.
        if (CurrentHost()->PaintPending()) continue;
        WaitForWork(-1);
    }
}

BOOL TranslateMessage(const MSG* /*msg*/) {
    // Keys are turned into dialog commands by the framework itself.
    return FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    // Tested first, because these messages have no window and would be dropped by the check below.
    if (IsFlashRequest(*msg)) {
        HandleFlashRequest(reinterpret_cast<HWND>(msg->wParam));
        return 0;
    }
    // A timer with a callback bypasses the window procedure, and works for timers without a window
    // too.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto callback = reinterpret_cast<TIMERPROC>(msg->lParam);
        callback(msg->hwnd, WM_TIMER, msg->wParam, platform::GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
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
        // The point arrives in screen coordinates and the skin is asked in client coordinates.
        // Without a skin, or when it has no answer, the whole window is client area.
        case WM_NCHITTEST: {
            if (w->windowSkin) {
                POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ScreenToClient(window, &p);
                LRESULT code = HTCLIENT;
                if (w->windowSkin->HitTest(window, p, &code)) return code;
            }
            return HTCLIENT;
        }
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        // Swaps the icon and returns the previous handle, so whoever set that one can release it.
        case WM_SETICON: {
            if (w->kind != Kind::TopLevel) return 0;
            HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
            HICON old = slot;
            slot = reinterpret_cast<HICON>(lParam);
            CurrentHost()->IconsChanged(*w);
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_MOUSEWHEEL:
            // A control that does not use the wheel passes it to its dialog, whose procedure
            // decides.
            if (w->kind != Kind::TopLevel) return SendMessage(w->parent, message, wParam, lParam);
            return 0;
        default:
            return 0;
    }
}

HWND GetParent(HWND window) {
    WindowPtr w = Find(window);
    return w ? w->parent : nullptr;
}

HWND GetWindow(HWND window, UINT relation) {
    WindowPtr w = Find(window);
    if (!w) return nullptr;
    switch (relation) {
        case GW_OWNER:
            return w->kind == Kind::TopLevel ? w->parent : nullptr;
        case GW_CHILD:
            return w->children.empty() ? nullptr : w->children.front();
        // The next sibling in creation order; null after the last one and for top-level windows.
        case GW_HWNDNEXT: {
            if (w->kind == Kind::TopLevel) return nullptr;
            WindowPtr parent = Find(w->parent);
            if (!parent) return nullptr;
            auto& list = parent->children;
            auto it = std::find(list.begin(), list.end(), window);
            return it == list.end() || it + 1 == list.end() ? nullptr : *(it + 1);
        }
        default:
            return nullptr;
    }
}

// Searches direct children in creation order, so with a duplicate id the control created first is
// found.
HWND GetDlgItem(HWND dialog, int id) {
    WindowPtr w = Find(dialog);
    if (!w) return nullptr;
    for (HWND child : w->children) {
        WindowPtr c = Find(child);
        if (c && c->id == id) return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    WindowPtr w = Find(window);
    return w && w->kind != Kind::TopLevel ? w->id : 0;
}

namespace {

// `cls` must be lowered already, and an empty one matches any class. The title comparison is
// exact, case included; a null title matches any.
bool Matches(const Window& w, const std::wstring& cls, const wchar_t* title) {
    if (w.kind != Kind::TopLevel || w.destroyed || w.destroying) return false;
    if (!cls.empty() && Lower(w.className) != cls) return false;
    if (title && WindowTextLocked(w) != title) return false;
    return true;
}

}  // namespace

namespace internal {

// Limited to this process, which makes it usable both for FindWindow and for answering another
// instance. Of several matches the oldest wins.
HWND FindLocalWindow(const wchar_t* className, const wchar_t* windowName) {
    const std::wstring cls = className ? Lower(className) : std::wstring();
    for (auto& w : TopLevelWindows())
        if (Matches(*w, cls, windowName)) return w->handle;
    return nullptr;
}

}  // namespace internal

// Local windows win; only without one are other instances asked. FindWindow(nullptr, L"Main")
// sends "find ", a tab and "Main", and the first reply that is not 0 is used.
HWND FindWindow(const wchar_t* className, const wchar_t* windowName) {
    if (HWND local = FindLocalWindow(className, windowName)) return local;
    // Another instance of the program.
    std::string request = "find " + ToUtf8(className ? className : L"") + "\t" +
                          ToUtf8(windowName ? windowName : L"");
    for (const auto& [peer, reply] : platform::AskOtherInstances(request)) {
        const uint64_t remote = std::strtoull(reply.c_str(), nullptr, 10);
        if (remote == 0) continue;
        {
            // One handle per window of the other instance, however often it is looked up.
            System& sys = Sys();
            std::lock_guard lock(sys.mutex);
            for (auto& [handle, w] : sys.windows)
                if (w->kind == Kind::Remote && w->peer == peer && w->remoteHandle == remote)
                    return w->handle;
        }
        auto r = std::make_shared<Window>();
        r->kind = Kind::Remote;
        r->className = className ? className : L"";
        r->peer = peer;
        r->remoteHandle = remote;
        return InsertWindow(r);
    }
    return nullptr;
}

BOOL FlashWindow(HWND window, BOOL /*invert*/) {
    WindowPtr w = Find(window);
    if (!w) return FALSE;
    if (w->kind == Kind::Remote)
        return platform::AskInstance(w->peer, "flash " + std::to_string(w->remoteHandle)) == "1";
    if (w->kind != Kind::TopLevel || !OnUiThread()) return FALSE;
    w->flashCount++;
    CurrentHost()->Flash(*w);
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    WindowPtr w = Find(window);
    if (!w || !rect || w->kind == Kind::Remote) return FALSE;
    *rect = w->rect;
    // A control's rectangle is kept relative to its dialog, so the origin is converted and the
    // size added back on.
    if (w->kind != Kind::TopLevel) {
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        *rect = RECT{origin.x, origin.y, origin.x + w->rect.right - w->rect.left,
                     origin.y + w->rect.bottom - w->rect.top};
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    WindowPtr w = Find(window);
    if (!w || !rect || w->kind == Kind::Remote) return FALSE;
    *rect = ClientRectOf(*w);
    return TRUE;
}

namespace {

// The screen position of a window's client origin. A control at (20, 30) in a dialog at (100, 200)
// gives (120, 230). One parent step suffices, as children cannot have children.
bool ClientOrigin(HWND window, POINT* origin) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote) return false;
    *origin = POINT{w->rect.left, w->rect.top};
    if (w->kind != Kind::TopLevel) {
        WindowPtr parent = Find(w->parent);
        if (!parent) return false;
        origin->x += parent->rect.left;
        origin->y += parent->rect.top;
    }
    return true;
}

}  // namespace

BOOL ScreenToClient(HWND window, POINT* point) {
    POINT origin;
    if (!point || !ClientOrigin(window, &origin)) return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    POINT origin;
    if (!point || !ClientOrigin(window, &origin)) return FALSE;
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

// A null window stands for the screen, with origin (0, 0). The result packs the shift: dx = -5 and
// dy = 3 give 0x0003FFFB. 0 can mean failure as well as a shift of nothing.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT a{0, 0}, b{0, 0};
    if (from && !ClientOrigin(from, &a)) return 0;
    if (to && !ClientOrigin(to, &b)) return 0;
    const int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote || !OnUiThread()) return FALSE;
    // Only the topmost and not-topmost markers have an effect; any other insertAfter, HWND_TOP
    // included, leaves the order alone.
    if (w->kind == Kind::TopLevel && !(flags & SWP_NOZORDER) &&
        (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
        const bool topmost = insertAfter == HWND_TOPMOST;
        if (topmost != w->topmost) {
            w->topmost = topmost;
            CurrentHost()->TopmostChanged(*w);
        }
    }
    RECT rect = w->rect;
    // Moving keeps the size, and sizing below works from the new corner: (10,10,110,60) moved to
    // (30,40) is (30,40,130,90), and a size of 200 by 80 then makes it (30,40,230,120).
    if (!(flags & SWP_NOMOVE)) {
        rect.right = x + (rect.right - rect.left);
        rect.bottom = y + (rect.bottom - rect.top);
        rect.left = x;
        rect.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        rect.right = rect.left + std::max(cx, 0);
        rect.bottom = rect.top + std::max(cy, 0);
    }
    const RECT old = w->rect;
    const bool moved = old.left != rect.left || old.top != rect.top;
    const bool resized = (old.right - old.left) != (rect.right - rect.left) ||
                         (old.bottom - old.top) != (rect.bottom - rect.top);
    if (moved || resized) {
        if (w->kind == Kind::TopLevel) {
            w->rect = rect;
            // Replaces the pending area instead of adding to it, since the old one may reach
            // beyond a window that has become smaller.
            if (resized) w->invalid = ClientRectOf(*w);
            CurrentHost()->Placed(*w, resized);
            if (resized) AddInvalid(*w, ClientRectOf(*w));
        } else {
            // InvalidateRect reads w->rect, so it runs once before the change for the area left
            // behind and once after it for the new place.
            if (w->visible) InvalidateRect(window, nullptr, TRUE);
            w->rect = rect;
            if (w->visible) InvalidateRect(window, nullptr, TRUE);
        }
        // The messages go out after the new rectangle is stored, WM_MOVE before WM_SIZE, and only
        // for what really changed; setting the same place twice sends nothing.
        if (moved) CallProc(w, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(rect.left), static_cast<WORD>(rect.top)));
        if (resized)
            CallProc(w, WM_SIZE, 0,
                     MAKELPARAM(static_cast<WORD>(rect.right - rect.left),
                                static_cast<WORD>(rect.bottom - rect.top)));
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL /*repaint*/) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns whether the window was visible before, not whether the call worked. For a control any
// command except SW_HIDE just shows it; minimising and activation concern top-level windows only.
BOOL ShowWindow(HWND window, int command) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote || !OnUiThread()) return FALSE;
    const BOOL wasVisible = w->visible ? TRUE : FALSE;
    if (w->kind != Kind::TopLevel) {
        const bool visible = command != SW_HIDE;
        if (visible != w->visible) {
            if (!visible) InvalidateRect(window, nullptr, TRUE);
            w->visible = visible;
            if (visible) InvalidateRect(window, nullptr, TRUE);
            if (!visible) CancelInputStateFor(window);
        }
        return wasVisible;
    }
    const bool visible = command != SW_HIDE;
    const bool wasMinimized = w->minimized;
    switch (command) {
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            w->minimized = true;
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
            w->minimized = false;
            break;
        // Other commands keep the minimised state, so SW_SHOW on a minimised window leaves it
        // minimised; SW_RESTORE or SW_SHOWNORMAL brings it back.
        default:
            break;
    }
    if (visible != w->visible || wasMinimized != w->minimized) {
        // Sent while w->visible still has the old value, and not sent when only the minimised
        // state changes.
        if (visible != w->visible) CallProc(w, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
        w->visible = visible;
        if (!visible) CancelInputStateFor(window);
        CurrentHost()->Shown(*w);
        if (visible) AddInvalid(*w, ClientRectOf(*w));
    }
    // Runs even if nothing changed above, so SW_SHOW on a visible window still activates it.
    if (visible && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
        command != SW_SHOWMINNOACTIVE && !w->minimized) {
        SetActiveWindow(window);
        CurrentHost()->Activate(*w);
    }
    return wasVisible;
}

// A control counts as visible only if its dialog is visible too. A minimised window still counts.
BOOL IsWindowVisible(HWND window) {
    WindowPtr w = Find(window);
    if (!w || !w->visible) return FALSE;
    if (w->kind != Kind::TopLevel && w->kind != Kind::Remote) {
        WindowPtr parent = Find(w->parent);
        return parent && parent->visible ? TRUE : FALSE;
    }
    return TRUE;
}

BOOL IsIconic(HWND window) {
    WindowPtr w = Find(window);
    return w && w->kind == Kind::TopLevel && w->minimized ? TRUE : FALSE;
}

// The result tells whether the window was disabled before, so FALSE is normal for an enabled
// window. WM_ENABLE goes out only on a real change, after the flag is set and input state is
// dropped.
BOOL EnableWindow(HWND window, BOOL enable) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote) return FALSE;
    const BOOL wasDisabled = w->enabled ? FALSE : TRUE;
    if (w->enabled != (enable != FALSE)) {
        w->enabled = enable != FALSE;
        if (!w->enabled) CancelInputStateFor(window);
        CallProc(w, WM_ENABLE, enable, 0);
        if (w->kind != Kind::TopLevel && w->visible) InvalidateRect(window, nullptr, TRUE);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    WindowPtr w = Find(window);
    return w && w->enabled ? TRUE : FALSE;
}

BOOL SetWindowText(HWND window, const wchar_t* text) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote) return FALSE;
    std::wstring value = text ? text : L"";
    // An unchanged text stops here, so a dialog that sets the same status again and again causes
    // no repaint.
    if (WindowTextLocked(*w) == value) return TRUE;
    SetWindowTextLocked(*w, std::move(value));
    if (w->kind == Kind::TopLevel) {
        if (Host* host = CurrentHost()) host->TitleChanged(*w);
    } else if (w->visible) {
        InvalidateRect(window, nullptr, TRUE);
    }
    return TRUE;
}

std::wstring GetWindowText(HWND window) {
    WindowPtr w = Find(window);
    return w ? WindowTextLocked(*w) : std::wstring();
}

int GetWindowText(HWND window, wchar_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const std::wstring text = GetWindowText(window);
    const int n = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return n;
}

int GetWindowTextLength(HWND window) { return static_cast<int>(GetWindowText(window).size()); }

BOOL SetDlgItemText(HWND dialog, int id, const wchar_t* text) {
    // An unknown id gives a null handle, for which SetWindowText returns FALSE.
    return SetWindowText(GetDlgItem(dialog, id), text);
}

LONG_PTR GetWindowLongPtr(HWND window, int index) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    switch (index) {
        case GWL_STYLE:
            // The visible bit was stripped at creation and is merged in from the current state
            // here.
            return static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0) |
                                         (w->enabled ? 0 : WS_DISABLED) |
                                         (w->minimized ? WS_MINIMIZE : 0));
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(w->exStyle | (w->topmost ? WS_EX_TOPMOST : 0));
        case GWL_ID:
            return w->id;
        case GWLP_USERDATA:
            return w->userData;
        case DWLP_MSGRESULT:
            return w->isDialog ? w->dialogResult : 0;
        case DWLP_USER:
            return w->isDialog ? w->dialogUser : 0;
        default:
            return 0;
    }
}

// Returns the old value, so 0 may be a real old value or a refusal. Slots without a case, the two
// style slots among them, are not changed.
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
        case GWL_ID:
            old = w->id;
            w->id = static_cast<int>(value);
            break;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            break;
        case DWLP_MSGRESULT:
            if (!w->isDialog) return 0;
            old = w->dialogResult;
            w->dialogResult = value;
            break;
        case DWLP_USER:
            if (!w->isDialog) return 0;
            old = w->dialogUser;
            w->dialogUser = value;
            break;
        default:
            break;
    }
    return old;
}

// Focus is remembered per top-level window, and a null focus there means the window itself has it.
// The active window is not changed. Returns the former holder, or null on failure.
HWND SetFocus(HWND window) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote) return nullptr;
    Window* top = TopLevelOf(*w);
    if (!top) return nullptr;
    HWND old = top->focus ? top->focus : top->handle;
    HWND next = w->kind == Kind::TopLevel ? nullptr : window;
    if (top->focus != next) {
        HWND previous = top->focus;
        // Stored before the messages go out, so a handler that asks GetFocus sees the new holder.
        // WM_KILLFOCUS names the window gaining focus and WM_SETFOCUS the one that lost it, or 0.
        top->focus = next;
        if (previous) {
            CallProc(Find(previous), WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
            InvalidateRect(previous, nullptr, TRUE);
        }
        if (next) {
            CallProc(w, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
            InvalidateRect(next, nullptr, TRUE);
        }
    }
    return old;
}

// Answers for the active top-level window only; focus kept in another dialog is not reported until
// that one becomes active.
HWND GetFocus() {
    WindowPtr active = Find(ActiveWindow());
    if (!active) return nullptr;
    return active->focus ? active->focus : active->handle;
}

HWND GetActiveWindow() { return Find(ActiveWindow()) ? ActiveWindow() : nullptr; }

BOOL SetForegroundWindow(HWND window) {
    WindowPtr w = Find(window);
    if (!w || w->kind != Kind::TopLevel) return FALSE;
    SetActiveWindow(window);
    CurrentHost()->Activate(*w);
    return TRUE;
}

// Takes the window's own client coordinates; null means all of it. A control has no pending area
// of its own: its part is clipped, shifted and added to the dialog. A 50 by 20 control at (20, 30)
// marks (20,30,70,50). TRUE is returned even if nothing was left after clipping.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL /*erase*/) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote) return FALSE;
    RECT r = rect ? *rect : ClientRectOf(*w);
    if (w->kind != Kind::TopLevel) {
        RECT client = ClientRectOf(*w);
        if (!IntersectRect(&r, &r, &client)) return TRUE;
        OffsetRect(&r, w->rect.left, w->rect.top);
    }
    Window* top = TopLevelOf(*w);
    if (top) AddInvalid(*top, r);
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    if (!IsWindow(window)) return FALSE;
    // Only the headless host is driven here, until PaintPending reports nothing more; with GTK the
    // repaint comes through the normal loop.
    if (Host* host = CurrentHost(); host && host->Headless())
        while (host->PaintPending()) {
        }
    return TRUE;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC callback) {
    if (!OnUiThread()) return 0;
    System& sys = Sys();
    if (window && !IsWindow(window)) return 0;
    // Without a window the caller's id is ignored and a fresh one is assigned; the caller must
    // keep the result to stop the timer.
    if (!window) id = sys.nextTimerId++;
    const uint64_t due = NowMs() + std::max<UINT>(elapseMs, 1);
    for (auto& t : sys.timers) {
        // Setting an existing window and id again restarts that timer with the new interval and
        // callback; no second one is added.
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

// Both window and id must match, so a timer set without a window is stopped with a null window and
// the id SetTimer returned.
BOOL KillTimer(HWND window, UINT_PTR id) {
    auto& timers = Sys().timers;
    const auto before = timers.size();
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const WindowTimer& t) { return t.window == window && t.id == id; }),
                 timers.end());
    return timers.size() != before ? TRUE : FALSE;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
        case SM_CYSCREEN: {
            MONITORINFO info;
            if (!GetMonitorInfo(MonitorFromRect(nullptr, MONITOR_DEFAULTTOPRIMARY), &info)) return 0;
            return index == SM_CXSCREEN ? info.rcMonitor.right - info.rcMonitor.left
                                        : info.rcMonitor.bottom - info.rcMonitor.top;
        }
        case SM_CXVSCROLL:
        case SM_CYVSCROLL:
            return 15;
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXMOUSEHOVER:
        case SM_CYMOUSEHOVER:
            return 4;
        default:
            return 0;
    }
}

namespace {

// Asks the host anew each time, so changes to the monitors show up. Without a host the list is
// empty.
std::vector<MONITORINFO> MonitorList() {
    std::vector<MONITORINFO> list;
    if (EnsureHost()) CurrentHost()->Monitors(&list);
    return list;
}

// The squared gap between two rectangles, 0 when they touch or overlap. If a ends at x = 100 and b
// starts at 130 with overlapping heights, the result is 900. Squares are enough for comparing.
long Distance(const RECT& a, const RECT& b) {
    const long dx = std::max<long>({0, b.left - a.right, a.left - b.right});
    const long dy = std::max<long>({0, b.top - a.bottom, a.top - b.bottom});
    return dx * dx + dy * dy;
}

}  // namespace

// Picks the monitor with the largest overlap: 200 by 600 on the first and 600 by 600 on the second
// gives 120000 against 360000, so handle 2. The flags matter only if nothing overlaps; equal areas
// keep the earlier monitor.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    const auto list = MonitorList();
    if (list.empty()) return nullptr;
    // No rectangle means the first monitor, whatever the flags say; the first entry also serves as
    // the primary one.
    if (!rect) return reinterpret_cast<HMONITOR>(1);
    int best = -1;
    long bestArea = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        RECT overlap;
        if (IntersectRect(&overlap, rect, &list[i].rcMonitor)) {
            const long area = static_cast<long>(overlap.right - overlap.left) * (overlap.bottom - overlap.top);
            if (area > bestArea) {
                bestArea = area;
                best = static_cast<int>(i);
            }
        }
    }
    if (best < 0) {
        if (flags == MONITOR_DEFAULTTONULL) return nullptr;
        best = 0;
        if (flags == MONITOR_DEFAULTTONEAREST) {
            long bestDistance = Distance(*rect, list[0].rcMonitor);
            for (size_t i = 1; i < list.size(); ++i) {
                const long d = Distance(*rect, list[i].rcMonitor);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = static_cast<int>(i);
                }
            }
        }
    }
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(best + 1));
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    RECT rect;
    // A bad or remote window has no rectangle and is treated like a null one.
    if (!GetWindowRect(window, &rect)) return MonitorFromRect(nullptr, flags);
    return MonitorFromRect(&rect, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    const auto list = MonitorList();
    const auto index = reinterpret_cast<uintptr_t>(monitor);
    // The list may have shrunk since the handle was given out, so a handle past its end gives
    // FALSE.
    if (!info || index == 0 || index > list.size()) return FALSE;
    *info = list[index - 1];
    return TRUE;
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

// Left and top edges belong to the rectangle, right and bottom do not: in (0,0,10,10) the point
// (0,0) is inside and (10,5) is outside. Neighbouring rectangles therefore never both claim a
// point.
BOOL PtInRect(const RECT* rect, POINT point) {
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
                   point.y < rect->bottom
               ? TRUE
               : FALSE;
}

BOOL IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top ? TRUE : FALSE;
}

// The result is built in a local first, so out may be the same rectangle as a or b, as
// InvalidateRect uses it. Rectangles that merely touch do not intersect; out then becomes all
// zeros.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *out = RECT{};
        return FALSE;
    }
    *out = r;
    return TRUE;
}

// The smallest rectangle around both, which may cover area in neither. An empty one is ignored, so
// its coordinates do not stretch the result. out may be the same as a, as in AddInvalid.
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (IsRectEmpty(a)) {
        *out = *b;
    } else if (IsRectEmpty(b)) {
        *out = *a;
    } else {
        *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top),
                    std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
    }
    return IsRectEmpty(out) ? FALSE : TRUE;
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

}  // namespace platform::gui
