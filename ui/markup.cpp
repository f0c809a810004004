/*
 * Assembles styled text strings from a size, a colour and a text, swaps the colour inside finished
 * ones, and passes them to the skin engine for drawing. Drawing first checks that there is an
 * engine and that the rectangle meets the area being painted. Centred drawing runs the engine
 * twice: once onto a cairo recording surface to learn where the ink falls, then onto the real
 * device context, shifted to suit. No state is kept between calls.
 */
#include "ui/markup.h"

#include <cmath>
#include <memory>

#include "engine/probe_model.h"
#include "platform/gui/dc.h"
#include "platform/text/text_helpers.h"
#include "ui/skin_engine.h"
#include "ui/text_catalogue.h"

namespace ui {

std::wstring ComposeMarkup(int size, bool bold, std::wstring_view colour, std::wstring_view text) {
    std::wstring out = L"[.]fsize=" + std::to_wstring(size);
    if (bold) out += L";bold=true";
    out += L";color=";
    out += colour;
    out += L"[/.]";
    out += text;
    return out;
}

std::wstring ComposeLinkMarkup(int size, std::wstring_view colour, std::wstring_view text) {
    std::wstring out = L"[.]fsize=" + std::to_wstring(size) + L";color=";
    out += colour;
    out += L";hovercolor=";
    out += texts::ColourLinkHover;
    // The %d is left for a printf-style formatter, which would also read a percent sign in `text`
    // as a conversion.
    out += L";link=%d[/.]";
    out += text;
    return out;
}

void DrawMarkup(platform::gui::HDC dc, int left, int top, int right, int bottom, const std::wstring& markup) {
    SkinEngine* engine = GetSkinEngine();
    if (!engine || !dc || !TouchesPaintedArea(dc, left, top, right, bottom)) return;
    engine->DrawMarkupText(dc, left, top, right, bottom, markup.c_str());
}

void DrawMarkup(platform::gui::HDC dc, const platform::gui::RECT& rect, const std::wstring& markup) {
    DrawMarkup(dc, rect.left, rect.top, rect.right, rect.bottom, markup);
}

namespace {

// These deleters let unique_ptr release the cairo objects on each return path of InkColumns.
struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// The left and right edge of the ink the engine puts down for the markup in the
// rectangle; false when it draws nothing.
bool InkColumns(SkinEngine* engine, const platform::gui::RECT& rect, const std::wstring& markup, double* left,
                double* right) {
    // Null extents make the recording surface unbounded, so the surface itself cuts off no ink
    // before it is measured.
    const std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(
        cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
    const std::unique_ptr<cairo_t, ContextRelease> cr(cairo_create(surface.get()));
    platform::gui::DeviceContext scratch(cr.get(), nullptr, rect);
    if (!engine->DrawMarkupText(&scratch, rect.left, rect.top, rect.right, rect.bottom, markup.c_str())) return false;
    double x = 0, y = 0, width = 0, height = 0;
    cairo_recording_surface_ink_extents(surface.get(), &x, &y, &width, &height);
    // Blank text leaves no ink; the two outputs are then unset and must not be read.
    if (width <= 0) return false;
    *left = x;
    *right = x + width;
    return true;
}

}  // namespace

void DrawMarkupCentred(platform::gui::HDC dc, const platform::gui::RECT& rect, const std::wstring& markup) {
    SkinEngine* engine = GetSkinEngine();
    if (!engine || !dc || !TouchesPaintedArea(dc, rect.left, rect.top, rect.right, rect.bottom)) return;
    double inkLeft = 0, inkRight = 0;
    if (!InkColumns(engine, rect, markup, &inkLeft, &inkRight)) return;
    const double middle = (rect.left + rect.right) / 2.0;
    // For a rectangle from 100 to 200 with ink from 100 to 140, the middles are 150 and 120, so
    // the shift is 30. Both edges move by it, which keeps the layout width the same as in the
    // measuring pass.
    const int shift = static_cast<int>(std::lround(middle - (inkLeft + inkRight) / 2.0));
    engine->DrawMarkupText(dc, rect.left + shift, rect.top, rect.right + shift, rect.bottom, markup.c_str());
}

platform::gui::RECT MovedDown(const platform::gui::RECT& rect, int dy) {
    return {rect.left, rect.top + dy, rect.right, rect.bottom + dy};
}

void ReplaceMarkupColor(std::wstring& text, std::wstring_view colour) {
    const size_t open = text.find(L"rgb(");
    if (open == std::wstring::npos) return;
    // Searching from `open` keeps an earlier ")" from being taken as the end.
    const size_t close = text.find(L')', open);
    if (close == std::wstring::npos) return;
    text.replace(open, close - open + 1, colour);
}

void ReplaceMarkupColor(std::vector<std::wstring>& texts, std::wstring_view colour) {
    for (std::wstring& text : texts) ReplaceMarkupColor(text, colour);
}

std::wstring FormatSeconds(float milliseconds) {
    if (engine::IsFailureTime(milliseconds)) return engine::NoteTimedOut;
    // A value that is no number shows the floor, as the probing list's notes do.
    const float shown = milliseconds >= engine::DisplayFloorMs ? milliseconds : engine::DisplayFloorMs;
    return platform::FormatWide(L"%.2f", shown / 1000.0);
}

}  // namespace ui
