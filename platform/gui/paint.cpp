// Painting: what needs painting, the order of a window's paint, the device context, the
// plain default look of controls without a skin, and icons.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gui/dc.h"
#include "platform/gui/window.h"
#include "platform/gui/window_system.h"

namespace platform::gui {

// Paints a top-level window and its child controls through cairo, and loads, scales and draws
// icons. Invalidation gathers one dirty rectangle per top-level window and tells the host;
// painting clears that rectangle, then draws background, WM_PAINT output and children, with a
// plain look where no skin draws. BeginPaint works only while WM_PAINT is being sent, because it
// borrows the cairo context and rectangle kept on the window for that time. An icon is a heap
// object owning one surface, made by LoadImage and released by DestroyIcon.
struct HICON__ {
    cairo_surface_t* surface = nullptr;
};

namespace internal {
namespace {

void SetRgb(cairo_t* cr, int r, int g, int b) { cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0); }

void FillRect(cairo_t* cr, const RECT& r) {
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr);
}

void FrameRect(cairo_t* cr, const RECT& r) {
    cairo_set_line_width(cr, 1.0);
    // The half-pixel offset centres the 1-wide stroke on pixels, keeping it sharp and inside the
    // rectangle. For 0, 0, 100, 20 the path is 99 by 19, starting at 0.5, 0.5.
    cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
    cairo_stroke(cr);
}

// The caption without a skin: the plain text after a markup header.
std::string PlainText(const std::wstring& text) {
    std::wstring plain = text;
    if (plain.rfind(L"[.]", 0) == 0) {
        const size_t end = plain.find(L"[/.]");
        // Skips the four characters of the closing mark, so "[.]x[/.]OK" gives "OK". Without a
        // closing mark the whole text is kept.
        if (end != std::wstring::npos) plain = plain.substr(end + 4);
    }
    return ToUtf8(plain);
}

void DrawText(cairo_t* cr, const std::string& text, const RECT& r, bool centre) {
    if (text.empty()) return;
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    const double height = r.bottom - r.top;
    double x = r.left + 2;
    if (centre) x = r.left + ((r.right - r.left) - extents.x_advance) / 2.0;
    // Cairo places text by its baseline, so the line is centred first and the ascent added. Height
    // 30, ascent 11 and descent 3 give 8 + 11, a baseline 19 below the top.
    const double y = r.top + (height - (font.ascent + font.descent)) / 2.0 + font.ascent;
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

void DefaultPaint(const Window& control, cairo_t* cr, const ControlInfo& info) {
    const RECT& r = info.bounds;
    const bool hot = info.state & ControlHot;
    const bool pressed = info.state & ControlPressed;
    const bool disabled = info.state & ControlDisabled;
    switch (control.kind) {
        case Kind::Button:
            // Pressed is tested before hot, since a held button can carry both bits.
            if (pressed)
                SetRgb(cr, 204, 228, 247);
            else if (hot)
                SetRgb(cr, 229, 241, 251);
            else
                SetRgb(cr, 225, 225, 225);
            FillRect(cr, r);
            if (hot || pressed || (info.state & ControlFocused))
                SetRgb(cr, 0, 120, 215);
            else
                SetRgb(cr, 173, 173, 173);
            FrameRect(cr, r);
            disabled ? SetRgb(cr, 160, 160, 160) : SetRgb(cr, 0, 0, 0);
            DrawText(cr, PlainText(std::wstring(info.text)), r, true);
            break;
        case Kind::Static: {
            const bool link = LinkIdOf(std::wstring(info.text)) != 0 || (info.style & SS_NOTIFY);
            if (link)
                hot ? SetRgb(cr, 93, 188, 255) : SetRgb(cr, 34, 148, 229);
            else
                SetRgb(cr, 51, 51, 51);
            DrawText(cr, PlainText(std::wstring(info.text)), r, false);
            break;
        }
        case Kind::ScrollBar: {
            const ScrollBarParts& p = info.scroll;
            SetRgb(cr, 240, 240, 240);
            FillRect(cr, r);
            SetRgb(cr, 205, 205, 205);
            FillRect(cr, p.upArrow);
            FillRect(cr, p.downArrow);
            p.dragging ? SetRgb(cr, 96, 96, 96) : SetRgb(cr, 166, 166, 166);
            RECT thumb = p.thumb;
            thumb.left += 2;
            thumb.right -= 2;
            FillRect(cr, thumb);
            // Arrow heads.
            SetRgb(cr, 96, 96, 96);
            // Half the width serves as the centre only because bounds start at 0.
            const double cx = (r.right - r.left) / 2.0;
            const double upMid = (p.upArrow.top + p.upArrow.bottom) / 2.0;
            const double downMid = (p.downArrow.top + p.downArrow.bottom) / 2.0;
            // Both arrow heads go into one path and are filled together. With an up button from 0
            // to 16, the base lies at y 10 and the tip at y 6.
            cairo_move_to(cr, cx - 4, upMid + 2);
            cairo_line_to(cr, cx + 4, upMid + 2);
            cairo_line_to(cr, cx, upMid - 2);
            cairo_close_path(cr);
            cairo_move_to(cr, cx - 4, downMid - 2);
            cairo_line_to(cr, cx + 4, downMid - 2);
            cairo_line_to(cr, cx, downMid + 2);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        }
        default:
            // Hosted custom controls draw nothing without their skin.
            break;
    }
}

}  // namespace

// The views in info borrow from *className and control.text, so both strings must stay alive and
// unchanged while info is in use.
void FillControlInfo(const Window& control, ControlInfo* info, std::wstring* className) {
    *className = control.className;
    info->window = control.handle;
    info->parent = control.parent;
    info->id = control.id;
    info->className = *className;
    info->text = control.text;
    info->style = control.style | (control.visible ? WS_VISIBLE : 0);
    info->bounds = ClientRectOf(control);
    info->state = ControlState(control);
    if (control.kind == Kind::ScrollBar) info->scroll = ScrollParts(control);
}

// Takes client coordinates of the top-level window. A part outside the client area is cut off, and
// nothing is recorded or reported if nothing remains.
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

void PaintTopLevel(Window& top, cairo_t* cr, const RECT& update) {
    if (top.inPaint || top.destroyed) return;
    // Holds on to the window across the callbacks below, since top.destroyed is still read after
    // WM_PAINT returns.
    WindowPtr keep = Find(top.handle);
    if (!keep) return;
    const HWND handle = top.handle;
    // Cleared before any drawing, so an invalidation made by a skin or by WM_PAINT is kept for the
    // next paint.
    top.invalid = RECT{};
    cairo_save(cr);
    cairo_rectangle(cr, update.left, update.top, update.right - update.left, update.bottom - update.top);
    cairo_clip(cr);
    {
        DeviceContext dc(cr, handle, update);
        // Keeps clip or transform changes made by the skin out of the plain fill and the later
        // stages.
        cairo_save(cr);
        const bool skinned = top.windowSkin && top.windowSkin->PaintBackground(handle, &dc, update);
        cairo_restore(cr);
        if (!skinned) {
            SetRgb(cr, 240, 240, 240);
            FillRect(cr, update);
        }
    }
    // These three fields are what BeginPaint checks and reads. They are set just around the
    // message, so BeginPaint returns null at other times.
    top.inPaint = true;
    top.paintCairo = cr;
    top.paintRect = update;
    SendMessage(handle, WM_PAINT, 0, 0);
    top.inPaint = false;
    top.paintCairo = nullptr;
    if (!top.destroyed) {
        // Walks a copy, because a skin's Paint may create or destroy children; a handle that has
        // gone since then fails Find and is skipped.
        for (HWND child : std::vector<HWND>(top.children)) {
            WindowPtr c = Find(child);
            if (!c || !c->visible) continue;
            RECT area;
            if (!IntersectRect(&area, &c->rect, &update)) continue;
            // Moves the overlap into the child's own coordinates, matching the translate below. A
            // child at 10, 20 with overlap 10, 20, 50, 30 gets 0, 0, 40, 10.
            OffsetRect(&area, -c->rect.left, -c->rect.top);
            cairo_save(cr);
            cairo_translate(cr, c->rect.left, c->rect.top);
            cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
            cairo_clip(cr);
            ControlInfo info;
            // Declared outside the call because info.className points into it while the skin
            // paints.
            std::wstring cls;
            FillControlInfo(*c, &info, &cls);
            DeviceContext dc(cr, child, area);
            ControlSkin* skin = ControlSkinFor(*c);
            if (!skin || !skin->Paint(&dc, info)) DefaultPaint(*c, cr, info);
            cairo_restore(cr);
        }
    }
    cairo_restore(cr);
}

}  // namespace internal

using namespace internal;

// Succeeds only inside the WM_PAINT sent by PaintTopLevel. The cairo_save here is undone by
// EndPaint, so each successful call needs exactly one EndPaint before the handler returns.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    WindowPtr w = Find(window);
    if (!w || !paint || !w->inPaint || !w->paintCairo) return nullptr;
    cairo_save(w->paintCairo);
    paint->hdc = new DeviceContext(w->paintCairo, window, w->paintRect);
    // The background has already been drawn before WM_PAINT is sent, so the handler has nothing to
    // erase.
    paint->fErase = FALSE;
    paint->rcPaint = w->paintRect;
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint || !paint->hdc) return FALSE;
    // Restored first, because the cairo context is reached through the object deleted next.
    cairo_restore(paint->hdc->Cairo());
    delete paint->hdc;
    (void)window;
    return TRUE;
}

// A null rect means the whole client area. Returns TRUE even when the rectangle misses the
// control, as there is then nothing to repaint.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL /*erase*/) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote) return FALSE;
    RECT r = rect ? *rect : ClientRectOf(*w);
    if (w->kind != Kind::TopLevel) {
        RECT client = ClientRectOf(*w);
        if (!IntersectRect(&r, &r, &client)) return TRUE;
        // Dirty areas are kept on the top-level window, so a child's rectangle is shifted: 0, 0,
        // 20, 10 in a control at 40, 60 becomes 40, 60, 60, 70.
        OffsetRect(&r, w->rect.left, w->rect.top);
    }
    Window* top = TopLevelOf(*w);
    if (top) AddInvalid(*top, r);
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    if (!IsWindow(window)) return FALSE;
    // Only a headless host is drained here, by calling PaintPending until it returns false; with
    // another host the call paints nothing itself.
    if (Host* host = CurrentHost(); host && host->Headless())
        while (host->PaintPending()) {
        }
    return TRUE;
}

// The surface stays owned by the icon and must not be used after DestroyIcon.
cairo_surface_t* IconSurface(HICON icon) { return icon ? icon->surface : nullptr; }

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT /*step*/, void* /*brush*/,
                UINT /*flags*/) {
    if (!dc || !icon || !icon->surface) return FALSE;
    cairo_t* cr = dc->Cairo();
    const int w = cairo_image_surface_get_width(icon->surface);
    const int h = cairo_image_surface_get_height(icon->surface);
    // Width and height are divisors in the scale below. A cx or cy of zero or less selects the
    // picture's own size.
    if (w <= 0 || h <= 0) return FALSE;
    if (cx <= 0) cx = w;
    if (cy <= 0) cy = h;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // Maps picture pixels to the wanted size: a 32-pixel picture drawn at cx 16 is scaled by 0.5.
    cairo_scale(cr, static_cast<double>(cx) / w, static_cast<double>(cy) / h);
    cairo_set_source_surface(cr, icon->surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return TRUE;
}

namespace {

struct PngReader {
    std::span<const uint8_t> data;
    size_t at = 0;
};

// Cairo calls this repeatedly while decoding, and reader->at carries the position between calls. A
// request must be met in full: with 100 bytes and at 96, asking for 8 fails.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    if (reader->data.size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->data.data() + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Accepts only numeric ids packed into the name pointer, and expects the ICON data to be a PNG
// stream. The caller releases the result with DestroyIcon.
HICON LoadImage(HINSTANCE instance, const wchar_t* name, UINT type, int cx, int cy, UINT /*flags*/) {
    if (!instance || type != IMAGE_ICON || !IS_INTRESOURCE(name)) return nullptr;
    const int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
    std::span<const uint8_t> data = instance->FindResource(L"ICON", id);
    if (data.empty()) return nullptr;
    PngReader reader{data, 0};
    cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(&ReadPng, &reader);
    // Cairo reports a failed decode through an error surface, not a null pointer, so the status is
    // tested and the surface still released.
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(picture);
        return nullptr;
    }
    const int w = cairo_image_surface_get_width(picture);
    const int h = cairo_image_surface_get_height(picture);
    if (cx <= 0) cx = w;
    if (cy <= 0) cy = h;
    cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
    cairo_t* cr = cairo_create(scaled);
    cairo_scale(cr, static_cast<double>(cx) / w, static_cast<double>(cy) / h);
    cairo_set_source_surface(cr, picture, 0, 0);
    // The filter belongs to the source pattern, so it must be set after cairo_set_source_surface,
    // which installs a new one.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(picture);
    // The icon takes over the only remaining reference to the scaled surface; the decoded picture
    // is already released.
    return new HICON__{scaled};
}

BOOL DestroyIcon(HICON icon) {
    if (!icon) return FALSE;
    cairo_surface_destroy(icon->surface);
    delete icon;
    return TRUE;
}

}  // namespace platform::gui
