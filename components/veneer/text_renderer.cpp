/*
 * Draws and measures styled text with Pango on a cairo context. MakeLayout builds a wrapped,
 * ellipsized layout for the box and Place works out the rectangle it covers; DrawMarkupText and
 * MeasureMarkupText both run this pair, so they derive the rectangle the same way. The font family
 * is one process-wide setting read for each layout. It has to be set before PrepareTextFonts if
 * the background loading is to cover it.
 */
#include "components/veneer/text_renderer.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/text/text_helpers.h"

namespace veneer {
namespace {

// Pango layouts are GObjects and are released this way. A font description is not one, so FontPtr
// uses Pango's own free function.
struct GObjectUnref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;
using FontPtr = std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)>;

std::string& FontFamily() {
    static std::string family = "WenQuanYi Micro Hei";
    return family;
}


// Lays the text out for the box: the layout's own coordinates start at the box's corner.
LayoutPtr MakeLayout(cairo_t* cr, const TextBox& box, const MarkupText& text, TextAlign align) {
    LayoutPtr layout(pango_cairo_create_layout(cr));
    FontPtr font(pango_font_description_new(), pango_font_description_free);
    pango_font_description_set_family(font.get(), FontFamily().c_str());
    // An absolute size is given in device units times PANGO_SCALE and does not depend on the
    // screen resolution: size 12 becomes 12 * 1024 = 12288.
    pango_font_description_set_absolute_size(font.get(), text.style.size * PANGO_SCALE);
    pango_font_description_set_weight(font.get(), text.style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout.get(), font.get());
    const std::string utf8 = platform::WideToUtf8(text.text);
    pango_layout_set_text(layout.get(), utf8.c_str(), static_cast<int>(utf8.size()));
    pango_layout_set_alignment(layout.get(), align == TextAlign::Centre ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    if (box.Width() > 0) {
        pango_layout_set_width(layout.get(), box.Width() * PANGO_SCALE);
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        // As many lines as the box holds, at least one.
        PangoRectangle line{};
        // With ellipsizing on and no height set yet, Pango keeps one line per paragraph. These
        // extents serve to find the height of a line.
        pango_layout_get_pixel_extents(layout.get(), nullptr, &line);
        const int lineHeight = std::max(1, pango_layout_get_line_count(layout.get()) > 0
                                               ? line.height / pango_layout_get_line_count(layout.get())
                                               : line.height);
        const int lines = std::max(1, box.Height() / lineHeight);
        // Pango takes a negative height as a number of lines per paragraph. With lines of 18
        // pixels, a box 40 high gives 2, and one 10 high gives 0, which is raised to 1.
        pango_layout_set_height(layout.get(), -lines);
    }
    return layout;
}

// Where the layout sits inside the box.
TextBox Place(PangoLayout* layout, const TextBox& box, TextAlign align) {
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    TextBox placed{box.left + logical.x, box.top, box.left + logical.x + logical.width, box.top + logical.height};
    if (align == TextAlign::Centre) {
        // Pango has already centred the lines horizontally, which shows in logical.x; the vertical
        // part is done here. Text taller than the box gets a negative shift: heights 10 and 18
        // give -4, so it starts above the box.
        const int dy = (box.Height() - logical.height) / 2;
        placed.top += dy;
        placed.bottom += dy;
    }
    return placed;
}

cairo_t* MeasuringContext() {
    // One small surface for measuring outside painting; user-interface thread only.
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    return cr;
}

}  // namespace

void SetTextFontFamily(const std::string& family) {
    if (!family.empty()) FontFamily() = family;
}

void PrepareTextFonts() {
    static std::once_flag started;
    // The thread works on its own copy of the family name, not on the string SetTextFontFamily
    // changes. Later calls do nothing, even after the family has changed.
    std::call_once(started, [] {
        // Fontconfig is thread-safe; what it loads here is shared with the drawing thread.
        std::thread([family = FontFamily()] {
            if (!FcInit()) return;
            FcPattern* pattern = FcPatternCreate();
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
            // Fontconfig requires both substitutions before a pattern is sorted or matched.
            FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            // The sorted set is discarded at once; the sort is run for the font data it makes
            // Fontconfig load.
            if (FcFontSet* fonts = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) FcFontSetDestroy(fonts);
            FcPatternDestroy(pattern);
        }).detach();
    });
}

TextBox DrawMarkupText(cairo_t* cr, const TextBox& box, const MarkupText& text, bool hovered, TextAlign align) {
    if (!cr || text.text.empty() || box.Width() <= 0) return {};
    LayoutPtr layout = MakeLayout(cr, box, text, align);
    const TextBox placed = Place(layout.get(), box, align);

    int firstLine = placed.bottom - placed.top;
    if (PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0)) {
        PangoRectangle logical{};
        pango_layout_line_get_pixel_extents(line, nullptr, &logical);
        firstLine = logical.height;
    }
    cairo_save(cr);
    // The clip grows vertically when the box is lower than one line, so the first line is not cut.
    // A box from 0 to 10 with one centred line of 18 pixels is clipped from -4 to 14. The sides
    // stay those of the box.
    const int top = std::min(box.top, placed.top);
    const int bottom = std::max(box.bottom, placed.top + firstLine);
    cairo_rectangle(cr, box.left, top, box.Width(), bottom - top);
    cairo_clip(cr);
    const Colour colour = hovered && text.style.hoverColour ? *text.style.hoverColour : text.style.colour;
    cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
    // Drawing starts at box.left because the layout carries its own horizontal offset; placed.left
    // already includes that offset and would apply it twice.
    cairo_move_to(cr, box.left, placed.top);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
    return placed;
}

TextBox MeasureMarkupText(const TextBox& box, const MarkupText& text, TextAlign align) {
    if (text.text.empty() || box.Width() <= 0) return {};
    LayoutPtr layout = MakeLayout(MeasuringContext(), box, text, align);
    return Place(layout.get(), box, align);
}

}  // namespace veneer
