// components/veneer/markup_text: reading the markup of the program's texts.
//
//   "[.]" style "[/.]" text      style: key=value pairs joined by ";"
//
// Keys: fsize (decimal size), bold ("true"), color and hovercolor ("rgb(r,g,b)" with
// components 0 to 255), link (decimal control id). Unknown keys and values that do not
// read are ignored, so the key keeps its default. A text that does not begin with "[.]"
// or has no "[/.]" is plain text in the default style, shown as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veneer {

struct Colour {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Colour&) const = default;
};

struct MarkupStyle {
    int size = 12;
    bool bold = false;
    Colour colour{0, 0, 0};
    std::optional<Colour> hoverColour;
    std::optional<int> link;
    bool operator==(const MarkupStyle&) const = default;
};

struct MarkupText {
    MarkupStyle style;
    std::wstring text;
    bool hasHeader = false;  // a style header was found
};

MarkupText ParseMarkup(std::wstring_view markup);

// "rgb(r,g,b)" exactly (no blanks, components 0 to 255), else nothing.
std::optional<Colour> ParseColour(std::wstring_view value);

}  // namespace veneer
