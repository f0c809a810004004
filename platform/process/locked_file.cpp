#include "platform/process/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace platform {

LockedFile::~LockedFile() { Close(); }

LockedFile::LockedFile(LockedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LockedFile LockedFile::Open(const std::string& path, Disposition disposition,
                            unsigned permissions) {
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    if (disposition == Disposition::CreateNew) flags |= O_EXCL;
    // Another process may set the file aside and create a new one between our open and
    // our lock; the lock then holds a file that is no longer at the path. Open again
    // until the locked file is the one the path names.
    constexpr int Attempts = 8;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const int fd = open(path.c_str(), flags, static_cast<mode_t>(permissions));
        if (fd < 0) return {};
        LockedFile file(fd);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) return {};
        struct stat held{};
        struct stat named{};
        if (fstat(fd, &held) != 0) return {};
        if (stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            return file;
        }
        // The file we created is gone again: a fresh one at the path is not ours to
        // take as created, so only an open of any file may try again.
        if (disposition == Disposition::CreateNew) return {};
    }
    return {};
}

void LockedFile::Close() {
    if (fd_ >= 0) close(std::exchange(fd_, -1));
}

bool LockedFile::Size(uint64_t* size) const {
    struct stat st{};
    if (!size || fd_ < 0 || fstat(fd_, &st) != 0 || st.st_size < 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool LockedFile::ReadFromStart(void* data, size_t size) const {
    if (fd_ < 0) return false;
    auto* out = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd_, out + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool LockedFile::Seek(uint64_t offset) {
    return fd_ >= 0 && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool LockedFile::Write(const void* data, size_t size) {
    if (fd_ < 0) return false;
    const auto* in = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd_, in + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool LockedFile::Truncate(uint64_t length) {
    return fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

bool LockedFile::Flush() { return fd_ >= 0 && fdatasync(fd_) == 0; }

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

}  // namespace platform
