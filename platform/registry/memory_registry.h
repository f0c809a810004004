// platform/registry/memory_registry: the registry held in memory, for tests.
//
// Behaves as the file store does (same tree model, same case rules, same buffer-size
// rule, the same names and depths refused) without touching a file. Hives can be loaded from and exported to .reg text, so
// a test can start from a fixture and compare what the code wrote.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"
#include "platform/registry/registry_tree.h"

namespace platform {

class MemoryRegistry : public Registry {
  public:
    // Replaces the hive with the text's keys; false (hive untouched) when it does not parse.
    bool LoadRegText(Hive hive, std::string_view text);
    // The hive as .reg text; empty when a name cannot be written.
    std::string ExportRegText(Hive hive) const;

    std::unique_ptr<RegistryKey> OpenKey(Hive hive, const std::wstring& path) override;
    bool GetValue(Hive hive, const std::wstring& path, const std::wstring& name,
                  size_t capacityBytes, RegistryValue* value) override;
    bool SetValue(Hive hive, const std::wstring& path, const std::wstring& name,
                  const RegistryValue& value) override;
    bool DeleteValue(Hive hive, const std::wstring& path, const std::wstring& name) override;

  private:
    RegistryTree& Tree(Hive hive) { return hive == Hive::LocalMachine ? machine_ : user_; }
    const RegistryTree& Tree(Hive hive) const {
        return hive == Hive::LocalMachine ? machine_ : user_;
    }

    mutable std::mutex mutex_;
    RegistryTree machine_;
    RegistryTree user_;
};

}  // namespace platform
