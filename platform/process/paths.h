// platform/process/paths: where the program's files live, and path text operations.
//
// The original platform's folders map to the XDG homes: %APPDATA% is the state home
// ($XDG_STATE_HOME, default ~/.local/state), the per-user configuration is the config
// home ($XDG_CONFIG_HOME, default ~/.config). VOKDNSOPT_ROOT, when set, names a
// sandbox folder that stands in for the machine's system folders (SandboxRoot) and
// holds the homes as well: a home outside it moves inside (SystemPath).
// Paths are narrow UTF-8 texts; Windows-style separators are accepted and become '/'.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The sandbox root from VOKDNSOPT_ROOT, absent when unset or empty.
std::optional<std::string> SandboxRoot();

// A system path (for example "/var/lib/VokDnsOpt") inside the sandbox root when one is
// set, else unchanged. A path that already lies in the sandbox stays where it is.
std::string SystemPath(const std::string& absolutePath);

std::string StateHome();
std::string ConfigHome();
std::string RuntimeDir();  // $XDG_RUNTIME_DIR, else /tmp

// Replaces %NAME% references: %APPDATA% gives StateHome(), %LOCALAPPDATA% the same,
// any other name its environment value; an unknown name stays as written. Backslashes
// become '/'.
std::string ExpandEnvironmentStrings(const std::string& text);

// Lexical canonical form: '\' → '/', "." and empty segments dropped, ".." removes the
// segment before it (never above the root). No file system access.
std::string CanonicalizePath(const std::string& path);

// The folder part of a path without the trailing '/', "" for a bare name.
std::string ParentPath(const std::string& path);

// The program's own file (/proc/self/exe), "" when it cannot be read.
std::string ProgramFileName();

// Creates one folder level with the given mode; true when it exists afterwards.
bool CreateFolder(const std::string& path, unsigned mode);

// Creates the state home and any missing parents with mode 0700, as the XDG rules ask
// of a program about to write there; the folder the original platform names with
// %APPDATA% always exists, so callers may count on this one too.
bool EnsureStateHome();
// Creates path and every missing folder above it with the given mode.
bool CreateFolders(const std::string& path, unsigned mode);

}  // namespace platform
