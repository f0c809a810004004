// platform/registry/registry: the configuration registry the program reads and changes.
//
// Two hives (machine-wide and per user) of keys; a key holds named, typed values and
// subkeys. Key and value names are compared without regard to letter case; a key path
// is a list of key names separated by '\' ("SYSTEM\CurrentControlSet\Control"), empty
// pieces are ignored, so "" names the hive's root key.
//
// Value data are the bytes the original platform stores, so that buffer sizes keep
// their meaning: REG_SZ text is UTF-16LE with its terminating NUL counted (L"8.8.8.8"
// takes 16 bytes), REG_DWORD is 4 bytes little-endian, REG_BINARY is raw.
//
// Calls (each one complete in itself; failures are false, never exceptions):
//   OpenKey      open a key to enumerate its subkeys (a snapshot taken at open time)
//   GetValue     read a value into room for a given number of bytes; a value that does
//                not fit fails the read, as callers rely on
//   SetValue     write a typed value, creating the key and its parents when missing
//   DeleteValue  delete a value; false when the key or the value does not exist
//
// GetRegistry() returns the process-wide implementation: the one installed with
// InstallRegistry(), else the file store over the machine's folders (FileRegistry with
// DefaultHiveFiles(), see file_registry.h). Tests install a MemoryRegistry. Install
// before other threads use the registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class Hive { LocalMachine, CurrentUser };

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
const char* HiveName(Hive hive);

// Value types, numbered as on the original platform.
using ValueType = uint32_t;
inline constexpr ValueType REG_NONE = 0;
inline constexpr ValueType REG_SZ = 1;
inline constexpr ValueType REG_EXPAND_SZ = 2;
inline constexpr ValueType REG_BINARY = 3;
inline constexpr ValueType REG_DWORD = 4;
inline constexpr ValueType REG_MULTI_SZ = 7;
inline constexpr ValueType REG_QWORD = 11;

struct RegistryValue {
    ValueType type = REG_NONE;
    std::vector<uint8_t> data;

    bool operator==(const RegistryValue&) const = default;
};

// An open key. Its subkeys are those the key had when it was opened.
class RegistryKey {
  public:
    virtual ~RegistryKey() = default;
    // The name of the subkey at index, in case-insensitive name order. False at the first
    // index past the last subkey, and when the name needs more than capacityChars
    // characters including a terminating NUL.
    virtual bool EnumSubkey(uint32_t index, size_t capacityChars, std::wstring* name) const = 0;
};

class Registry {
  public:
    virtual ~Registry() = default;

    // Null when the key does not exist or the hive cannot be read.
    virtual std::unique_ptr<RegistryKey> OpenKey(Hive hive, const std::wstring& path) = 0;
    // False when the key or value is missing, the hive cannot be read, or the value's
    // data are longer than capacityBytes; value is left alone then.
    virtual bool GetValue(Hive hive, const std::wstring& path, const std::wstring& name,
                          size_t capacityBytes, RegistryValue* value) = 0;
    virtual bool SetValue(Hive hive, const std::wstring& path, const std::wstring& name,
                          const RegistryValue& value) = 0;
    virtual bool DeleteValue(Hive hive, const std::wstring& path, const std::wstring& name) = 0;

    // Typed forms of the calls above. GetText reads any type as text (see
    // RegistryBytesText); GetDword needs at least 4 bytes of data and reads the first 4.
    bool GetText(Hive hive, const std::wstring& path, const std::wstring& name,
                 size_t capacityBytes, std::wstring* text);
    bool GetDword(Hive hive, const std::wstring& path, const std::wstring& name, uint32_t* number);
    bool SetText(Hive hive, const std::wstring& path, const std::wstring& name,
                 const std::wstring& text);
    bool SetDword(Hive hive, const std::wstring& path, const std::wstring& name, uint32_t number);
};

// The REG_SZ data of a text: UTF-16LE code units and a terminating NUL. Characters
// beyond U+FFFF take a surrogate pair; a wide character that is no Unicode scalar value
// becomes U+FFFD.
std::vector<uint8_t> RegistryTextBytes(const std::wstring& text);
// The text in REG_SZ data: the UTF-16LE units up to the first NUL or the end (an odd
// last byte is ignored). A lone surrogate becomes U+FFFD.
std::wstring RegistryBytesText(const std::vector<uint8_t>& data);
RegistryValue RegistryText(const std::wstring& text);
RegistryValue RegistryDword(uint32_t number);

// The key path split into its names, empty pieces dropped.
std::vector<std::wstring> SplitKeyPath(const std::wstring& path);
// A name folded for case-insensitive comparison.
std::wstring FoldKeyName(const std::wstring& name);

Registry& GetRegistry();
// Returns the implementation it replaces (null when none was installed or made yet).
std::shared_ptr<Registry> InstallRegistry(std::shared_ptr<Registry> registry);

}  // namespace platform
