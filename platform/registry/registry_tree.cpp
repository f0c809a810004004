/*
 * Looks up and edits keys and values in a hive's in-memory tree. Paths arrive already split into
 * names, and both walks start at the root and fold one name per level, so an empty list yields the
 * root itself. Values sit in a plain vector and are found by a linear scan, while subkeys are
 * found through their map's folded keys.
 */
#include "platform/registry/registry_tree.h"

#include <algorithm>

namespace platform {
namespace {

auto FindValueIn(auto& values, const std::wstring& valueName) {
    const std::wstring folded = FoldKeyName(valueName);
    return std::find_if(values.begin(), values.end(),
                        [&](const auto& entry) { return FoldKeyName(entry.first) == folded; });
}

}  // namespace

// The pointer aims into the values vector, so a later SetValue that appends, or a DeleteValue, can
// leave it dangling.
const RegistryValue* RegistryTreeKey::FindValue(const std::wstring& valueName) const {
    auto it = FindValueIn(values, valueName);
    return it == values.end() ? nullptr : &it->second;
}

void RegistryTreeKey::SetValue(const std::wstring& valueName, const RegistryValue& value) {
    auto it = FindValueIn(values, valueName);
    if (it == values.end()) {
        values.emplace_back(valueName, value);
    } else {
        // Only type and data change; the entry keeps its first spelling.
        it->second = value;
    }
}

bool RegistryTreeKey::DeleteValue(const std::wstring& valueName) {
    auto it = FindValueIn(values, valueName);
    if (it == values.end()) return false;
    values.erase(it);
    return true;
}

const RegistryTreeKey* RegistryTree::Find(const std::vector<std::wstring>& names) const {
    const RegistryTreeKey* key = &root_;
    for (const auto& name : names) {
        auto it = key->subkeys.find(FoldKeyName(name));
        if (it == key->subkeys.end()) return nullptr;
        key = &it->second;
    }
    return key;
}

RegistryTreeKey& RegistryTree::FindOrCreate(const std::vector<std::wstring>& names) {
    RegistryTreeKey* key = &root_;
    for (const auto& name : names) {
        auto [it, created] = key->subkeys.try_emplace(FoldKeyName(name));
        // An existing key keeps its name, even when this path spells it differently.
        if (created) it->second.name = name;
        key = &it->second;
    }
    return *key;
}

std::vector<std::wstring> SubkeyNames(const RegistryTreeKey& key) {
    std::vector<std::wstring> names;
    names.reserve(key.subkeys.size());
    for (const auto& [folded, subkey] : key.subkeys) names.push_back(subkey.name);
    return names;
}

bool RegistryKeySnapshot::EnumSubkey(uint32_t index, size_t capacityChars,
                                     std::wstring* name) const {
    // The 1 counts the terminating NUL: "Control" has 7 characters and needs a capacity of 8.
    if (index >= names_.size() || names_[index].size() + 1 > capacityChars) return false;
    *name = names_[index];
    return true;
}

}  // namespace platform
