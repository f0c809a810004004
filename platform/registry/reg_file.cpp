/*
 * Turns a hive tree into .reg text and back. Writing walks the tree depth first and picks for each
 * value the most readable form that keeps its bytes exact, with hex as the fallback. Reading
 * brings the text to UTF-8, cuts it into lines, joins continued ones and runs a cursor over each,
 * filling a tree of its own. Both directions build their result aside and hand it over only at the
 * end, so a failure leaves the caller's object alone. The two halves must stay in step: whatever
 * the writer emits, the strict reader has to accept.
 */
#include "platform/registry/reg_file.h"

#include <optional>
#include <set>
#include <vector>

namespace platform {
namespace {

// Tested after each comma, so a line may run slightly over: a continuation line has 2 blanks and
// 25 bytes of 3 characters, 77 in all, before its backslash.
constexpr size_t kHexLineWidth = 76;

// Surrogates are left out because UTF-8 has no valid form for them.
bool IsScalarValue(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }
bool IsControl(uint32_t c) { return c < 0x20 || c == 0x7F; }

// Does not check c, so callers must pass a scalar value. U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80
// | 0x29.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Quoted form of a name or text: "\" and "\"" escaped.
void AppendQuoted(std::string& out, const std::wstring& text) {
    out.push_back('"');
    for (wchar_t w : text) {
        if (w == L'\\' || w == L'"') out.push_back('\\');
        AppendUtf8(out, static_cast<uint32_t>(w));
    }
    out.push_back('"');
}

// The text of REG_SZ data when the data are exactly RegistryTextBytes of a text that
// the quoted form can carry.
std::optional<std::wstring> CleanText(const RegistryValue& value) {
    if (value.type != REG_SZ) return std::nullopt;
    std::wstring text = RegistryBytesText(value.data);
    for (wchar_t w : text) {
        // U+FFFD is what RegistryBytesText puts in place of a lone surrogate. Data that really
        // hold U+FFFD are turned away too and go out as hex, which keeps their bytes.
        if (IsControl(static_cast<uint32_t>(w)) || w == 0xFFFD) return std::nullopt;
    }
    // The round trip catches whatever decoding drops. The bytes 41 00 decode to "A" but encode to
    // 41 00 00 00, so the missing terminator sends them to the hex form.
    if (RegistryTextBytes(text) != value.data) return std::nullopt;
    return text;
}

void AppendHex(std::string& out, const RegistryValue& value) {
    static const char digits[] = "0123456789abcdef";
    if (value.type == REG_BINARY) {
        out += "hex:";
    } else {
        out += "hex(";
        bool started = false;
        // Writes the type without leading zeros: 7 gives "7", 0x10 gives "10". The test for shift
        // 0 makes type 0 still produce one digit.
        for (int shift = 28; shift >= 0; shift -= 4) {
            const unsigned digit = (value.type >> shift) & 0xF;
            if (digit || started || shift == 0) {
                out.push_back(digits[digit]);
                started = true;
            }
        }
        out += "):";
    }
    // The width counts from the start of the current line, so the value name and the "hex:" prefix
    // already written use up part of it.
    size_t lineStart = out.rfind('\n');
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    for (size_t i = 0; i < value.data.size(); ++i) {
        out.push_back(digits[value.data[i] >> 4]);
        out.push_back(digits[value.data[i] & 0xF]);
        // The last byte gets neither comma nor continuation, since TakeHexBytes wants another byte
        // after a comma. Empty data leave nothing after the colon, which it reads as an empty
        // list.
        if (i + 1 == value.data.size()) break;
        out.push_back(',');
        if (out.size() - lineStart >= kHexLineWidth) {
            out += "\\\n";
            lineStart = out.size();
            out += "  ";
        }
    }
}

void AppendValue(std::string& out, const std::wstring& name, const RegistryValue& value) {
    if (name.empty()) {
        out.push_back('@');
    } else {
        AppendQuoted(out, name);
    }
    out.push_back('=');
    if (auto text = CleanText(value)) {
        AppendQuoted(out, *text);
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        char buffer[16];
        // The lowest byte comes first: 84 00 00 00 is written as dword:00000084. The top byte is
        // widened to unsigned before the shift so that it cannot run into the sign bit of an int.
        const uint32_t number = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                static_cast<uint32_t>(value.data[3]) << 24;
        snprintf(buffer, sizeof buffer, "dword:%08x", number);
        out += buffer;
    } else {
        AppendHex(out, value);
    }
    out.push_back('\n');
}

// Writes one key and then, recursively, its subkeys; keyLine carries the full path down. On false,
// out holds a partial text that FormatRegFile throws away.
bool AppendKey(std::string& out, const std::string& keyLine, const RegistryTreeKey& key,
               bool isRoot) {
    // The hive itself gets a line only when it has values of its own, while a key below it gets
    // one even when empty.
    if (!isRoot || !key.values.empty()) {
        out += "\n[" + keyLine + "]\n";
        for (const auto& [name, value] : key.values) {
            if (!RepresentableName(name)) return false;
            AppendValue(out, name, value);
        }
    }
    // The map is ordered by folded name, but the line shows the spelling stored in the subkey.
    for (const auto& [folded, subkey] : key.subkeys) {
        if (!RepresentableName(subkey.name)) return false;
        std::string line = keyLine + "\\";
        for (wchar_t w : subkey.name) AppendUtf8(line, static_cast<uint32_t>(w));
        if (!AppendKey(out, line, subkey, false)) return false;
    }
    return true;
}

// ---- reading -------------------------------------------------------------------------

// A bounds-checked view of one logical line.
class Cursor {
  public:
    // Keeps a view and no copy, so the text must outlive the cursor.
    explicit Cursor(std::string_view text) : text_(text) {}
    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    bool Eat(char c) {
        // Peek returns '\0' at the end as well, so the AtEnd test keeps Eat('\0') from stepping
        // past the text.
        if (Peek() != c || AtEnd()) return false;
        ++pos_;
        return true;
    }
    // Leaves the position alone on a mismatch, which lets TakeValueData try one prefix after
    // another.
    bool EatWord(std::string_view word) {
        if (text_.substr(pos_).substr(0, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    void SkipBlanks() {
        while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    // One UTF-8 encoded character; false for malformed, overlong or surrogate forms.
    bool TakeChar(uint32_t* c) {
        if (AtEnd()) return false;
        const auto lead = static_cast<unsigned char>(text_[pos_]);
        size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
        if (length == 0 || pos_ + length > text_.size()) return false;
        // The mask strips the length bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text_[pos_ + i]);
            if ((next & 0xC0) != 0x80) return false;
            value = value << 6 | (next & 0x3F);
        }
        // Smallest value that needs each length, indexed by length. C0 80 decodes to 0, below
        // 0x80, and is refused as overlong.
        static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < minimum[length] || !IsScalarValue(value)) return false;
        pos_ += length;
        *c = value;
        return true;
    }
    // Reads one to maxDigits digits; callers pass at most 8, so the value fits 32 bits. The
    // position may have moved on failure, and callers then give up on the line.
    bool TakeHexNumber(size_t maxDigits, uint32_t* number) {
        size_t digits = 0;
        uint32_t value = 0;
        while (digits < maxDigits && HexDigit(Peek()) >= 0) {
            value = value << 4 | static_cast<uint32_t>(HexDigit(text_[pos_++]));
            ++digits;
        }
        // A digit left over after maxDigits means the number is too long: "dword:123456789" is
        // refused rather than cut to eight digits.
        if (digits == 0 || HexDigit(Peek()) >= 0) return false;
        *number = value;
        return true;
    }
    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

// A quoted text with the two escapes; the cursor stands on the opening quote.
bool TakeQuoted(Cursor& cursor, std::wstring* text) {
    if (!cursor.Eat('"')) return false;
    std::wstring out;
    for (;;) {
        if (cursor.Eat('"')) break;
        // Only the backslash is consumed here. The escaped character is checked and then taken by
        // TakeChar below, so an escaped quote never reaches the closing test.
        if (cursor.Eat('\\')) {
            if (cursor.Peek() != '\\' && cursor.Peek() != '"') return false;
        }
        uint32_t c = 0;
        // Also ends the loop for a text without a closing quote, as TakeChar fails at the end of
        // the line.
        if (!cursor.TakeChar(&c)) return false;
        out.push_back(static_cast<wchar_t>(c));
    }
    *text = std::move(out);
    return true;
}

bool TakeHexBytes(Cursor& cursor, std::vector<uint8_t>* bytes) {
    std::vector<uint8_t> out;
    if (cursor.AtEnd()) {
        *bytes = out;
        return true;
    }
    for (;;) {
        cursor.SkipBlanks();
        uint32_t byte = 0;
        // Fails at the end of the line too, so a list ending in a comma, such as "01,", is
        // refused.
        if (!cursor.TakeHexNumber(2, &byte)) return false;
        out.push_back(static_cast<uint8_t>(byte));
        cursor.SkipBlanks();
        if (cursor.AtEnd()) break;
        if (!cursor.Eat(',')) return false;
    }
    *bytes = std::move(out);
    return true;
}

bool TakeValueData(Cursor& cursor, RegistryValue* value) {
    if (cursor.Peek() == '"') {
        std::wstring text;
        if (!TakeQuoted(cursor, &text)) return false;
        *value = RegistryText(text);
    } else if (cursor.EatWord("dword:")) {
        uint32_t number = 0;
        if (!cursor.TakeHexNumber(8, &number)) return false;
        *value = RegistryDword(number);
    } else if (cursor.EatWord("hex:")) {
        value->type = REG_BINARY;
        if (!TakeHexBytes(cursor, &value->data)) return false;
    } else if (cursor.EatWord("hex(")) {
        // The type may be any 32-bit number and the bytes are not matched against it: hex(4) with
        // three bytes is kept as it stands.
        if (!cursor.TakeHexNumber(8, &value->type) || !cursor.EatWord("):")) return false;
        if (!TakeHexBytes(cursor, &value->data)) return false;
    } else {
        return false;
    }
    // Blanks may follow the data, anything else rejects the line.
    cursor.SkipBlanks();
    return cursor.AtEnd();
}

std::string_view TrimBlanks(std::string_view line) {
    // '\r' is taken off the end only, which is what turns CRLF lines into plain ones.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// UTF-16LE text (after its byte-order mark) as UTF-8; nothing on a malformed text.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    auto unitAt = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    };
    const size_t units = bytes.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t c = unitAt(i);
        // A high and a low surrogate form one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The second unit is skipped by the extra increment.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 &&
            unitAt(i + 1) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return std::nullopt;
        }
        AppendUtf8(out, c);
    }
    return out;
}

bool ParseKeyLine(Hive hive, std::string_view line, std::vector<std::wstring>* names) {
    // The key line is "[" HIVE ("\" name)* "]"; a name may itself hold ']' or '['.
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    // Only the outer brackets are removed, and the rest is split at backslashes.
    Cursor cursor(line.substr(1, line.size() - 2));
    const std::string_view hiveName = HiveName(hive);
    std::string head;
    while (!cursor.AtEnd() && cursor.Peek() != '\\') {
        uint32_t c = 0;
        if (!cursor.TakeChar(&c)) return false;
        // Upper-cases ASCII so the hive name matches in any case. Characters beyond ASCII become
        // '?', which no hive name contains, so they cannot match by truncation.
        head.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A')
                                            : static_cast<char>(c < 0x80 ? c : '?'));
    }
    if (head != hiveName) return false;
    names->clear();
    while (cursor.Eat('\\')) {
        std::wstring name;
        while (!cursor.AtEnd() && cursor.Peek() != '\\') {
            uint32_t c = 0;
            if (!cursor.TakeChar(&c) || IsControl(c)) return false;
            name.push_back(static_cast<wchar_t>(c));
        }
        // An empty name comes from a doubled or trailing backslash. Testing the size before the
        // push allows exactly kMaxKeyDepth names.
        if (name.empty() || names->size() == kMaxKeyDepth) return false;
        names->push_back(std::move(name));
    }
    return cursor.AtEnd();
}

// Gives one string per key whatever its case, for spotting keys declared twice. Names from
// ParseKeyLine hold no backslash, so different paths cannot run together; the hive itself gives an
// empty string.
std::wstring FoldedPath(const std::vector<std::wstring>& names) {
    std::wstring path;
    for (const auto& name : names) path += L'\\' + FoldKeyName(name);
    return path;
}

}  // namespace

// An empty name passes, as the unnamed value needs.
bool RepresentableName(const std::wstring& name) {
    for (wchar_t w : name) {
        const auto c = static_cast<uint32_t>(w);
        if (IsControl(c) || !IsScalarValue(c)) return false;
    }
    return true;
}

bool RepresentablePath(const std::vector<std::wstring>& keyNames, const std::wstring& valueName) {
    if (keyNames.size() > kMaxKeyDepth || !RepresentableName(valueName)) return false;
    for (const auto& name : keyNames) {
        if (!RepresentableName(name)) return false;
    }
    return true;
}

bool FormatRegFile(Hive hive, const RegistryTree& tree, std::string* text) {
    std::string out(kRegFileHeader);
    out.push_back('\n');
    if (!AppendKey(out, HiveName(hive), tree.Root(), true)) return false;
    *text = std::move(out);
    return true;
}

bool ParseRegFile(Hive hive, std::string_view text, RegistryTree* tree) {
    // Declared at function level because text, and later every entry of lines, may point into it.
    std::string converted;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    } else if (text.substr(0, 2) == "\xFF\xFE") {
        auto utf8 = Utf16ToUtf8(text.substr(2));
        if (!utf8) return false;
        converted = std::move(*utf8);
        text = converted;
    }

    std::vector<std::string_view> lines;
    // A final newline adds no empty line, and a last line without one is still taken.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }

    RegistryTree parsed;
    std::set<std::wstring> declaredKeys;
    std::set<std::wstring> keyValues;  // folded names of the current key's values
    RegistryTreeKey* current = nullptr;
    bool headerSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = TrimBlanks(lines[i]);
        if (line.empty() || line.front() == ';') continue;
        if (!headerSeen) {
            if (line != kRegFileHeader) return false;
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            std::vector<std::wstring> names;
            if (!ParseKeyLine(hive, line, &names)) return false;
            // Folding makes [HKEY_LOCAL_MACHINE\A] and [HKEY_LOCAL_MACHINE\a] the same key, so the
            // second rejects the text.
            if (!declaredKeys.insert(FoldedPath(names)).second) return false;
            // The pointer is used only until the next key line, the one place where keys are added
            // to the tree, and is replaced there.
            current = &parsed.FindOrCreate(names);
            // A key that was only implied by a child so far keeps the spelling given here.
            if (!names.empty()) current->name = names.back();
            keyValues.clear();
            continue;
        }
        if (!current) return false;
        // A value line; a trailing '\' continues it on the next line.
        std::string joined(line);
        // Trimming each continuation drops its indent: "hex:01,\" followed by "  02" becomes
        // "hex:01,02". A backslash on the last line has nothing to join and rejects the text.
        // Quoted texts end in a quote, so their own backslashes do not trigger this.
        while (!joined.empty() && joined.back() == '\\') {
            if (++i >= lines.size()) return false;
            joined.pop_back();
            joined += TrimBlanks(lines[i]);
        }
        Cursor cursor(joined);
        std::wstring name;
        // A name the writer could not carry would make every later change fail.
        if (!cursor.Eat('@') &&
            !(TakeQuoted(cursor, &name) && !name.empty() && RepresentableName(name))) {
            return false;
        }
        cursor.SkipBlanks();
        if (!cursor.Eat('=')) return false;
        cursor.SkipBlanks();
        RegistryValue value;
        if (!TakeValueData(cursor, &value)) return false;
        // Must come before the name is moved from below. It also makes the plain append enough,
        // since no value of that name can be there already.
        if (!keyValues.insert(FoldKeyName(name)).second) return false;
        current->values.emplace_back(std::move(name), std::move(value));
    }
    // An empty text, or one of comments only, is an error and not an empty hive.
    if (!headerSeen) return false;
    *tree = std::move(parsed);
    return true;
}

}  // namespace platform
