/*
 * Keeps two registry hives as text files and parses a file anew whenever a call needs it, so no
 * tree is held between calls. GetValue, SetValue and DeleteValue first look for a binding; one
 * that matches handles the call alone, without the file. Otherwise Load supplies the tree, and
 * changes go through Modify, which locks, loads, edits, formats and replaces the file. Subkey
 * providers add keys and values to what OpenKey and GetValue find, with stored values taking
 * precedence.
 */
#include "platform/registry/file_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/process/durable_file.h"
#include "platform/process/paths.h"
#include "platform/registry/reg_file.h"

namespace platform {
namespace {

constexpr off_t kMaxHiveBytes = 16 * 1024 * 1024;

// Owns one descriptor, with -1 for none. Copying is barred because two owners would close the same
// number twice.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

std::string Folder(const std::string& file) {
    const std::string parent = ParentPath(file);
    return parent.empty() ? (file.rfind('/', 0) == 0 ? "/" : ".") : parent;
}

// mkdir -p; existing folders are left as they are.
bool MakeFolders(const std::string& folder, mode_t mode) {
    if (folder.empty() || folder == "/" || folder == ".") return true;
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // Parents come first, since mkdir makes one level only. CreateFolder also accepts a folder
    // that another process made after the stat above.
    return MakeFolders(Folder(folder), mode) && CreateFolder(folder, mode);
}

// The hive file's lock, held for one change.
class HiveLock {
  public:
    // The lock sits on a separate ".lock" file, which can be taken before the hive file exists and
    // is not touched when that file is replaced. flock is advisory: it holds back only those who
    // take it too.
    HiveLock(const std::string& file, mode_t mode)
        : fd_(open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode)) {
        if (fd_.get() < 0) return;
        int rc;
        do {
            rc = flock(fd_.get(), LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        locked_ = rc == 0;
    }
    bool locked() const { return locked_; }

  private:
    UniqueFd fd_;  // closing it releases the lock
    bool locked_ = false;
};

// The lengths must agree, so "*" stands for exactly one key name. The pattern was folded when it
// was bound, so only the names are folded here. What each "*" met is collected in order and in the
// caller's spelling: if the second of two pattern names is "*" and the key's second name is "Foo",
// the result is {"Foo"}. matches is written only on a full match.
bool Matches(const std::vector<std::wstring>& pattern, const std::vector<std::wstring>& names,
             std::vector<std::wstring>* matches) {
    if (pattern.size() != names.size()) return false;
    std::vector<std::wstring> found;
    for (size_t i = 0; i < names.size(); ++i) {
        if (pattern[i] == L"*") {
            found.push_back(names[i]);
        } else if (pattern[i] != FoldKeyName(names[i])) {
            return false;
        }
    }
    *matches = std::move(found);
    return true;
}

std::vector<std::wstring> Folded(const std::vector<std::wstring>& names) {
    std::vector<std::wstring> folded;
    for (const auto& name : names) folded.push_back(FoldKeyName(name));
    return folded;
}

// A value of 10 bytes fits a capacity of 10 but not of 8. When it does not fit, *value stays
// untouched and the caller gets the same false as for a missing value.
bool FitsInto(const RegistryValue& found, size_t capacityBytes, RegistryValue* value) {
    if (found.data.size() > capacityBytes) return false;
    *value = found;
    return true;
}

}  // namespace

// ConfigHome has already been through SystemPath; the second pass leaves a path inside the sandbox
// where it is.
HiveFiles DefaultHiveFiles() {
    return {SystemPath("/var/lib/VokDnsOpt/HKEY_LOCAL_MACHINE.reg"),
            SystemPath(ConfigHome() + "/VokDnsOpt/HKEY_CURRENT_USER.reg")};
}

FileRegistry::FileRegistry(HiveFiles files) : files_(std::move(files)) {}

const std::string& FileRegistry::HiveFile(Hive hive) const {
    return hive == Hive::LocalMachine ? files_.machine : files_.user;
}

void FileRegistry::Bind(Hive hive, const std::wstring& keyPattern, const std::wstring& valueName,
                        std::shared_ptr<RegistryBinding> binding) {
    // Folding once here lets the lookups compare directly with folded names.
    bindings_.push_back(
        {hive, Folded(SplitKeyPath(keyPattern)), FoldKeyName(valueName), std::move(binding)});
}

void FileRegistry::ProvideSubkeys(Hive hive, const std::wstring& keyPath,
                                  std::shared_ptr<RegistrySubkeyProvider> provider) {
    providers_.push_back({hive, Folded(SplitKeyPath(keyPath)), std::move(provider)});
}

bool FileRegistry::Load(Hive hive, RegistryTree* tree) const {
    // Non-blocking, so that a FIFO in the file's place fails the read instead of
    // waiting for a writer; a regular file reads as ever.
    UniqueFd fd(open(HiveFile(hive).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // A missing file counts as an empty hive, which lets the first change create it. Other errors
    // fail, so that Modify does not replace a hive it could not read with an almost empty one.
    if (fd.get() < 0) {
        if (errno != ENOENT) return false;
        *tree = RegistryTree();
        return true;
    }
    struct stat st {};
    // fstat examines the opened file itself, so the name cannot come to mean another file between
    // check and read.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxHiveBytes) {
        return false;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // The file may grow after fstat, so the limit is checked again as the text comes in.
        if (text.size() > static_cast<size_t>(kMaxHiveBytes)) return false;
    }
    return ParseRegFile(hive, text, tree);
}

bool FileRegistry::Modify(Hive hive, const std::function<bool(RegistryTree&)>& change) {
    const std::string& file = HiveFile(hive);
    // The per-user hive may hold identifiers; only its owner reads it.
    const mode_t fileMode = hive == Hive::LocalMachine ? 0644 : 0600;
    const mode_t folderMode = hive == Hive::LocalMachine ? 0755 : 0700;
    if (!MakeFolders(Folder(file), folderMode)) return false;
    // The lock covers the load as well as the replacement and is released on return. If the tree
    // were loaded before it, two processes could start from the same text and the later write
    // would drop the other's change.
    HiveLock lock(file, fileMode);
    if (!lock.locked()) return false;

    RegistryTree tree;
    // A change that returns false leaves the hive file as it was.
    if (!Load(hive, &tree) || !change(tree)) return false;
    std::string text;
    if (!FormatRegFile(hive, tree, &text)) return false;

    return ReplaceFileDurably(file, text.data(), text.size(), fileMode);
}

// Bindings are tried in the order they were bound and the first match wins, so an exact pattern
// has to be bound before a "*" pattern that also covers its key. The returned pointer is borrowed
// from bindings_.
RegistryBinding* FileRegistry::FindBinding(Hive hive, const std::vector<std::wstring>& names,
                                           const std::wstring& valueName,
                                           std::vector<std::wstring>* matches) const {
    const std::wstring folded = FoldKeyName(valueName);
    for (const auto& bound : bindings_) {
        if (bound.hive == hive && bound.valueName == folded &&
            Matches(bound.pattern, names, matches)) {
            return bound.binding.get();
        }
    }
    return nullptr;
}

// Unlike a binding's pattern, a provider's path is compared as a whole, with no "*" handling.
RegistrySubkeyProvider* FileRegistry::FindProvider(Hive hive,
                                                   const std::vector<std::wstring>& names) const {
    const std::vector<std::wstring> folded = Folded(names);
    for (const auto& provided : providers_) {
        if (provided.hive == hive && provided.path == folded) return provided.provider.get();
    }
    return nullptr;
}

std::unique_ptr<RegistryKey> FileRegistry::OpenKey(Hive hive, const std::wstring& path) {
    RegistryTree tree;
    if (!Load(hive, &tree)) return nullptr;
    const std::vector<std::wstring> names = SplitKeyPath(path);
    const RegistryTreeKey* stored = tree.Find(names);
    std::map<std::wstring, std::wstring> subkeys;  // folded -> spelling, in enumeration order
    bool exists = stored != nullptr;
    if (RegistrySubkeyProvider* provider = FindProvider(hive, names)) {
        // A provider makes its own key exist, even with nothing stored and no subkeys to offer.
        exists = true;
        for (const auto& key : provider->Subkeys())
            subkeys.emplace(FoldKeyName(key.name), key.name);
    } else if (!exists && !names.empty()) {
        // A synthesised subkey exists even when nothing is stored for it.
        const std::vector<std::wstring> parent(names.begin(), names.end() - 1);
        if (RegistrySubkeyProvider* parentProvider = FindProvider(hive, parent)) {
            const std::wstring folded = FoldKeyName(names.back());
            for (const auto& key : parentProvider->Subkeys()) {
                if (FoldKeyName(key.name) == folded) exists = true;
            }
        }
    }
    if (!exists) return nullptr;
    if (stored) {
        // Assignment overwrites where emplace would not: when a stored and a provided name fold
        // alike, one subkey remains, in the stored spelling.
        for (const auto& [folded, subkey] : stored->subkeys) subkeys[folded] = subkey.name;
    }
    std::vector<std::wstring> ordered;
    for (auto& [folded, name] : subkeys) ordered.push_back(std::move(name));
    return std::make_unique<RegistryKeySnapshot>(std::move(ordered));
}

bool FileRegistry::GetValue(Hive hive, const std::wstring& path, const std::wstring& name,
                            size_t capacityBytes, RegistryValue* value) {
    const std::vector<std::wstring> names = SplitKeyPath(path);
    std::vector<std::wstring> matches;
    if (RegistryBinding* binding = FindBinding(hive, names, name, &matches)) {
        RegistryValue found;
        // The binding has the last word: if its Get fails, neither the file nor a provider is
        // asked.
        return binding->Get(matches, &found) && FitsInto(found, capacityBytes, value);
    }
    RegistryTree tree;
    if (!Load(hive, &tree)) return false;
    if (const RegistryTreeKey* key = tree.Find(names)) {
        if (const RegistryValue* found = key->FindValue(name)) {
            return FitsInto(*found, capacityBytes, value);
        }
    }
    // The hive's root has no parent, and names.end() - 1 below needs at least one name.
    if (names.empty()) return false;
    const std::vector<std::wstring> parent(names.begin(), names.end() - 1);
    RegistrySubkeyProvider* provider = FindProvider(hive, parent);
    if (!provider) return false;
    const std::wstring keyName = FoldKeyName(names.back());
    const std::wstring valueName = FoldKeyName(name);
    // A provider is registered for the parent key, so the last name of the path picks among its
    // subkeys. The search goes on past a matching key that lacks the value.
    for (const auto& key : provider->Subkeys()) {
        if (FoldKeyName(key.name) != keyName) continue;
        for (const auto& [synthesisedName, synthesised] : key.values) {
            if (FoldKeyName(synthesisedName) == valueName) {
                return FitsInto(synthesised, capacityBytes, value);
            }
        }
    }
    return false;
}

bool FileRegistry::SetValue(Hive hive, const std::wstring& path, const std::wstring& name,
                            const RegistryValue& value) {
    const std::vector<std::wstring> names = SplitKeyPath(path);
    std::vector<std::wstring> matches;
    // Bindings come before the check below, since a bound value is not written to the hive file
    // and need not be representable there.
    if (RegistryBinding* binding = FindBinding(hive, names, name, &matches)) {
        return binding->Set(matches, value);
    }
    // A name or key the file could not carry would make every later call on the hive fail.
    if (!RepresentablePath(names, name)) return false;
    return Modify(hive, [&](RegistryTree& tree) {
        tree.FindOrCreate(names).SetValue(name, value);
        return true;
    });
}

bool FileRegistry::DeleteValue(Hive hive, const std::wstring& path, const std::wstring& name) {
    const std::vector<std::wstring> names = SplitKeyPath(path);
    std::vector<std::wstring> matches;
    if (RegistryBinding* binding = FindBinding(hive, names, name, &matches)) {
        return binding->Delete(matches);
    }
    {
        // Nothing to delete: answer without taking the lock or creating folders.
        RegistryTree tree;
        if (!Load(hive, &tree)) return false;
        const RegistryTreeKey* key = tree.Find(names);
        if (!key || !key->FindValue(name)) return false;
    }
    return Modify(hive, [&](RegistryTree& tree) {
        // Looked up again under the lock, because another process may have removed the key or
        // value since the check above. Find goes first so that FindOrCreate does not create a key
        // just to delete from it.
        const RegistryTreeKey* found = tree.Find(names);
        return found && tree.FindOrCreate(names).DeleteValue(name);
    });
}

}  // namespace platform
