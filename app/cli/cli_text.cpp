/*
 * Decodes UTF-8 strictly, one sequence at a time, and rebuilds the text from what it finds.
 * ValidUtf8 copies good sequences and replaces bad bytes; TerminalText runs on that repaired copy,
 * so its own decoding cannot fail, and it escapes by code point rather than by byte.
 */
#include "app/cli/cli_text.h"

#include <cstdint>

#include "platform/text/text_helpers.h"

namespace cli {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence at text[i] and its code point; 0 when it is invalid.
size_t ValidSequence(const std::string& text, size_t i, uint32_t* codePoint) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t cp = 0, minimum = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // is invalid.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    // Catches what the lead byte lets through: E0 80 80 decodes to 0, below 0x800, so it is
    // overlong; F4 90 80 80 gives 0x110000, past the last code point.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *codePoint = cp;
    return length;
}

}  // namespace

std::string ValidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t length = ValidSequence(text, i, &cp);
        if (length == 0) {
            out += kReplacement;
            // Skips one byte only, so a valid character right after it is kept; a cut-off E2 82
            // becomes two replacements.
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

std::string TerminalText(const std::string& text) {
    const std::string valid = ValidUtf8(text);
    std::string out;
    for (size_t i = 0; i < valid.size();) {
        uint32_t cp = 0;
        const size_t length = ValidSequence(valid, i, &cp);
        if (cp == '\\') {
            out += "\\\\";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            // U+009B, stored as C2 9B, comes out as the single escape \x9b.
            out += platform::FormatNarrow("\\x%02x", static_cast<unsigned>(cp));
        } else {
            out.append(valid, i, length);
        }
        i += length;
    }
    return out;
}

}  // namespace cli
