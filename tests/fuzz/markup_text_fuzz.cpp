// The markup parser, over the input read as UTF-8 and as raw wide characters; a markup
// composed by the program's own builder reads back as its parts.
#include <cstring>
#include <string>

#include "components/veneer/markup_text.h"
#include "platform/text/text_helpers.h"
#include "tests/fuzz/fuzz_check.h"
#include "ui/markup.h"

namespace {

void Check(const std::wstring& markup) {
    const veneer::MarkupText parsed = veneer::ParseMarkup(markup);
    vok_fuzz::FuzzCheck(parsed.text.size() <= markup.size(), "text longer than the markup");
    if (!parsed.hasHeader) vok_fuzz::FuzzCheck(parsed.text == markup, "plain text changed");
    if (const auto colour = veneer::ParseColour(markup)) {
        for (const int part : {colour->red, colour->green, colour->blue}) {
            vok_fuzz::FuzzCheck(part >= 0 && part <= 255, "colour part out of range");
        }
    }
}

// The first bytes choose size, weight and colour; the text is the input as UTF-8.
void RoundTrip(const uint8_t* data, size_t size) {
    if (size < 5) return;
    const int fontSize = 1 + data[0] % 72;
    const bool bold = data[1] & 1;
    const veneer::Colour colour{data[2], data[3], data[4]};
    const std::wstring colourText = L"rgb(" + std::to_wstring(colour.red) + L"," +
                                    std::to_wstring(colour.green) + L"," +
                                    std::to_wstring(colour.blue) + L")";
    const std::wstring text = platform::Utf8ToWide(vok_fuzz::Text(data + 5, size - 5));
    const veneer::MarkupText parsed =
        veneer::ParseMarkup(ui::ComposeMarkup(fontSize, bold, colourText, text));
    vok_fuzz::FuzzCheck(parsed.hasHeader, "composed header not found");
    vok_fuzz::FuzzCheck(parsed.style.size == fontSize, "size changed");
    vok_fuzz::FuzzCheck(parsed.style.bold == bold, "weight changed");
    vok_fuzz::FuzzCheck(parsed.style.colour == colour, "colour changed");
    vok_fuzz::FuzzCheck(parsed.text == text, "text changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(platform::Utf8ToWide(vok_fuzz::Text(data, size)));
    std::wstring wide(size / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
    Check(wide);
    RoundTrip(data, size);
    return 0;
}
