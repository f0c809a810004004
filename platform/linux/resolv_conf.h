// platform/linux/resolv_conf: resolv.conf files: reading their name servers, following
// the local stub of the resolver manager to its upstream list, and the plain-file
// backend that sets static servers by rewriting the file (with the earlier file kept
// beside it under a second name for the way back).
#pragma once

#include <string>
#include <vector>

namespace platform::lnx {

inline constexpr const char* kResolvConfPath = "/etc/resolv.conf";
// Where systemd-resolved lists the servers it forwards to.
inline constexpr const char* kResolvedUpstreamPath = "/run/systemd/resolve/resolv.conf";

// The "nameserver" addresses of a resolv.conf text, in file order: strict IPv4 and
// IPv6 literals (an IPv6 one with a zone index, which names a link, is left out).
std::vector<std::string> ParseNameservers(const std::string& text);

// Only the resolver manager's local stub listeners (127.0.0.53, 127.0.0.54).
bool IsStubOnly(const std::vector<std::string>& servers);

// The servers the system resolves with: the file's, or, when it points at the local
// stub, those of the upstream file.
std::vector<std::string> SystemNameservers(const std::string& resolvConf,
                                           const std::string& upstreamConf);
// servers, or the upstream file's when they are only the local stub.
std::vector<std::string> FollowStub(std::vector<std::string> servers, const std::string& upstreamConf);

// A strict dotted quad ("a.b.c.d", decimal parts 0-255), the only form written.
bool IsPlainIpv4(const std::string& text);

// Static servers kept in one resolv.conf-style file. Writing marks the file as ours and
// keeps the file it replaces beside it, as it stood (a symbolic link stays a link, a file
// keeps its mode and owner): the first write only, so a later write, even one after
// another program rewrote the file, never replaces the saved copy. Reverting renames the
// saved copy back. A file that is there but cannot be read is never replaced.
class ResolvConfFile {
public:
    explicit ResolvConfFile(std::string path);

    const std::string& Path() const { return path_; }
    std::string BackupPath() const { return path_ + ".vokdnsopt-saved"; }

    // The file's servers when it carries our mark, else none.
    std::vector<std::string> StaticServers() const;
    // The servers the file had before we wrote it (the saved copy), else its own.
    std::vector<std::string> AutomaticServers() const;
    // One to three plain IPv4 addresses; other lines of the file (search, options) stay.
    bool SetServers(const std::vector<std::string>& servers);
    // Puts the saved file back; true also when the file was never ours.
    bool Revert();

private:
    bool SaveOriginal() const;
    std::string path_;
};

// The mark written as the first line of a file we wrote.
extern const char* const kResolvConfMark;

// Reads a whole small file; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string& text);
// Writes through a temporary file in the same folder and renames it over path; the new
// file gets mode and, unless they are -1, owner and group.
bool WriteFileAtomically(const std::string& path, const std::string& text, unsigned mode,
                         int owner = -1, int group = -1);

}  // namespace platform::lnx
