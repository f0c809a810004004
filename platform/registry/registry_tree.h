// platform/registry/registry_tree: one hive held in memory, the model under both registry
// implementations (MemoryRegistry keeps one per hive; FileRegistry loads one from its
// file for each call).
//
// Keys are kept by folded name, so lookups ignore letter case while every key and value
// keeps the spelling it was created with. Values keep their creation order.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace platform {

struct RegistryTreeKey {
    std::wstring name;
    std::vector<std::pair<std::wstring, RegistryValue>> values;
    std::map<std::wstring, RegistryTreeKey> subkeys;  // by FoldKeyName(name)

    const RegistryValue* FindValue(const std::wstring& valueName) const;
    // Replaces a value of the same name in place, else appends.
    void SetValue(const std::wstring& valueName, const RegistryValue& value);
    bool DeleteValue(const std::wstring& valueName);
    bool operator==(const RegistryTreeKey&) const = default;
};

class RegistryTree {
  public:
    const RegistryTreeKey& Root() const { return root_; }
    RegistryTreeKey& Root() { return root_; }

    // Null when a key on the path is missing.
    const RegistryTreeKey* Find(const std::vector<std::wstring>& names) const;
    // Creates the missing keys on the path.
    RegistryTreeKey& FindOrCreate(const std::vector<std::wstring>& names);

    bool operator==(const RegistryTree&) const = default;

  private:
    RegistryTreeKey root_;
};

// The subkey names of a key in enumeration order.
std::vector<std::wstring> SubkeyNames(const RegistryTreeKey& key);

// A key snapshot over a list of names in enumeration order.
class RegistryKeySnapshot : public RegistryKey {
  public:
    explicit RegistryKeySnapshot(std::vector<std::wstring> names) : names_(std::move(names)) {}
    bool EnumSubkey(uint32_t index, size_t capacityChars, std::wstring* name) const override;

  private:
    std::vector<std::wstring> names_;
};

}  // namespace platform
