// app/cli/cli_text: texts made safe for where `vokdnsopt` writes them.
//
// Bytes from outside (a history file, an adapter's description) need not be UTF-8 and
// may hold control characters. A JSON document must be valid UTF-8: invalid sequences
// become U+FFFD. A terminal would act on control characters: the table shows them as
// escapes (\x1b, \n), after the same repair.
#pragma once

#include <string>

namespace cli {

// text with every invalid or overlong UTF-8 sequence (and every surrogate) replaced by
// U+FFFD; valid text comes back unchanged.
std::string ValidUtf8(const std::string& text);

// ValidUtf8, then C0 controls, DEL and C1 controls as \xNN (\t, \n, \r by name) and a
// backslash doubled, so that no byte reaches the terminal as a command.
std::string TerminalText(const std::string& text);

}  // namespace cli
