// ui/centre_window: placing a dialog in the middle of what it belongs to, and placing a
// dialog's controls at their pixel positions.
#pragma once

#include "platform/gui/types.h"

namespace ui {

// A child window is centred in its parent's client area (and kept inside it); another
// window over its owner when the owner is visible and not minimised, else over the work
// area of the monitor nearest to it, and then pushed back inside that work area (right
// and bottom edges first, then left and top). The window is moved without resizing,
// activating or changing its Z order.
bool CentreWindow(platform::gui::HWND window);

// A control moved to (x, y) of its dialog without resizing, activating or changing its
// Z order; or given the whole rectangle.
bool MoveControl(platform::gui::HWND control, int x, int y);
bool PlaceControl(platform::gui::HWND control, const platform::gui::RECT& rect);

}  // namespace ui
