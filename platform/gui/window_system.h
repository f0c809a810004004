// platform/gui/window_system: the framework's inside, shared by its files and hosts.
// Not for use outside platform/gui.
#pragma once

#include <cairo.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/skin_hook.h"
#include "platform/gui/types.h"

namespace platform::gui {
class CDialogImplBase;
}

namespace platform::gui::internal {

enum class Kind {
    TopLevel,  // a top-level window (dialogs and windows of registered classes)
    Button,
    Static,
    ScrollBar,
    Custom,    // hosted custom control (SimpleShape, AnimatePlayer, registered classes)
    Remote,    // a window of another instance, found by FindWindow
};

struct ScrollState {
    int min = 0;
    int max = 0;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    bool dragging = false;
    int grabOffset = 0;  // pointer's distance from the thumb's top while dragging
};

struct HostData;  // the host's per-window data

struct Window {
    HWND handle = nullptr;
    Kind kind = Kind::TopLevel;
    std::wstring className;
    WNDPROC proc = nullptr;
    bool isDialog = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    HWND parent = nullptr;  // child: the parent; top-level: the owner
    RECT rect;              // child: parent client coordinates; top-level: screen
    std::wstring text;
    bool visible = false;
    bool enabled = true;
    bool minimized = false;
    bool topmost = false;
    std::atomic<bool> destroying{false};  // read by the instance listener's thread
    std::atomic<bool> destroyed{false};
    LONG_PTR userData = 0;
    std::vector<HWND> children;

    // Dialogs.
    DLGPROC dialogProc = nullptr;
    LONG_PTR dialogResult = 0;  // DWLP_MSGRESULT
    LONG_PTR dialogUser = 0;    // DWLP_USER
    CDialogImplBase* object = nullptr;
    bool modal = false;
    bool ended = false;
    INT_PTR endResult = 0;

    // Top-level windows.
    RECT invalid;  // client area waiting for paint (empty: none)
    bool inPaint = false;
    cairo_t* paintCairo = nullptr;
    RECT paintRect;
    HICON iconSmall = nullptr;
    HICON iconBig = nullptr;
    HWND focus = nullptr;
    HostData* host = nullptr;
    int flashCount = 0;

    // Skin hooks.
    WindowSkin* windowSkin = nullptr;
    ControlSkin* controlSkin = nullptr;

    // Controls.
    ScrollState scroll;

    // Remote windows.
    std::string peer;
    uint64_t remoteHandle = 0;
};

using WindowPtr = std::shared_ptr<Window>;

// Lookup; null for a handle that is not (or no longer) a window.
WindowPtr Find(HWND handle);
Window* TopLevelOf(Window& window);
std::vector<WindowPtr> TopLevelWindows();
bool OnUiThread();

// Painting of a whole top-level window into `cr` (client coordinates) for `update`.
void PaintTopLevel(Window& top, cairo_t* cr, const RECT& update);
// Part of a top-level client area needs painting.
void AddInvalid(Window& top, const RECT& rect);
RECT ClientRectOf(const Window& window);

// Input from the host, in top-level client coordinates (screen for the drag).
struct PointerEvent {
    POINT client;
    POINT screen;
    WPARAM keys = 0;  // MK_ bits
};
void PointerMove(Window& top, const PointerEvent& event);
void PointerButton(Window& top, const PointerEvent& event, bool down);
void PointerLeave(Window& top);
void Wheel(Window& top, const PointerEvent& event, int delta);
void KeyDown(Window& top, WPARAM virtualKey);
void CloseRequest(Window& top);
// The host moved or resized a top-level window itself (the user dragged it).
void HostMoved(Window& top, const RECT& screenRect);
void HostMinimized(Window& top, bool minimized);

// Internal timers (hover, scroll repeat) and window timers, both run by the loop.
using TimerCallback = std::function<void()>;
uint64_t StartInternalTimer(uint32_t delayMs, TimerCallback callback);
void StopInternalTimer(uint64_t id);
void CancelInputStateFor(HWND window);

// Skin state for painting.
ControlSkin* ControlSkinFor(const Window& control);
void FillControlInfo(const Window& control, ControlInfo* info, std::wstring* className);
uint32_t ControlState(const Window& control);
ScrollBarParts ScrollParts(const Window& bar);
bool ControlHit(const Window& control, POINT local);
// The link id of a static whose markup says link=N; 0 for none.
int LinkIdOf(const std::wstring& text);

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// The host: the desktop (GTK) or offscreen surfaces.
class Host {
public:
    virtual ~Host() = default;
    virtual bool Headless() const = 0;
    virtual void Created(Window& top) = 0;
    virtual void Destroyed(Window& top) = 0;
    virtual void Shown(Window& top) = 0;  // visibility or minimised state changed
    virtual void Placed(Window& top, bool resized) = 0;
    virtual void Invalidated(Window& top, const RECT& rect) = 0;
    virtual void TitleChanged(Window& top) = 0;
    virtual void IconsChanged(Window& top) = 0;
    virtual void TopmostChanged(Window& top) = 0;
    virtual void Flash(Window& top) = 0;
    virtual void Activate(Window& top) = 0;
    virtual void ModalFor(Window& dialog, Window* owner) = 0;
    virtual void BeginMoveDrag(Window& top, POINT screen) = 0;
    // The pointer is over a link (a hand) or not.
    virtual void LinkCursor(Window& top, bool overLink) = 0;
    virtual bool Monitors(std::vector<MONITORINFO>* monitors) = 0;
    // Any thread: the loop should look at its queues.
    virtual void Wake() = 0;
    // User-interface thread: wait until woken, input arrived or timeoutMs passed (-1: no
    // limit); the GTK host handles desktop events here.
    virtual void Wait(int timeoutMs) = 0;
    // Headless: paint one window that needs it; false when none does.
    virtual bool PaintPending() = 0;
    // Headless: process injected input; false when none was waiting.
    virtual bool ProcessInput() = 0;
};

Host* CurrentHost();

// The loop without waiting: handles everything that is ready (sent, input, posted,
// timers due, headless painting); true when anything was done. The quit message stays.
bool RunUntilIdleInternal();
// Waits for work for at most limitMs (-1: until a timer or wake).
void WaitForWork(int limitMs);
bool QuitPending(int* code);
int PendingSends();
void SetActiveWindow(HWND window);
HWND ActiveWindow();
bool LookupClass(std::wstring_view name, Kind* kind, WNDPROC* proc, bool* dialog);
HWND InsertWindow(WindowPtr window);
std::unique_ptr<Host> MakeHeadlessHost();
std::unique_ptr<Host> MakeGtkHost();  // null without a display
// Test hooks of the GTK host: desktop events sent to a window through the X server.
bool GtkSimulateClick(HWND window, int x, int y);
bool GtkSimulateEscape(HWND window);

}  // namespace platform::gui::internal
