// The markup parser, over the input read as UTF-8 and as raw wide characters.
#include <cstring>
#include <string>

#include "components/veneer/markup_text.h"
#include "engine/text_helpers.h"
#include "tests/fuzz/fuzz_check.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(engine::Utf8ToWide(vok_fuzz::Text(data, size)));
    std::wstring wide(size / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
    Check(wide);
    return 0;
}
