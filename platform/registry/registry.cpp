/*
 * Holds the conversions between program values and registry data, the path and case rules for key
 * names, and access to the process-wide registry. The typed getters and setters are thin layers
 * over the virtual GetValue and SetValue, so a store deals only in a type and raw bytes. Unless
 * another is installed, the registry comes from a factory that builds the file-backed one.
 */
#include "platform/registry/registry.h"

#include <locale.h>

#include <clocale>
#include <cwctype>

#include "platform/registry/file_registry.h"
#include "platform/process/installed_service.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void PushUnit(std::vector<uint8_t>& out, uint16_t unit) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
}

// The static is set up once, on first use, and kept for the life of the process. newlocale returns
// 0 when the locale is missing, which FoldKeyName tests for.
locale_t FoldingLocale() {
    // A Unicode-aware ctype independent of the process locale; without it, ASCII only.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

std::shared_ptr<Registry> MakeFileRegistry() {
    return std::make_shared<FileRegistry>(DefaultHiveFiles());
}

InstalledService<Registry> installed(MakeFileRegistry);

}  // namespace

const char* HiveName(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::vector<uint8_t> RegistryTextBytes(const std::wstring& text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2 + 2);
    for (wchar_t w : text) {
        uint32_t c = static_cast<uint32_t>(w);
        if (!IsScalarValue(c)) c = kReplacement;
        if (c < 0x10000) {
            PushUnit(out, static_cast<uint16_t>(c));
        } else {
            // Splits a character above U+FFFF into two units: 0x1F600 leaves 0xF600, whose upper
            // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            c -= 0x10000;
            PushUnit(out, static_cast<uint16_t>(0xD800 + (c >> 10)));
            PushUnit(out, static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    // The terminator is part of the data, so "A" is 41 00 00 00 and an empty text is two zero
    // bytes.
    PushUnit(out, 0);
    return out;
}

std::wstring RegistryBytesText(const std::vector<uint8_t>& data) {
    std::wstring out;
    // An odd last byte is ignored by the division.
    const size_t units = data.size() / 2;
    auto unitAt = [&](size_t i) {
        return static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    };
    for (size_t i = 0; i < units; ++i) {
        const uint16_t unit = unitAt(i);
        // Text ends at the first NUL, or at the end of the data when there is none.
        if (unit == 0) break;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const uint16_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.push_back(
                    static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner becomes U+FFFD, so the result holds scalar values only.
        out.push_back(unit >= 0xD800 && unit <= 0xDFFF ? static_cast<wchar_t>(kReplacement)
                                                       : static_cast<wchar_t>(unit));
    }
    return out;
}

RegistryValue RegistryText(const std::wstring& text) { return {REG_SZ, RegistryTextBytes(text)}; }

RegistryValue RegistryDword(uint32_t number) {
    // Shifts fix the order as lowest byte first, whatever the machine's own order.
    return {REG_DWORD,
            {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
             static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)}};
}

std::vector<std::wstring> SplitKeyPath(const std::wstring& path) {
    std::vector<std::wstring> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        // Empty pieces are dropped, so leading, trailing and doubled backslashes do no harm:
        // "\A\\B\" gives A and B. An empty path gives no names, which means the hive itself.
        if (end > start) names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::wstring FoldKeyName(const std::wstring& name) {
    std::wstring folded = name;
    const locale_t locale = FoldingLocale();
    for (wchar_t& c : folded) {
        // ASCII is folded by hand so that it works the same without the locale.
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        } else if (c > 0x7F && locale != static_cast<locale_t>(0)) {
            c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale));
        }
    }
    return folded;
}

bool Registry::GetText(Hive hive, const std::wstring& path, const std::wstring& name,
                       size_t capacityBytes, std::wstring* text) {
    RegistryValue value;
    if (!GetValue(hive, path, name, capacityBytes, &value)) return false;
    *text = RegistryBytesText(value.data);
    return true;
}

bool Registry::GetDword(Hive hive, const std::wstring& path, const std::wstring& name,
                        uint32_t* number) {
    RegistryValue value;
    // The capacity of 4 asks the store to refuse longer data and the size test refuses shorter, so
    // the four reads below stay in range.
    if (!GetValue(hive, path, name, 4, &value) || value.data.size() < 4) return false;
    *number = static_cast<uint32_t>(value.data[0]) | static_cast<uint32_t>(value.data[1]) << 8 |
              static_cast<uint32_t>(value.data[2]) << 16 |
              static_cast<uint32_t>(value.data[3]) << 24;
    return true;
}

bool Registry::SetText(Hive hive, const std::wstring& path, const std::wstring& name,
                       const std::wstring& text) {
    return SetValue(hive, path, name, RegistryText(text));
}

bool Registry::SetDword(Hive hive, const std::wstring& path, const std::wstring& name,
                        uint32_t number) {
    return SetValue(hive, path, name, RegistryDword(number));
}

Registry& GetRegistry() { return installed.Get(); }

std::shared_ptr<Registry> InstallRegistry(std::shared_ptr<Registry> registry) {
    return installed.Install(std::move(registry));
}

}  // namespace platform
