#include "platform/process/durable_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>

namespace platform {
namespace {

FileCallHook& Hook() {
    static FileCallHook hook;
    return hook;
}

// False, with errno set, when the hook fails the call.
bool Allowed(FileCall call) {
    const FileCallHook& hook = Hook();
    if (!hook) return true;
    const int error = hook(call);
    if (error == 0) return true;
    errno = error;
    return false;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Closes the descriptor and keeps the errno of the failure that led here.
void CloseKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        if (!Allowed(FileCall::Write)) return false;
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Gives the unnamed file fd the name pending.
bool NameTemporary(int fd, const std::string& pending) {
    if (!Allowed(FileCall::Link)) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, pending.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc, the descriptor itself (needs the right to search any folder).
    return errno == ENOENT && ::linkat(fd, "", AT_FDCWD, pending.c_str(), AT_EMPTY_PATH) == 0;
}

}  // namespace

const char* FileCallName(FileCall call) {
    switch (call) {
        case FileCall::CreateTemporary: return "create-temporary";
        case FileCall::Write: return "write";
        case FileCall::Sync: return "sync";
        case FileCall::Link: return "link";
        case FileCall::Rename: return "rename";
        case FileCall::Remove: return "remove";
        case FileCall::SyncFolder: return "sync-folder";
    }
    return "?";
}

void SetFileCallHook(FileCallHook hook) { Hook() = std::move(hook); }

std::string PendingReplacementPath(const std::string& path) { return path + ".vokdnsopt-new"; }

bool ReplaceFileDurably(const std::string& path, const void* data, size_t size, unsigned mode, int owner,
                        int group) {
    // A file rewritten in place would keep its owner: as root (sudo over a user's
    // files), so does its replacement, or the user could no longer read it.
    struct stat old {};
    if (owner == -1 && group == -1 && ::geteuid() == 0 && ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        owner = static_cast<int>(old.st_uid);
        group = static_cast<int>(old.st_gid);
    }
    const std::string pending = PendingReplacementPath(path);
    // Left by a replacement that ended before its rename.
    ::unlink(pending.c_str());
    if (!Allowed(FileCall::CreateTemporary)) return false;
    // Unnamed until it is whole, so that a crash while writing leaves nothing behind.
    bool named = false;
    int fd = ::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        fd = ::open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode));
        named = true;
    }
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    if (ok && (owner != -1 || group != -1))
        ok = ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
    ok = ok && WriteAll(fd, static_cast<const char*>(data), size);
    ok = ok && Allowed(FileCall::Sync) && ::fsync(fd) == 0;
    if (ok && !named) named = ok = NameTemporary(fd, pending);
    if (!ok) {
        CloseKeepingErrno(fd);
        if (named) {
            const int saved = errno;
            ::unlink(pending.c_str());
            errno = saved;
        }
        return false;
    }
    if (::close(fd) != 0 || !RenameFile(pending, path)) {
        const int saved = errno;
        ::unlink(pending.c_str());
        errno = saved;
        return false;
    }
    // The new content is in place whatever this says; it only makes the rename last.
    SyncFolderOf(path);
    return true;
}

bool ReadWholeFile(const std::string& path, size_t maxSize, std::string* bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > maxSize) {
        ::close(fd);
        errno = EFBIG;
        return false;
    }
    std::string read;
    char buffer[16384];
    int error = 0;
    try {
        for (;;) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(read.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0) break;
            if (read.size() + static_cast<size_t>(n) > maxSize) {
                error = EFBIG;
                break;
            }
            read.append(buffer, static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    ::close(fd);
    if (error != 0) {
        errno = error;
        return false;
    }
    *bytes = std::move(read);
    return true;
}

bool LinkFile(const std::string& from, const std::string& to) {
    return Allowed(FileCall::Link) && ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
    return Allowed(FileCall::Rename) && ::rename(from.c_str(), to.c_str()) == 0;
}

bool RenameFileNoReplace(const std::string& from, const std::string& to) {
    if (!Allowed(FileCall::Rename)) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    return ::unlink(from.c_str()) == 0;
}

bool RemoveFile(const std::string& path) { return Allowed(FileCall::Remove) && ::unlink(path.c_str()) == 0; }

bool SyncFolderOf(const std::string& path) {
    if (!Allowed(FileCall::SyncFolder)) return false;
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    CloseKeepingErrno(fd);
    return ok;
}

}  // namespace platform
