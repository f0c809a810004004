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

// The IPv4 "nameserver" addresses of a resolv.conf text, in file order.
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
// keeps its mode and owner). A later write over our own file keeps that saved copy; a
// write over a file someone else put there since (a DHCP client, say) saves that file
// instead, since it is the one to go back to. Without any file at first, the mark says
// so and reverting removes our file. Reverting renames the saved copy back. A file that
// is there but cannot be read is never replaced. A failed write leaves no saved copy of
// its own behind. Writers of one folder take turns on a lock of the folder itself.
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
    // Puts the saved file back (or removes ours when there was none); true also when the
    // file was never ours.
    bool Revert();
    // Why the last SetServers or Revert failed, in a few words; empty after a success.
    const std::string& LastError() const { return lastError_; }

private:
    bool Fail(std::string why);
    // Links the file as the saved copy, replacing an older one; *made when it did.
    bool SaveOriginal(bool* made);
    std::string path_;
    std::string lastError_;
};

// The mark written as the first line of a file we wrote.
extern const char* const kResolvConfMark;

// The largest resolv.conf read (and so the largest one replaced).
inline constexpr size_t kMaxResolvConfBytes = 1 << 20;

// Reads a whole small file; false when it cannot be read (errno tells why: EFBIG for a
// file over kMaxResolvConfBytes).
bool ReadTextFile(const std::string& path, std::string& text);

}  // namespace platform::lnx
