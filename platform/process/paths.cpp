/*
 * Works out the program's folders from environment variables and does the path text work this
 * needs. StateHome and ConfigHome take an absolute XDG value or a folder under HOME, then pass it
 * through SystemPath, which moves it below the sandbox root when one is set. Nothing is cached:
 * each call reads the environment again. CreateFolder and CreateFolders change the file system,
 * while the text operations work on the string alone.
 */
#include "platform/process/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string Home() {
    std::string home = Env("HOME");
    return home.empty() ? "/root" : home;
}

// An XDG variable counts only when it holds an absolute path.
std::string XdgHome(const char* variable, const char* fallbackUnderHome) {
    std::string value = Env(variable);
    if (!value.empty() && value[0] == '/') return value;
    return Home() + "/" + fallbackUnderHome;
}

}  // namespace

std::optional<std::string> SandboxRoot() {
    std::string root = Env("VOKDNSOPT_ROOT");
    if (root.empty()) return std::nullopt;
    return root;
}

std::string SystemPath(const std::string& absolutePath) {
    const auto root = SandboxRoot();
    if (!root) return absolutePath;
    // Canonicalise the inner path alone first, so ".." cannot climb out of the root.
    const std::string inner = CanonicalizePath("/" + absolutePath);
    // With the root "/tmp/box", an inner "/etc" gives "/tmp/box/etc" and an inner "/tmp/box/etc"
    // stays as it is. The '/' added in the test keeps "/tmp/boxes" from counting as inside.
    const std::string base = CanonicalizePath(*root);
    // A path in the sandbox already is the sandbox's own.
    if (base != "/" && (inner == base || inner.starts_with(base + "/"))) return inner;
    return base + (inner == "/" ? "" : inner);
}

// In a sandbox the homes move into it too, so that nothing the program keeps (the
// history, the cloud settings' cache, crash reports) lands in the real ones.
std::string StateHome() { return SystemPath(XdgHome("XDG_STATE_HOME", ".local/state")); }
std::string ConfigHome() { return SystemPath(XdgHome("XDG_CONFIG_HOME", ".config")); }

std::string RuntimeDir() {
    std::string dir = Env("XDG_RUNTIME_DIR");
    return !dir.empty() && dir[0] == '/' ? dir : "/tmp";
}

// Takes '%' signs in pairs from left to right. Inserted values are not scanned again, so a '%'
// inside one stays literal. An unknown name, or the empty one in "%%", is copied with both its
// signs, and a '%' without a partner ends the scan with the rest copied. Backslashes change last,
// so those in inserted values change too.
std::string ExpandEnvironmentStrings(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('%', i);
        if (open == std::string::npos) {
            out += text.substr(i);
            break;
        }
        const size_t close = text.find('%', open + 1);
        if (close == std::string::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, open - i);
        const std::string name = text.substr(open + 1, close - open - 1);
        if (name == "APPDATA" || name == "LOCALAPPDATA") {
            out += StateHome();
        } else if (const char* v = name.empty() ? nullptr : std::getenv(name.c_str())) {
            out += v;
        } else {
            out += text.substr(open, close - open + 1);
        }
        i = close + 1;
    }
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::string CanonicalizePath(const std::string& path) {
    std::string p = path;
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    const bool absolute = !p.empty() && p[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t slash = p.find('/', i);
        if (slash == std::string::npos) slash = p.size();
        std::string part = p.substr(i, slash - i);
        if (part == "..") {
            // A relative path keeps the ".." it cannot resolve: "a/../../b" gives "../b", and
            // "../../x" stays. In an absolute path a ".." at the root is dropped.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    // The result is never empty: "a/.." gives ".".
    return out.empty() ? (absolute ? "/" : ".") : out;
}

std::string ParentPath(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string ProgramFileName() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long target without an error, so a full buffer counts as failure. It adds no
    // terminator either, hence the explicit length below.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return "";
    return std::string(buffer.data(), static_cast<size_t>(n));
}

bool CreateFolder(const std::string& path, unsigned mode) {
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
    struct stat st{};
    // EEXIST also comes back for a plain file of that name, so only a folder, or a link to one,
    // passes.
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    // Starting at 1 skips the leading '/', which would give an empty name. For "/a/b" the loop
    // makes "/a" and the last call "/a/b".
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (!CreateFolder(path.substr(0, slash), mode)) return false;
    }
    return CreateFolder(path, mode);
}


// The canonical form comes first, so that no folder is made that a later ".." would only leave
// again.
bool EnsureStateHome() { return CreateFolders(CanonicalizePath(StateHome()), 0700); }

}  // namespace platform
