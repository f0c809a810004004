#include "platform/linux/resolv_conf.h"

#include <sys/file.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/process/durable_file.h"

namespace platform::lnx {

const char* const kResolvConfMark = "# Static DNS servers set by VokDnsOpt";

namespace {

constexpr size_t kMaxServers = 3;  // the C library reads no more

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool IsComment(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && (line[first] == '#' || line[first] == ';');
}

bool IsNameserverLine(const std::string& line) {
    const auto words = Words(line);
    return !IsComment(line) && !words.empty() && words[0] == "nameserver";
}

bool HasMark(const std::string& text) {
    return text.compare(0, std::char_traits<char>::length(kResolvConfMark), kResolvConfMark) == 0;
}

// The rest of our mark line when there was no file before our first write.
constexpr const char* kNoEarlierFile = "; there was no earlier file";

bool SaysNoEarlierFile(const std::string& text) {
    return HasMark(text) && text.compare(std::char_traits<char>::length(kResolvConfMark),
                                         std::char_traits<char>::length(kNoEarlierFile), kNoEarlierFile) == 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Our writers of one folder take turns: the saved copy and the file change together.
// The lock is on the folder itself, so no file of ours is left in /etc for it.
class FolderLock {
public:
    explicit FolderLock(const std::string& path)
        : fd_(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        int rc;
        do rc = ::flock(fd_, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        locked_ = rc == 0;
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

std::string Reason(const std::string& what, int error) {
    if (error == EFBIG)
        return what + " is larger than " + std::to_string(kMaxResolvConfBytes >> 20) + " MiB and is left as it is";
    return what + ": " + std::strerror(error);
}

}  // namespace

bool ReadTextFile(const std::string& path, std::string& text) {
    return ReadWholeFile(path, kMaxResolvConfBytes, &text);
}

bool IsPlainIpv4(const std::string& text) {
    // inet_pton takes exactly four decimal parts; leading zeros are refused as well,
    // so the text cannot mean two different addresses to two readers.
    // The whole text counts: inet_pton stops at a zero byte, a later reader may not.
    in_addr address{};
    if (text.empty() || text.size() > 15 ||
        text.find_first_not_of("0123456789.") != std::string::npos ||
        ::inet_pton(AF_INET, text.c_str(), &address) != 1)
        return false;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if ((i == 0 || text[i - 1] == '.') && text[i] == '0' && text[i + 1] != '.') return false;
    return true;
}

std::vector<std::string> ParseNameservers(const std::string& text) {
    std::vector<std::string> servers;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!IsNameserverLine(line)) continue;
        const auto words = Words(line);
        if (words.size() >= 2 && IsPlainIpv4(words[1])) servers.push_back(words[1]);
    }
    return servers;
}

bool IsStubOnly(const std::vector<std::string>& servers) {
    if (servers.empty()) return false;
    for (const auto& s : servers)
        if (s != "127.0.0.53" && s != "127.0.0.54") return false;
    return true;
}

std::vector<std::string> SystemNameservers(const std::string& resolvConf,
                                           const std::string& upstreamConf) {
    std::string text;
    if (!ReadTextFile(resolvConf, text)) return {};
    return FollowStub(ParseNameservers(text), upstreamConf);
}

std::vector<std::string> FollowStub(std::vector<std::string> servers, const std::string& upstreamConf) {
    if (!IsStubOnly(servers)) return servers;
    std::string upstream;
    if (!ReadTextFile(upstreamConf, upstream)) return {};
    return ParseNameservers(upstream);
}

ResolvConfFile::ResolvConfFile(std::string path) : path_(std::move(path)) {}

std::vector<std::string> ResolvConfFile::StaticServers() const {
    std::string text;
    if (!ReadTextFile(path_, text) || !HasMark(text)) return {};
    return ParseNameservers(text);
}

std::vector<std::string> ResolvConfFile::AutomaticServers() const {
    std::string text;
    if (!ReadTextFile(path_, text)) return {};
    if (!HasMark(text)) return ParseNameservers(text);
    std::string saved;
    if (SaysNoEarlierFile(text)) return {};
    return ReadTextFile(BackupPath(), saved) ? ParseNameservers(saved) : std::vector<std::string>{};
}

bool ResolvConfFile::Fail(std::string why) {
    lastError_ = std::move(why);
    return false;
}

bool ResolvConfFile::SetServers(const std::vector<std::string>& servers) {
    lastError_.clear();
    if (servers.empty() || servers.size() > kMaxServers) return Fail("one to three servers are written");
    for (const auto& s : servers)
        if (!IsPlainIpv4(s)) return Fail("only plain IPv4 addresses are written");

    const FolderLock lock(path_);
    if (!lock.Locked()) return Fail(Reason(FolderOf(path_), errno));
    struct stat entry {};
    const bool present = ::lstat(path_.c_str(), &entry) == 0;
    if (!present && errno != ENOENT) return Fail(Reason(path_, errno));
    std::string text;
    if (!ReadTextFile(path_, text)) {
        const int error = errno;
        // Only nothing at all, or a link to a file that is gone, may be written unread.
        struct stat target {};
        if (present && (!S_ISLNK(entry.st_mode) || ::stat(path_.c_str(), &target) == 0 || errno != ENOENT))
            return Fail(Reason(path_, error));
        text.clear();
    }
    const bool ours = present && HasMark(text);
    // The way back: our own file names it already; a file someone else put there is
    // saved; no file at all is remembered in the mark.
    const bool noEarlierFile = ours ? SaysNoEarlierFile(text) : !present;
    bool madeCopy = false;
    if (present && !ours && !SaveOriginal(&madeCopy)) return Fail(Reason(BackupPath(), errno));

    std::string out = std::string(kResolvConfMark) +
                      (noEarlierFile ? std::string(kNoEarlierFile) : "; the earlier file is " + BackupPath()) + "\n";
    std::string serverLines;
    for (const auto& s : servers) serverLines += "nameserver " + s + "\n";
    bool placed = false;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        const bool markLine = first && HasMark(line);
        first = false;
        if (markLine) continue;
        if (IsNameserverLine(line)) {
            if (!placed) out += serverLines;
            placed = true;
            continue;
        }
        out += line + "\n";
    }
    if (!placed) out += serverLines;
    // The new file is read as the one it replaces was: same mode, same owner.
    struct stat like {};
    const bool written =
        ::stat(path_.c_str(), &like) != 0
            ? ReplaceFileDurably(path_, out.data(), out.size(), 0644)
            : ReplaceFileDurably(path_, out.data(), out.size(), like.st_mode & 07777, static_cast<int>(like.st_uid),
                                 static_cast<int>(like.st_gid));
    if (!written) {
        const int error = errno;
        // Nothing changed, so a copy made for this write leads back to nothing.
        if (madeCopy) RemoveFile(BackupPath());
        return Fail(Reason(path_, error));
    }
    // A copy from before a file that has gone since leads nowhere either.
    if (noEarlierFile && !ours) ::unlink(BackupPath().c_str());
    return true;
}

bool ResolvConfFile::SaveOriginal(bool* made) {
    // A second name for the entry itself (a link stays a link, a file keeps its mode and
    // owner). An older copy is replaced only once the new one is whole.
    if (LinkFile(path_, BackupPath())) {
        *made = true;
        return true;
    }
    if (errno != EEXIST) return false;
    const std::string fresh = PendingReplacementPath(BackupPath());
    ::unlink(fresh.c_str());
    if (!LinkFile(path_, fresh)) return false;
    const bool renamed = RenameFile(fresh, BackupPath());
    const int error = errno;
    // A rename between two names of one file does nothing: the copy is the file already.
    ::unlink(fresh.c_str());
    errno = error;
    if (!renamed) return false;
    *made = true;
    return true;
}

bool ResolvConfFile::Revert() {
    lastError_.clear();
    const FolderLock lock(path_);
    if (!lock.Locked()) return Fail(Reason(FolderOf(path_), errno));
    std::string text;
    if (!ReadTextFile(path_, text)) return errno == ENOENT || Fail(Reason(path_, errno));
    if (!HasMark(text)) return true;
    if (SaysNoEarlierFile(text)) {
        if (!RemoveFile(path_) && errno != ENOENT) return Fail(Reason(path_, errno));
    } else if (!RenameFile(BackupPath(), path_)) {
        if (errno == ENOENT) return Fail("the saved copy " + BackupPath() + " is gone");
        return Fail(Reason(BackupPath(), errno));
    }
    SyncFolderOf(path_);
    return true;
}

}  // namespace platform::lnx
