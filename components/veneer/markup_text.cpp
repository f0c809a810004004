/*
 * Turns a marked-up wide string into plain text plus a style. ParseMarkup cuts off the header,
 * then walks its pairs and overwrites the matching fields of a default style, handing colours to
 * ParseColour and numbers to ParseDecimal. Both helpers return nothing for an unusable value, so a
 * bad size, colour or link leaves its field as it was and parsing goes on. No state is kept
 * between calls.
 */
#include "components/veneer/markup_text.h"

namespace veneer {
namespace {

constexpr std::wstring_view Open = L"[.]";
constexpr std::wstring_view Close = L"[/.]";
constexpr int LargestSize = 200;

// A decimal number of at most `digits` digits without sign or blanks.
std::optional<int> ParseDecimal(std::wstring_view text, size_t digits) {
    // The digit limit also keeps the int from overflowing: five digits reach 99999 at most. Empty
    // text is refused, so "fsize=" is not read as 0.
    if (text.empty() || text.size() > digits) return std::nullopt;
    int value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + (c - L'0');
    }
    return value;
}

}  // namespace

std::optional<Colour> ParseColour(std::wstring_view value) {
    constexpr std::wstring_view prefix = L"rgb(";
    if (value.size() < prefix.size() + 1 || value.substr(0, prefix.size()) != prefix || value.back() != L')') {
        return std::nullopt;
    }
    std::wstring_view inner = value.substr(prefix.size(), value.size() - prefix.size() - 1);
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        const size_t comma = inner.find(L',');
        // A comma must follow the first two components and must not follow the third, so
        // "rgb(1,2)" fails in the second round and "rgb(1,2,3,4)" in the third.
        if ((i < 2) != (comma != std::wstring_view::npos)) return std::nullopt;
        const auto part = ParseDecimal(inner.substr(0, comma), 3);
        if (!part || *part > 255) return std::nullopt;
        parts[i] = *part;
        inner = comma == std::wstring_view::npos ? std::wstring_view{} : inner.substr(comma + 1);
    }
    return Colour{parts[0], parts[1], parts[2]};
}

MarkupText ParseMarkup(std::wstring_view markup) {
    MarkupText out;
    const size_t close = markup.find(Close);
    if (markup.substr(0, Open.size()) != Open || close == std::wstring_view::npos || close < Open.size()) {
        out.text = markup;
        return out;
    }
    out.hasHeader = true;
    out.text = markup.substr(close + Close.size());
    std::wstring_view style = markup.substr(Open.size(), close - Open.size());
    while (!style.empty()) {
        const size_t end = style.find(L';');
        const std::wstring_view pair = style.substr(0, end);
        // The pair is removed before it is examined, so the continue below still makes progress.
        // For "bold=true;fsize=14" the first round leaves "fsize=14" and the second leaves
        // nothing.
        style = end == std::wstring_view::npos ? std::wstring_view{} : style.substr(end + 1);
        const size_t equals = pair.find(L'=');
        if (equals == std::wstring_view::npos) continue;
        const std::wstring_view key = pair.substr(0, equals);
        const std::wstring_view value = pair.substr(equals + 1);
        if (key == L"fsize") {
            if (const auto size = ParseDecimal(value, 3); size && *size > 0 && *size <= LargestSize) {
                out.style.size = *size;
            }
        } else if (key == L"bold") {
            out.style.bold = value == L"true";
        } else if (key == L"color") {
            if (const auto colour = ParseColour(value)) out.style.colour = *colour;
        } else if (key == L"hovercolor") {
            if (const auto colour = ParseColour(value)) out.style.hoverColour = *colour;
        } else if (key == L"link") {
            if (const auto id = ParseDecimal(value, 5); id && *id <= 0xFFFF) out.style.link = *id;
        }
    }
    return out;
}

}  // namespace veneer
