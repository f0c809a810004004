// platform/gui/window: windows, messages and the message queue of the window framework.
//
// The calls the program's dialogs make on windows, with the meanings they had on the
// original platform: top-level windows (dialogs) hold child controls addressed by id;
// every window has a class, a rectangle, a visibility, a window text; messages go to a
// window procedure directly (SendMessage) or through the queue (PostMessage).
//
// Threads: all windows belong to the user-interface thread, the thread that chose the
// host (UseHeadlessHost / UseGtkHost / the first window created). From any other thread
//   - SendMessage queues the message, wakes the user-interface thread and blocks until
//     the handler has returned, then gives its result; a window that does not exist, or
//     is destroyed before its turn comes, gives 0 at once;
//   - PostMessage and PostQuitMessage queue and return;
// every other call here is for the user-interface thread only (FindWindow, IsWindow,
// GetWindowText and GetClassName excepted, which any thread may ask).
//
// Host: GTK (a real desktop window per top-level window) when a display is available,
// else Headless (offscreen surfaces, see platform/gui/headless.h). Chosen once.
#pragma once

#include <string>

#include "platform/gui/types.h"

namespace platform::gui {

// Choosing the host; each returns false when a host is already chosen (and differs) or
// GTK cannot open a display. Without a call the first window chooses automatically.
bool UseHeadlessHost();
bool UseGtkHost();
bool ChooseHostAutomatically();
bool IsHeadlessHost();

// The program's module (resources, classes, the skin engine's access to the framework).
HINSTANCE GetModuleHandle(const wchar_t* name);

DWORD GetCurrentThreadId();

// Classes. Built in: "#32770" (dialogs), "Button", "Static", "ScrollBar", and the
// skin engine's custom controls "SimpleShape" and "AnimatePlayer". Names compare
// without regard to case.
BOOL GetClassInfoEx(HINSTANCE instance, const wchar_t* className, WNDCLASSEX* info);
ATOM RegisterClassEx(const WNDCLASSEX* info);
int GetClassName(HWND window, wchar_t* buffer, int size);
std::wstring GetClassName(HWND window);

// Creation and destruction. A child (WS_CHILD) takes `menu` as its id; children of
// children are not supported. Top-level windows have no frame: the window rectangle is
// the client rectangle placed on the screen.
HWND CreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                    int x, int y, int width, int height, HWND parent, UINT_PTR menu,
                    HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// Messages.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Next message of the user-interface thread's queue; sent messages, input, painting and
// timers are handled while it waits. Returns 0 for WM_QUIT (msg->wParam the exit code),
// -1 when called on another thread, else non-zero.
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Relations and lookup.
HWND GetParent(HWND window);
HWND GetWindow(HWND window, UINT relation);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
// Top-level window by class and title (either may be null for "any"). Looks in this
// process and then in another running instance of the program (see platform/process/instance):
// the answer for a window of another instance is a handle on which only FlashWindow
// and IsWindow act.
HWND FindWindow(const wchar_t* className, const wchar_t* windowName);

// Geometry. Child rectangles are in the parent's client coordinates.
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL ClientToScreen(HWND window, POINT* point);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

// State.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL SetWindowText(HWND window, const wchar_t* text);
int GetWindowText(HWND window, wchar_t* buffer, int size);
int GetWindowTextLength(HWND window);
std::wstring GetWindowText(HWND window);
BOOL SetDlgItemText(HWND dialog, int id, const wchar_t* text);
LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
HWND SetFocus(HWND window);
HWND GetFocus();
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND window);
// Sets the urgency hint of a top-level window once (the caption flashes until the user
// looks at it). Works on a window of another instance too.
BOOL FlashWindow(HWND window, BOOL invert);

// Painting.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);

// Timers: WM_TIMER to the window's procedure, or the callback when one is given.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC callback);
BOOL KillTimer(HWND window, UINT_PTR id);

// Mouse tracking: one WM_MOUSEHOVER after the pointer has rested for the hover time
// inside the hover rectangle, per call; WM_MOUSELEAVE when it leaves the window.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);

// Scroll bars (SB_CTL on a ScrollBar control).
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL SetScrollRange(HWND window, int bar, int min, int max, BOOL redraw);

// Screen, monitors, metrics.
int GetSystemMetrics(int index);
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);

// Icons from the module's resources (PNG data under the type "ICON"), scaled to the size.
HICON LoadImage(HINSTANCE instance, const wchar_t* name, UINT type, int cx, int cy, UINT flags);
BOOL DestroyIcon(HICON icon);

// Dialogs from templates (platform/gui/dialog_template.h). The modeless one returns the
// window (hidden unless the template says WS_VISIBLE) after WM_INITDIALOG; the modal one
// disables the owner, shows the dialog, runs a nested loop until EndDialog and returns
// its result (-1 when the dialog could not be made).
HWND CreateDialogParam(HINSTANCE instance, const wchar_t* templateName, HWND parent,
                       DLGPROC proc, LPARAM initParam);
INT_PTR DialogBoxParam(HINSTANCE instance, const wchar_t* templateName, HWND parent,
                       DLGPROC proc, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Rectangle helpers.
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL OffsetRect(RECT* rect, int dx, int dy);
BOOL IsRectEmpty(const RECT* rect);

}  // namespace platform::gui
