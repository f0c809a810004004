#include "ui/markup.h"

#include "engine/probe_model.h"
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
    out += L";link=%d[/.]";
    out += text;
    return out;
}

void DrawMarkup(platform::gui::HDC dc, int left, int top, int right, int bottom, const std::wstring& markup) {
    SkinEngine* engine = GetSkinEngine();
    if (!engine || !dc || !TouchesPaintedArea(dc, left, top, right, bottom)) return;
    engine->DrawMarkupText(dc, left, top, right, bottom, markup.c_str());
}

void ReplaceMarkupColor(std::wstring& text, std::wstring_view colour) {
    const size_t open = text.find(L"rgb(");
    if (open == std::wstring::npos) return;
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
