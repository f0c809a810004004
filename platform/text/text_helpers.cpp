#include "platform/text/text_helpers.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace platform {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

template <typename Char>
std::vector<std::basic_string<Char>> Split(const std::basic_string<Char>& text,
                                           const std::basic_string<Char>& separator) {
    std::vector<std::basic_string<Char>> pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    size_t start = 0;
    for (size_t hit = text.find(separator); hit != std::basic_string<Char>::npos;
         hit = text.find(separator, start)) {
        pieces.push_back(text.substr(start, hit - start));
        start = hit + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// Formats the same whatever locale the window toolkit set for the process: '.' as the
// decimal point, as on the original platform, and UTF-8 for narrow text in wide
// formats and wide text in narrow ones, as AnsiToWide reads it. The thread's own
// locale is switched for the one call and put back.
class FormatLocale {
public:
    FormatLocale() {
        static const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
        if (utf8) previous_ = uselocale(utf8);
    }
    ~FormatLocale() {
        if (previous_) uselocale(previous_);
    }
    FormatLocale(const FormatLocale&) = delete;
    FormatLocale& operator=(const FormatLocale&) = delete;

private:
    locale_t previous_ = nullptr;
};

// Rewrites the conversions of a format written for the original platform into the
// ones glibc reads. wideFormat says which kind of string a plain %s names.
template <typename Char>
std::basic_string<Char> TranslateFormat(const Char* format, bool wideFormat) {
    std::basic_string<Char> out;
    for (const Char* p = format; *p; ++p) {
        out.push_back(*p);
        if (*p != '%') continue;
        const size_t conversionStart = out.size() - 1;
        ++p;
        if (*p == '%') {
            out.push_back(*p);
            continue;
        }
        // Argument position, flags, width, precision.
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '*' || *p == '.' ||
               *p == '$' || (*p >= '0' && *p <= '9')) {
            out.push_back(*p++);
        }
        // Length modifier: only h and l matter for strings and characters.
        bool narrowMod = false, wideMod = false;
        std::basic_string<Char> mods;
        while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'q' || *p == 'j' || *p == 'z' ||
               *p == 't' || *p == 'w') {
            if (*p == 'h') narrowMod = true;
            if (*p == 'l' || *p == 'w') wideMod = true;
            if (*p != 'w') mods.push_back(*p);
            ++p;
        }
        if (!*p) {
            // A conversion cut off by the end prints nothing; a fortified glibc would
            // abort on a dangling "%1$".
            out.erase(conversionStart);
            break;
        }
        const Char conv = *p;
        if (conv == 's' || conv == 'S' || conv == 'c' || conv == 'C') {
            const bool upper = conv == 'S' || conv == 'C';
            bool wide = narrowMod ? false : wideMod ? true : (upper ? !wideFormat : wideFormat);
            if (wide) out.push_back('l');
            out.push_back(upper ? static_cast<Char>(conv + ('a' - 'A')) : conv);
        } else {
            out += mods;
            out.push_back(conv);
        }
    }
    return out;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = 1;
        for (; j <= static_cast<size_t>(extra) && i + j < n && (s[i + j] & 0xC0) == 0x80; ++j) {
            cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        if (j != static_cast<size_t>(extra) + 1 || cp < min || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);
            i += j;  // skip the broken sequence as far as it looked valid
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += j;
    }
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wc : text) {
        const auto cp = static_cast<uint32_t>(wc);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                out.push_back('?');
                continue;
            }
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back('?');
        }
    }
    return out;
}

// The ANSI code page of this platform is UTF-8.
std::wstring AnsiToWide(const std::string& text) { return Utf8ToWide(text); }
std::string WideToAnsi(const std::wstring& text) { return WideToUtf8(text); }

std::vector<std::string> SplitText(const std::string& text, const std::string& separator) {
    return Split(text, separator);
}

std::vector<std::wstring> SplitText(const std::wstring& text, const std::wstring& separator) {
    return Split(text, separator);
}

std::wstring FormatWide(const wchar_t* format, ...) {
    if (!format) return {};
    const std::wstring translated = TranslateFormat(format, true);
    const FormatLocale locale;
    // vswprintf cannot measure; grow until the text fits.
    std::wstring buffer(256, L'\0');
    for (;;) {
        va_list args;
        va_start(args, format);
        const int n = vswprintf(buffer.data(), buffer.size(), translated.c_str(), args);
        va_end(args);
        if (n >= 0) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        // -1 also means an argument could not be converted; stop at a sane size.
        if (buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 4);
    }
}

std::string FormatNarrow(const char* format, ...) {
    if (!format) return {};
    const std::string translated = TranslateFormat(format, false);
    const FormatLocale locale;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int n = vsnprintf(nullptr, 0, translated.c_str(), measure);
    va_end(measure);
    if (n < 0) {
        va_end(args);
        return {};
    }
    std::string buffer(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(buffer.data(), buffer.size(), translated.c_str(), args);
    va_end(args);
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

}  // namespace platform
