// platform/gui/dc: the device context of the window framework, a Cairo context.
//
// BeginPaint in a WM_PAINT handler gives an HDC whose cairo_t draws on the window in
// client coordinates, clipped to the part that needs painting; the skin engine draws
// through the same handle (DeviceContext::Cairo). The class is plain so that a shared
// library built with the program can use it inline.
#pragma once

#include <cairo.h>

#include "platform/gui/types.h"

namespace platform::gui {

class DeviceContext {
public:
    DeviceContext(cairo_t* cr, HWND window, RECT clip) : cr_(cr), window_(window), clip_(clip) {}
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // Origin at the window's client (0, 0), clipped to ClipRect().
    cairo_t* Cairo() const { return cr_; }
    HWND Window() const { return window_; }
    // The area being painted, in the same coordinates.
    const RECT& ClipRect() const { return clip_; }

private:
    cairo_t* cr_;
    HWND window_;
    RECT clip_;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

// Only inside WM_PAINT of that window; outside it returns null.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// Draws an icon scaled to cx by cy (0 means the icon's own size).
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, void* brush,
                UINT flags);
// The icon's picture (ARGB32), owned by the icon; null for no icon.
cairo_surface_t* IconSurface(HICON icon);

}  // namespace platform::gui
