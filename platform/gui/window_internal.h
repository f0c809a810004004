// platform/gui/window_internal: the state the window core's files share: the window
// table, the queues and cross-thread sends, timers, classes and the chosen host.
// For window_class, window_tree, message_queue and window_pos only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/gui/window_system.h"

namespace platform::gui::internal {

struct PendingSend {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool started = false;
    bool done = false;
};

struct WindowTimer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    uint64_t due = 0;
    TIMERPROC callback = nullptr;
};

struct InternalTimer {
    uint64_t id = 0;
    uint64_t due = 0;
    TimerCallback callback;
};

struct ClassEntry {
    std::wstring name;
    Kind kind = Kind::TopLevel;
    WNDPROC proc = nullptr;
    bool dialog = false;
    HICON icon = nullptr;
};

struct System {
    std::mutex mutex;  // guards the table, the queues and window texts
    std::map<uintptr_t, WindowPtr> windows;
    uintptr_t nextHandle = 0x10;
    std::unique_ptr<Host> host;
    std::thread::id uiThread;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<PendingSend>> sends;
    std::condition_variable sendDone;
    bool quit = false;
    int quitCode = 0;
    // User-interface thread only.
    std::vector<WindowTimer> timers;
    UINT_PTR nextTimerId = 1;
    std::vector<InternalTimer> internalTimers;
    uint64_t nextInternalTimer = 1;
    std::map<std::wstring, ClassEntry> classes;
    HWND active = nullptr;
};

// The one state of the core, for the process's whole life.
System& Sys();

// Class names compare without regard to case.
std::wstring Lower(std::wstring_view text);
void RegisterBuiltinClasses(System& sys);

// Copies as much of text as fits into buffer (size > 0), terminated; gives the length copied.
int CopyText(const std::wstring& text, wchar_t* buffer, int size);

// The first window call chooses the host when none was chosen.
bool EnsureHost();
LRESULT CallProc(const WindowPtr& w, UINT message, WPARAM wParam, LPARAM lParam);

// Requests of a second instance of the program, answered on its listener's thread.
void AnswerInstanceRequests();
bool IsFlashRequest(const MSG& msg);
void HandleFlashRequest(HWND window);

}  // namespace platform::gui::internal
