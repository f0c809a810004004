// platform/text/text_helpers: the text conversions and formatting every subsystem uses.
//
// Narrow text is in the ANSI code page, which is UTF-8 on this platform; wide text is
// std::wstring (UTF-32 here). Invalid input sequences become U+FFFD; characters that
// the narrow code page cannot hold become '?'. Each function returns a new string.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
// Texts received from the online services.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Cuts text at every occurrence of the whole separator; "a.b." gives a, b and "";
// an empty text gives one empty piece. The separator must not be empty.
std::vector<std::string> SplitText(const std::string& text, const std::string& separator);
std::vector<std::wstring> SplitText(const std::wstring& text, const std::wstring& separator);

// printf-style formatting. In FormatWide, %s and %c take wide arguments (wchar_t*,
// wchar_t) and %S / %hs take narrow ones, as wide formats read on the original
// platform; FormatNarrow reads %s as narrow and %S / %ls as wide. Whatever the process
// locale, numbers take '.' as the decimal point and text of the other width converts
// as UTF-8.
std::wstring FormatWide(const wchar_t* format, ...);
std::string FormatNarrow(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
