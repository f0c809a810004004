// components/veneer/text_renderer: drawing markup texts with Pango on Cairo.
//
// The size of a text is its pixel size: a size 12 line is 15 pixels tall, which is what
// the dialogs' rectangles hold. Texts are laid out from the top-left corner of their
// rectangle, wrapped at words where the rectangle holds more than one line, and end in
// an ellipsis where they do not fit. Drawing is clipped to the rectangle, except that the
// first line is always shown whole. Chinese and Latin text share one CJK face.
#pragma once

#include <cairo.h>

#include <string>

#include "components/veneer/markup_text.h"

namespace veneer {

struct TextBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

enum class TextAlign { TopLeft, Centre };

// The font family the engine draws with ("WenQuanYi Micro Hei" unless the skin names
// another); fontconfig supplies a fallback for characters the face lacks.
void SetTextFontFamily(const std::string& family);

// Loads the font configuration and matches the family's face on a helper thread, once,
// so that the first text drawn does not wait for them (the program's start-up draws its
// first page while the window toolkit is still starting).
void PrepareTextFonts();

// Draws the text into the box; `hovered` uses the hover colour when the text has one.
// Returns the box of the drawn text (empty when nothing was drawn), for hit-testing.
TextBox DrawMarkupText(cairo_t* cr, const TextBox& box, const MarkupText& text, bool hovered,
                       TextAlign align = TextAlign::TopLeft);

// The box the text would take when drawn into `box`.
TextBox MeasureMarkupText(const TextBox& box, const MarkupText& text, TextAlign align = TextAlign::TopLeft);

}  // namespace veneer
