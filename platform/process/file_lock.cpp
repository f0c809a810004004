/*
 * Holds an exclusive flock through a file descriptor that a movable object owns. Take opens the
 * lock file, then polls until it gets the lock or the wait runs out; the winner writes its program
 * name and pid into the file, and a loser that ran out of time reads them back. Closing the
 * descriptor gives the lock up, so moves empty the source to keep a single owner.
 */
#include "platform/process/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace platform {
namespace {

constexpr auto kRetryInterval = std::chrono::milliseconds(50);

std::string ThisProgram() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "?";
    const std::string file(path, static_cast<size_t>(n));
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole text.
    return file.substr(file.rfind('/') + 1);
}

void WriteHolder(int fd) {
    const std::string text = ThisProgram() + " " + std::to_string(::getpid()) + "\n";
    // Only for another process's message: a failure here costs nothing else.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, text.data(), text.size(), 0);
    }
}

FileLock::Holder ReadHolder(int fd) {
    char text[512] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    FileLock::Holder holder;
    if (n <= 0) return holder;
    std::string line(text, static_cast<size_t>(n));
    line = line.substr(0, line.find('\n'));
    // Splitting at the last space lets a program name hold spaces: "my tool 42" gives "my tool"
    // and 42.
    const size_t space = line.rfind(' ');
    if (space == std::string::npos) return holder;
    holder.program = line.substr(0, space);
    holder.pid = std::strtol(line.c_str() + space + 1, nullptr, 10);
    return holder;
}

}  // namespace

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock FileLock::Take(const std::string& path, unsigned mode, int waitMs, int* error, Holder* holder) {
    int ignored = 0;
    if (!error) error = &ignored;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        *error = errno;
        return {};
    }
    // From here the object owns fd, so each return without the lock closes it.
    FileLock lock(fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            WriteHolder(fd);
            *error = 0;
            return lock;
        }
        if (errno == EINTR) continue;
        *error = errno == EAGAIN ? EWOULDBLOCK : errno;
        // Checked after a failed try, so waitMs 0 still tries once; 120 tries at about 0, 50, 100
        // and 150 ms.
        if (*error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kRetryInterval);
    }
    if (holder && *error == EWOULDBLOCK) *holder = ReadHolder(fd);
    return {};
}

void FileLock::Release() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace platform
