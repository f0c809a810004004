#include "platform/linux/resolv_conf.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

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

bool WriteFileAtomically(const std::string& path, const std::string& text, unsigned mode) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0;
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

bool ReadLink(const std::string& path, std::string& target) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    target.assign(buffer, static_cast<size_t>(n));
    return true;
}

bool ReplaceWithLink(const std::string& path, const std::string& target) {
    // A fresh name beside path, then one rename: readers see the old entry or the link.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp = path + ".link" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        if (::symlink(target.c_str(), temp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (::rename(temp.c_str(), path.c_str()) == 0) return true;
        ::unlink(temp.c_str());
        return false;
    }
    return false;
}

bool IsPlainIpv4(const std::string& text) {
    // inet_pton takes exactly four decimal parts; leading zeros are refused as well,
    // so the text cannot mean two different addresses to two readers.
    in_addr address{};
    if (text.empty() || text.size() > 15 || ::inet_pton(AF_INET, text.c_str(), &address) != 1)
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
    return ReadTextFile(BackupPath(), saved) ? ParseNameservers(saved) : std::vector<std::string>{};
}

bool ResolvConfFile::SetServers(const std::vector<std::string>& servers) {
    if (servers.empty() || servers.size() > kMaxServers) return false;
    for (const auto& s : servers)
        if (!IsPlainIpv4(s)) return false;

    std::string text;
    const bool exists = ReadTextFile(path_, text);
    if (!exists) text.clear();
    // Keep the file we replace, once: a second write must not save our own file. A
    // link (to a file another program keeps) is kept as the link.
    std::string target;
    const bool danglingLink = !exists && ReadLink(path_, target);
    if (((exists && !HasMark(text)) || danglingLink) && !SaveOriginal(text)) return false;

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
    return WriteFileAtomically(path_, out, 0644);
}

bool ResolvConfFile::SaveOriginal(const std::string& text) const {
    std::string target;
    if (!ReadLink(path_, target)) return WriteFileAtomically(BackupPath(), text, 0644);
    return ReplaceWithLink(BackupPath(), target);
}

bool ResolvConfFile::Revert() {
    std::string text;
    if (!ReadTextFile(path_, text)) return false;
    if (!HasMark(text)) return true;
    std::string target;
    if (ReadLink(BackupPath(), target)) {
        if (!ReplaceWithLink(path_, target)) return false;
    } else {
        std::string saved;
        if (!ReadTextFile(BackupPath(), saved)) return false;
        if (!WriteFileAtomically(path_, saved, 0644)) return false;
    }
    ::unlink(BackupPath().c_str());
    return true;
}

}  // namespace platform::lnx
