/*
 * Builds a named mutex for one user from a file lock and a unix socket. CreateNamedMutex turns the
 * name into a lock file in the runtime folder; the process that gets the lock starts a detached
 * thread that answers requests through the installed handler, and one that finds it taken
 * remembers the holder's socket path. AskOtherInstances later asks each remembered path over a new
 * connection. The lock must come before the socket, because listening first removes whatever
 * stands at the socket's path.
 */
#include "platform/process/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/process/paths.h"

namespace platform {
namespace {

constexpr size_t MaxLine = 4096;
constexpr int TalkTimeoutMs = 1000;

std::atomic<InstanceRequestHandler> requestHandler{nullptr};

std::mutex peersMutex;
// Allocated once and never destroyed, so threads still running at exit can use it. Callers hold
// peersMutex.
std::vector<std::string>& Peers() {
    static auto* peers = new std::vector<std::string>;
    return *peers;
}

// An existing folder is accepted only if it passes the same checks as a new one. lstat does not
// follow a symbolic link, so a link at this name is refused; mode 0700 passes and 0750 does not.
bool PrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// A file name from the mutex name: letters, digits and {}-_. stay, others become '_'.
std::string FileStem(std::wstring_view name) {
    std::string stem = "vok-mutex-";
    for (wchar_t c : name) {
        const bool keep = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                          (c >= L'0' && c <= L'9') || c == L'{' || c == L'}' || c == L'-' ||
                          c == L'_' || c == L'.';
        // For example, "Local\App 1" becomes "vok-mutex-Local_App_1", which has no slash or space.
        stem += keep ? static_cast<char>(c) : '_';
    }
    return stem;
}

// Holder and asker each compute this path from the same folder and stem, so any change here must
// reach both. The strict comparison leaves room for the terminating zero: with Linux's 108-byte
// sun_path, 107 characters fit. The short name adds 26 characters, so a folder of up to 81 still
// works; beyond that the result is empty, which FillAddress rejects.
std::string SocketPath(const std::string& folder, const std::string& stem) {
    std::string path = folder + "/" + stem + ".sock";
    if (path.size() < sizeof(sockaddr_un{}.sun_path)) return path;
    // Deep sandbox folders: a short name from a hash of the long one.
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "/vok-%016llx.sock", static_cast<unsigned long long>(hash));
    path = folder + name;
    return path.size() < sizeof(sockaddr_un{}.sun_path) ? path : std::string();
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

void SetTimeouts(int fd) {
    // Splits milliseconds into seconds and microseconds: 1000 gives 1 and 0, 1500 would give 1 and
    // 500000.
    timeval tv{TalkTimeoutMs / 1000, (TalkTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool ReadLine(int fd, std::string* line) {
    line->clear();
    char c;
    while (line->size() < MaxLine) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // On end of stream, error or timeout, text already received counts as a line; nothing
        // received is a failure.
        if (n <= 0) return !line->empty();
        if (c == '\n') return true;
        *line += c;
    }
    return false;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could
        // end the process. send may take only part of the data, hence the loop.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A line break inside the text would end the message early at the reader, so each becomes a space.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// The other end of a connected socket runs as this process's user.
bool SameUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == ::geteuid();
}

// Serves one connection at a time on the listener thread, so a slow handler keeps later callers
// waiting.
void Serve(int listener) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors concern a single call or connection; others end the thread.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        std::string request;
        if (SameUser(fd)) {
            SetTimeouts(fd);
            if (ReadLine(fd, &request)) {
                // Loaded once, so a handler replaced meanwhile cannot change between the null test
                // and the call. With none set, the caller gets an empty line.
                InstanceRequestHandler handler = requestHandler.load();
                const std::string answer = handler ? OneLine(handler(request)) : std::string();
                WriteAll(fd, answer + "\n");
            }
        }
        ::close(fd);
    }
}

// A failure here is silent: the mutex stays held, but other instances get no answer from it.
void Listen(const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(path, &address)) return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ::unlink(path.c_str());  // we hold the lock: a socket left here is a dead holder's
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    std::thread(Serve, fd).detach();
}

}  // namespace

std::string RuntimeFolder() {
    // With a sandbox root there is no fallback: an unusable run folder gives an empty result.
    if (const auto root = SandboxRoot()) {
        const std::string folder = *root + "/run";
        return PrivateFolder(folder) ? folder : std::string();
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            return runtime;
    }
    // The user id in the name keeps the folders of different users apart.
    const std::string folder = "/tmp/vokdnsopt-" + std::to_string(::geteuid());
    return PrivateFolder(folder) ? folder : std::string();
}

NamedMutex CreateNamedMutex(std::wstring_view name) {
    NamedMutex result;
    const std::string folder = RuntimeFolder();
    if (folder.empty() || name.empty()) return result;
    const std::string stem = FileStem(name);
    const std::string lockPath = folder + "/" + stem + ".lock";
    // Held open for the life of the process, like the mutex handle it stands for.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return result;
    result.created = true;
    // flock belongs to the open file, not the process, so a second call with the same name in this
    // process also finds the lock taken.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        Listen(SocketPath(folder, stem));
        return result;
    }
    if (errno != EWOULDBLOCK) {
        ::close(fd);
        return NamedMutex{};
    }
    result.alreadyExisted = true;
    const std::string peer = SocketPath(folder, stem);
    std::lock_guard lock(peersMutex);
    auto& peers = Peers();
    // A path is kept once, so repeated calls for one name do not ask the same holder twice.
    if (!peer.empty() && std::find(peers.begin(), peers.end(), peer) == peers.end())
        peers.push_back(peer);
    return result;
}

void SetInstanceRequestHandler(InstanceRequestHandler handler) { requestHandler.store(handler); }

std::string AskInstance(const std::string& peer, const std::string& request) {
    sockaddr_un address;
    if (!FillAddress(peer, &address)) return {};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    SetTimeouts(fd);
    std::string answer;
    // Only the user's own instance is told anything or believed.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && SameUser(fd) &&
        WriteAll(fd, OneLine(request) + "\n"))
        ReadLine(fd, &answer);
    ::close(fd);
    return answer;
}

std::vector<std::pair<std::string, std::string>> AskOtherInstances(const std::string& request) {
    std::vector<std::string> peers;
    {
        // Copied under the lock and asked outside it, so a slow holder does not block
        // CreateNamedMutex.
        std::lock_guard lock(peersMutex);
        peers = Peers();
    }
    std::vector<std::pair<std::string, std::string>> answers;
    for (const auto& peer : peers) {
        std::string answer = AskInstance(peer, request);
        // A holder that replied with an empty line is left out just like one that did not reply.
        if (!answer.empty()) answers.emplace_back(peer, std::move(answer));
    }
    return answers;
}

}  // namespace platform
