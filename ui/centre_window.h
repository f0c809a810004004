// ui/centre_window: placing a dialog in the middle of what it belongs to.
#pragma once

#include "platform/gui/types.h"

namespace ui {

// A child window is centred in its parent's client area (and kept inside it); another
// window over its owner when the owner is visible and not minimised, else over the work
// area of the monitor nearest to it, and then pushed back inside that work area (right
// and bottom edges first, then left and top). The window is moved without resizing,
// activating or changing its Z order.
bool CentreWindow(platform::gui::HWND window);

}  // namespace ui
