// ui/markup: building, recolouring, drawing and formatting the program's markup texts.
//
// A markup text is "[.]" style "[/.]" text; the style lists fsize, bold, color,
// hovercolor and link in that order, each only when used (ui/text_catalogue.h holds the
// fixed texts). The skin engine draws them; without it nothing is drawn.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/types.h"

namespace ui {

// "[.]fsize=<size>[;bold=true];color=<colour>[/.]<text>".
std::wstring ComposeMarkup(int size, bool bold, std::wstring_view colour, std::wstring_view text);
// A link: the colour, the hover colour rgb(93,188,255) and "link=%d", to be filled with
// the link control's id.
std::wstring ComposeLinkMarkup(int size, std::wstring_view colour, std::wstring_view text);

// Draws the markup into the rectangle through the skin engine.
void DrawMarkup(platform::gui::HDC dc, int left, int top, int right, int bottom, const std::wstring& markup);
void DrawMarkup(platform::gui::HDC dc, const platform::gui::RECT& rect, const std::wstring& markup);
// The same, with the text's ink in the middle of the rectangle from left to right, as
// an address field holds its number. The engine lays texts out from the left: the ink
// is found by drawing the text once where nobody sees it.
void DrawMarkupCentred(platform::gui::HDC dc, const platform::gui::RECT& rect, const std::wstring& markup);
// rect moved down by dy.
platform::gui::RECT MovedDown(const platform::gui::RECT& rect, int dy);

// Replaces the first "rgb(...)" of the text, both ends included, by `colour` (such as
// "rgb(69,186,20)"): the text colour, since color precedes hovercolor. A text without
// "rgb(" or without a ")" after it stays as it is.
void ReplaceMarkupColor(std::wstring& text, std::wstring_view colour);
void ReplaceMarkupColor(std::vector<std::wstring>& texts, std::wstring_view colour);

// A measured time in seconds for the tables: "超时" for the failure time, else
// max(ms, 10) / 1000 with two decimals.
std::wstring FormatSeconds(float milliseconds);

}  // namespace ui
