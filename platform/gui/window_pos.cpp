// Window positions: rectangles and coordinates, moving and sizing, showing and
// minimising, monitors and screen metrics, and the rectangle helpers.
#include <algorithm>

#include "platform/gui/window.h"
#include "platform/gui/window_internal.h"

namespace platform::gui {
namespace internal {

// Keeps the rectangles behind the window calls: a top-level window's rectangle is in screen
// coordinates, a child's is relative to its parent's client area. Windows have no frame here, so
// the client area starts at the rectangle's corner and has its full size. SetWindowPos and
// ShowWindow update the shared Window first, then tell the host and mark areas for painting; both
// refuse to run off the user-interface thread. Monitor calls ask the host for its list, and a
// monitor handle is a position in that list plus one.
RECT ClientRectOf(const Window& window) {
    return RECT{0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
}

}  // namespace internal

using namespace internal;

// Gives screen coordinates for both sorts of window. A child stored as {10,20,110,50} in a parent
// at (300,200) has its origin mapped to (310,220), so the result is {310,220,410,250}.
BOOL GetWindowRect(HWND window, RECT* rect) {
    WindowPtr w = Find(window);
    if (!w || !rect || w->kind == Kind::Remote) return FALSE;
    *rect = w->rect;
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

// Adding one parent is enough because CreateWindowEx accepts only a top-level window as a child's
// parent. For a top-level window the parent field holds its owner, whose position must not be
// added.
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

// A null window stands for the screen, whose origin is (0,0). Mapping from a window at (300,200)
// to one at (100,50) shifts by (200,150), so (5,5) becomes (205,155). The shift is returned packed
// in two 16-bit halves. When a window can't be resolved the points stay as they were and the
// result is 0, the same as for a zero shift.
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
    // Of the stacking order, just the topmost flag of top-level windows is handled; other
    // insertAfter values have no effect.
    if (w->kind == Kind::TopLevel && !(flags & SWP_NOZORDER) &&
        (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
        const bool topmost = insertAfter == HWND_TOPMOST;
        if (topmost != w->topmost) {
            w->topmost = topmost;
            CurrentHost()->TopmostChanged(*w);
        }
    }
    // The move keeps the old size and the size is then measured from the new corner, so either
    // flag can be left out alone. From {10,10,110,60}, moving to (50,40) gives {50,40,150,90}, and
    // sizing to 200 by 80 then gives {50,40,250,120}.
    RECT rect = w->rect;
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
            // Replaces whatever was waiting for paint under the old size with the whole new client
            // area before the host hears of the change.
            if (resized) w->invalid = ClientRectOf(*w);
            CurrentHost()->Placed(*w, resized);
            if (resized) AddInvalid(*w, ClientRectOf(*w));
        } else {
            // Invalidated once at the old place and once at the new, so the parent repaints the
            // uncovered area as well as the newly covered one.
            if (w->visible) InvalidateRect(window, nullptr, TRUE);
            w->rect = rect;
            if (w->visible) InvalidateRect(window, nullptr, TRUE);
        }
        // Both messages carry values from the local rectangle, so a WM_MOVE handler that moves the
        // window again does not alter the WM_SIZE that follows.
        if (moved) CallProc(w, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(rect.left), static_cast<WORD>(rect.top)));
        if (resized)
            CallProc(w, WM_SIZE, 0,
                     MAKELPARAM(static_cast<WORD>(rect.right - rect.left),
                                static_cast<WORD>(rect.bottom - rect.top)));
    }
    // Showing goes through the handle again, so if a handler above destroyed the window,
    // ShowWindow finds nothing and returns.
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    return TRUE;
}

// SWP_NOZORDER makes the null insertAfter irrelevant; position and size are both applied.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL /*repaint*/) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The result tells whether the window was visible before, not whether the call worked; FALSE also
// covers an unknown or remote window and the wrong thread.
BOOL ShowWindow(HWND window, int command) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote || !OnUiThread()) return FALSE;
    const BOOL wasVisible = w->visible ? TRUE : FALSE;
    if (w->kind != Kind::TopLevel) {
        const bool visible = command != SW_HIDE;
        if (visible != w->visible) {
            // The area is invalidated while the visible flag is set: before hiding, but after
            // showing.
            if (!visible) InvalidateRect(window, nullptr, TRUE);
            w->visible = visible;
            if (visible) InvalidateRect(window, nullptr, TRUE);
            if (!visible) CancelInputStateFor(window);
        }
        return wasVisible;
    }
    const bool visible = command != SW_HIDE;
    const bool wasMinimized = w->minimized;
    // Commands not listed keep the minimised state. SW_SHOW on a hidden, minimised window makes it
    // visible but still minimised, and the activation test below then skips it.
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
        default:
            break;
    }
    if (visible != w->visible || wasMinimized != w->minimized) {
        // Sent before the flag changes, so the procedure still sees the old visibility; the host
        // is told after both flags are final.
        if (visible != w->visible) CallProc(w, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
        w->visible = visible;
        if (!visible) CancelInputStateFor(window);
        CurrentHost()->Shown(*w);
        if (visible) AddInvalid(*w, ClientRectOf(*w));
    }
    // Outside the change test on purpose of effect: SW_SHOW on a window already visible still
    // activates it.
    if (visible && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
        command != SW_SHOWMINNOACTIVE && !w->minimized) {
        SetActiveWindow(window);
        CurrentHost()->Activate(*w);
    }
    return wasVisible;
}

BOOL IsIconic(HWND window) {
    WindowPtr w = Find(window);
    return w && w->kind == Kind::TopLevel && w->minimized ? TRUE : FALSE;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
        case SM_CYSCREEN: {
            // The null rectangle yields the first monitor of the list, which counts as the primary
            // one. Without a host or monitors the metric is 0.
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

// Asked anew on each call, so a monitor handle is meaningful just as long as the host's list keeps
// its order.
std::vector<MONITORINFO> MonitorList() {
    std::vector<MONITORINFO> list;
    if (EnsureHost()) CurrentHost()->Monitors(&list);
    return list;
}

// Squared gap between two rectangles; an axis on which they overlap or touch adds 0. Gaps of 30
// across and 40 down give 900 + 1600 = 2500. The square root is not needed for comparing.
long Distance(const RECT& a, const RECT& b) {
    const long dx = std::max<long>({0, b.left - a.right, a.left - b.right});
    const long dy = std::max<long>({0, b.top - a.bottom, a.top - b.bottom});
    return dx * dx + dy * dy;
}

}  // namespace

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    const auto list = MonitorList();
    if (list.empty()) return nullptr;
    if (!rect) return reinterpret_cast<HMONITOR>(1);
    int best = -1;
    long bestArea = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        RECT overlap;
        if (IntersectRect(&overlap, rect, &list[i].rcMonitor)) {
            const long area = static_cast<long>(overlap.right - overlap.left) * (overlap.bottom - overlap.top);
            // The largest overlap wins and a tie stays with the earlier monitor. A window 600 high
            // with 300 columns on the first monitor and 500 on the second compares 180000 with
            // 300000, giving handle 2.
            if (area > bestArea) {
                bestArea = area;
                best = static_cast<int>(i);
            }
        }
    }
    // Reached when nothing overlaps, which includes an empty rectangle. Unless null or the nearest
    // monitor was asked for, the first one is used.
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

// An unknown or remote window has no rectangle, so it gets the first monitor.
HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    RECT rect;
    if (!GetWindowRect(window, &rect)) return MonitorFromRect(nullptr, flags);
    return MonitorFromRect(&rect, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    const auto list = MonitorList();
    const auto index = reinterpret_cast<uintptr_t>(monitor);
    // Handles count from 1, so 0 is no monitor and the highest valid one equals the list's size.
    if (!info || index == 0 || index > list.size()) return FALSE;
    *info = list[index - 1];
    return TRUE;
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

// The right and bottom edges are outside: {0,0,10,10} contains (9,9) but not (10,10).
BOOL PtInRect(const RECT* rect, POINT point) {
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
                   point.y < rect->bottom
               ? TRUE
               : FALSE;
}

BOOL IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top ? TRUE : FALSE;
}

// Computed in a local first, so out may be the same rectangle as a or b. Rectangles that merely
// touch have no overlap and leave out zeroed.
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

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    // An empty operand is ignored; otherwise a zeroed rectangle would stretch the union to the
    // origin.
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
