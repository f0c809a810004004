/*
 * Positions windows by computing a target point from rectangles and moving the window there
 * without resizing it. CentreWindow picks two rectangles, one to centre on and one to stay inside,
 * then shares the same arithmetic between child and top-level windows; the other two functions are
 * thin placements.
 */
#include "ui/centre_window.h"

#include "platform/gui/window.h"

namespace ui {

namespace gui = platform::gui;
using gui::TRUE;

bool CentreWindow(gui::HWND window) {
    gui::RECT rect;
    if (!gui::IsWindow(window) || !gui::GetWindowRect(window, &rect)) return false;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;

    gui::RECT centre, area;
    const bool child = (gui::GetWindowLongPtr(window, gui::GWL_STYLE) & gui::WS_CHILD) != 0;
    if (child) {
        // A child is positioned in its parent's client coordinates, so the client rectangle serves
        // as both centre and limit.
        const gui::HWND parent = gui::GetParent(window);
        if (!gui::GetClientRect(parent, &area)) return false;
        centre = area;
    } else {
        const gui::HWND owner = gui::GetWindow(window, gui::GW_OWNER);
        const bool overOwner = owner && gui::IsWindowVisible(owner) && !gui::IsIconic(owner);
        gui::MONITORINFO monitor;
        if (!gui::GetMonitorInfo(gui::MonitorFromWindow(overOwner ? owner : window, gui::MONITOR_DEFAULTTONEAREST),
                                 &monitor)) {
            return false;
        }
        area = monitor.rcWork;
        // Without a usable owner rectangle the work area is also the centre.
        if (!overOwner || !gui::GetWindowRect(owner, &centre)) centre = area;
    }

    // In a work area from 0 to 1920, a 660-pixel-wide window gets x = 960 - 330 = 630.
    int x = (centre.left + centre.right) / 2 - width / 2;
    int y = (centre.top + centre.bottom) / 2 - height / 2;
    if (x + width > area.right) x = area.right - width;
    if (y + height > area.bottom) y = area.bottom - height;
    // Left and top are corrected last, so a window larger than the area keeps its top-left corner
    // in view.
    if (x < area.left) x = area.left;
    if (y < area.top) y = area.top;
    return gui::SetWindowPos(window, nullptr, x, y, 0, 0,
                             gui::SWP_NOSIZE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE) != 0;
}

bool MoveControl(gui::HWND control, int x, int y) {
    return gui::SetWindowPos(control, nullptr, x, y, 0, 0, gui::SWP_NOSIZE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
}

bool PlaceControl(gui::HWND control, const gui::RECT& rect) {
    return gui::MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

}  // namespace ui
