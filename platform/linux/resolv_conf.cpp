#include "platform/linux/resolv_conf.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/net/ip_address.h"

namespace platform::lnx {

const char* const kResolvConfMark = "# Static DNS servers set by VokDnsOpt";

namespace {

constexpr size_t kMaxFileSize = 1 << 20;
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

}  // namespace

bool ReadTextFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return false;
    text = out.str();
    return text.size() <= kMaxFileSize;
}

bool WriteFileAtomically(const std::string& path, const std::string& text, unsigned mode,
                         int owner, int group) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0;
    if (ok && (owner != -1 || group != -1))
        ok = ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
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
        if (words.size() < 2) continue;
        if (IsPlainIpv4(words[1])) {
            servers.push_back(words[1]);
        } else if (const auto address = ParseIpAddress(words[1]); address && address->v6) {
            servers.push_back(words[1]);
        }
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
    return ReadTextFile(BackupPath(), saved) ? ParseNameservers(saved) : std::vector<std::string>{};
}

bool ResolvConfFile::SetServers(const std::vector<std::string>& servers) {
    if (servers.empty() || servers.size() > kMaxServers) return false;
    for (const auto& s : servers)
        if (!IsPlainIpv4(s)) return false;

    struct stat entry {};
    const bool present = ::lstat(path_.c_str(), &entry) == 0;
    if (!present && errno != ENOENT) return false;
    std::string text;
    if (!ReadTextFile(path_, text)) {
        // Only nothing at all, or a link to a file that is gone, may be written unread.
        struct stat target {};
        if (present && (!S_ISLNK(entry.st_mode) || ::stat(path_.c_str(), &target) == 0 || errno != ENOENT))
            return false;
        text.clear();
    }
    if (present && !HasMark(text) && !SaveOriginal()) return false;

    std::string out = std::string(kResolvConfMark) + "; the earlier file is " + BackupPath() + "\n";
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
    if (::stat(path_.c_str(), &like) != 0) return WriteFileAtomically(path_, out, 0644);
    return WriteFileAtomically(path_, out, like.st_mode & 07777, static_cast<int>(like.st_uid),
                               static_cast<int>(like.st_gid));
}

bool ResolvConfFile::SaveOriginal() const {
    // A second name for the entry itself (a link stays a link, a file keeps its mode and
    // owner); one saved by an earlier write is never replaced.
    if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, BackupPath().c_str(), 0) == 0) return true;
    return errno == EEXIST;
}

bool ResolvConfFile::Revert() {
    std::string text;
    if (!ReadTextFile(path_, text)) return false;
    if (!HasMark(text)) return true;
    return ::rename(BackupPath().c_str(), path_.c_str()) == 0;
}

}  // namespace platform::lnx
