// platform/registry/reg_file: a hive as the text of a .reg file, the form a person can read.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\services\Tcpip]
//   "NameServer"="8.8.8.8,8.8.4.4"          REG_SZ ("\\" and "\"" escaped)
//   "Characteristics"=dword:00000084         REG_DWORD
//   "Blob"=hex:01,02,03                       REG_BINARY
//   "Other"=hex(7):41,00,00,00               any type by number, bytes as stored
//   @="..."                                   the key's unnamed value
//
// Text is UTF-8 (a UTF-8 or UTF-16LE byte-order mark is accepted on reading), lines end
// in LF or CRLF, long hex lists continue on the next line after a trailing '\', lines
// starting with ';' are comments. Every key is written, parents before children, so
// empty keys survive. REG_SZ data that is not one clean terminated text (odd length, an
// inner NUL, control characters, a lone surrogate) is written as hex(1) to keep its
// bytes exact.
//
// Parsing is strict: a deletion entry ([-key], "name"=-), a key of another hive, a key
// nested deeper than kMaxKeyDepth, a key or value given twice, a value outside a key,
// malformed UTF-8 or any unknown line rejects the whole text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_tree.h"

namespace platform {

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";
// Keys nest at most this deep below the hive, as on the original platform; the tree is
// walked recursively, so a damaged file must not nest deeper.
inline constexpr size_t kMaxKeyDepth = 512;

// False (text untouched) when a key or value name holds a character the format cannot
// carry: a control character or no Unicode scalar value.
bool FormatRegFile(Hive hive, const RegistryTree& tree, std::string* text);
// False (tree untouched) on any inconsistency.
bool ParseRegFile(Hive hive, std::string_view text, RegistryTree* tree);

// Whether FormatRegFile can write this key or value name.
bool RepresentableName(const std::wstring& name);
// Whether a value of this name under this key can be written and read back: every name
// representable and the key no deeper than kMaxKeyDepth.
bool RepresentablePath(const std::vector<std::wstring>& keyNames, const std::wstring& valueName);

}  // namespace platform
