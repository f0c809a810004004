// platform/registry/file_registry: the registry kept in files, one .reg text file per hive
// (see reg_file.h for the format), with room for live bindings.
//
// Files: the machine hive in /var/lib/VokDnsOpt/HKEY_LOCAL_MACHINE.reg, the user hive in
// $XDG_CONFIG_HOME/VokDnsOpt/HKEY_CURRENT_USER.reg (default ~/.config). When the sandbox
// root VOKDNSOPT_ROOT is set, both paths lie inside it (platform::SystemPath):
// $VOKDNSOPT_ROOT/var/lib/VokDnsOpt/... and $VOKDNSOPT_ROOT/home/u/.config/VokDnsOpt/...
//
// Every call reads the file afresh, so several processes share a hive. A change takes
// the hive's lock (flock on "<file>.lock" beside it), re-reads the file under the lock,
// changes it and replaces it atomically (temporary file in the same folder, fsync,
// rename), so no writer loses another's change and a reader never sees half a file.
// A missing file is an empty hive. A damaged file (unparsable, larger than 16 MiB, not
// a regular file) fails every call on that hive and is left as it is, for a person to
// look at; nothing replaces it until it can be read again.
//
// Live bindings (the Linux providers that serve values from the system):
//   Bind()           one value name under every key matching a pattern is read, written
//                    and deleted by a RegistryBinding instead of the file
//   ProvideSubkeys() the subkeys of one key are synthesised by a RegistrySubkeyProvider
//                    and overlaid by the stored ones: stored subkeys and values win
//                    over synthesised ones with the same name, and writes always go to
//                    the file
// Register bindings before the registry is used by more than one thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_tree.h"

namespace platform {

// Serves one value name. matches holds the key names that the pattern's "*" pieces
// matched, in order and spelled as the caller gave them (for the pattern
// "SYSTEM\...\Interfaces\*": the adapter name).
class RegistryBinding {
  public:
    virtual ~RegistryBinding() = default;
    // False when the value does not exist.
    virtual bool Get(const std::vector<std::wstring>& matches, RegistryValue* value) = 0;
    virtual bool Set(const std::vector<std::wstring>& matches, const RegistryValue& value) = 0;
    // False when there was no value to delete or it could not be deleted.
    virtual bool Delete(const std::vector<std::wstring>& matches) = 0;
};

struct SynthesisedKey {
    std::wstring name;
    std::vector<std::pair<std::wstring, RegistryValue>> values;
};

// Supplies the synthesised subkeys of one key, asked afresh for each call.
class RegistrySubkeyProvider {
  public:
    virtual ~RegistrySubkeyProvider() = default;
    virtual std::vector<SynthesisedKey> Subkeys() = 0;
};

struct HiveFiles {
    std::string machine;
    std::string user;
};

// The files for this process, from VOKDNSOPT_ROOT, XDG_CONFIG_HOME and HOME.
HiveFiles DefaultHiveFiles();

class FileRegistry : public Registry {
  public:
    explicit FileRegistry(HiveFiles files);

    // keyPattern is a key path in which a piece "*" matches any one key name.
    void Bind(Hive hive, const std::wstring& keyPattern, const std::wstring& valueName,
              std::shared_ptr<RegistryBinding> binding);
    void ProvideSubkeys(Hive hive, const std::wstring& keyPath,
                        std::shared_ptr<RegistrySubkeyProvider> provider);

    const std::string& HiveFile(Hive hive) const;

    std::unique_ptr<RegistryKey> OpenKey(Hive hive, const std::wstring& path) override;
    bool GetValue(Hive hive, const std::wstring& path, const std::wstring& name,
                  size_t capacityBytes, RegistryValue* value) override;
    bool SetValue(Hive hive, const std::wstring& path, const std::wstring& name,
                  const RegistryValue& value) override;
    bool DeleteValue(Hive hive, const std::wstring& path, const std::wstring& name) override;

  private:
    struct Bound {
        Hive hive;
        std::vector<std::wstring> pattern;  // folded
        std::wstring valueName;             // folded
        std::shared_ptr<RegistryBinding> binding;
    };
    struct Provided {
        Hive hive;
        std::vector<std::wstring> path;  // folded
        std::shared_ptr<RegistrySubkeyProvider> provider;
    };

    bool Load(Hive hive, RegistryTree* tree) const;
    // Runs change on the tree read under the lock and writes the result when it says so.
    bool Modify(Hive hive, const std::function<bool(RegistryTree&)>& change);
    RegistryBinding* FindBinding(Hive hive, const std::vector<std::wstring>& names,
                                 const std::wstring& valueName,
                                 std::vector<std::wstring>* matches) const;
    RegistrySubkeyProvider* FindProvider(Hive hive, const std::vector<std::wstring>& names) const;

    HiveFiles files_;
    std::vector<Bound> bindings_;
    std::vector<Provided> providers_;
};

}  // namespace platform
