/*
 * Answers registry calls from one in-memory tree per hive, with a single mutex guarding both. A
 * path is split into key names, the names lead to a node of the tree, and values and subkey names
 * are handed out from there while the lock is held. Text import and export go through the parser
 * and writer of the .reg format.
 */
#include "platform/registry/memory_registry.h"

#include "platform/registry/reg_file.h"

namespace platform {

bool MemoryRegistry::LoadRegText(Hive hive, std::string_view text) {
    // Parsing into a local tree first leaves the hive as it was when the text is rejected.
    RegistryTree tree;
    if (!ParseRegFile(hive, text, &tree)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    Tree(hive) = std::move(tree);
    return true;
}

std::string MemoryRegistry::ExportRegText(Hive hive) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    // On failure text is not touched, so the empty string goes back.
    FormatRegFile(hive, Tree(hive), &text);
    return text;
}

std::unique_ptr<RegistryKey> MemoryRegistry::OpenKey(Hive hive, const std::wstring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const RegistryTreeKey* key = Tree(hive).Find(SplitKeyPath(path));
    if (!key) return nullptr;
    return std::make_unique<RegistryKeySnapshot>(SubkeyNames(*key));
}

bool MemoryRegistry::GetValue(Hive hive, const std::wstring& path, const std::wstring& name,
                              size_t capacityBytes, RegistryValue* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    const RegistryTreeKey* key = Tree(hive).Find(SplitKeyPath(path));
    const RegistryValue* found = key ? key->FindValue(name) : nullptr;
    // Data that fit exactly pass: 4 bytes with a capacity of 4.
    if (!found || found->data.size() > capacityBytes) return false;
    *value = *found;
    return true;
}

bool MemoryRegistry::SetValue(Hive hive, const std::wstring& path, const std::wstring& name,
                              const RegistryValue& value) {
    // Refuses what the file store refuses, so code tested here fails there in no new way.
    const std::vector<std::wstring> names = SplitKeyPath(path);
    if (!RepresentablePath(names, name)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    Tree(hive).FindOrCreate(names).SetValue(name, value);
    return true;
}

bool MemoryRegistry::DeleteValue(Hive hive, const std::wstring& path, const std::wstring& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<std::wstring> names = SplitKeyPath(path);
    // Without this check FindOrCreate would add the missing key as a side effect of a delete.
    if (!Tree(hive).Find(names)) return false;
    return Tree(hive).FindOrCreate(names).DeleteValue(name);
}

}  // namespace platform
