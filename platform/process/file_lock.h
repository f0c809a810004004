// platform/process/file_lock: an exclusive lock that guards files replaced by renames.
//
// The lock is taken on a lock file of its own beside the guarded file, so a rename over
// the guarded file never drops it. The holder writes its program name and process id
// into the lock file, so that a process that finds the lock taken can say who has it.
// Only writers lock; readers of a file replaced by renames need no lock. The lock file
// stays when the lock is released (removing it would race with the next taker).
#pragma once

#include <string>

namespace platform {

class FileLock {
public:
    struct Holder {
        std::string program;  // the holder's program file name, without its folder
        long pid = 0;
    };

    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock at path (creating the file with mode), trying again for up to waitMs
    // while another process holds it. Not held: *error says why (EWOULDBLOCK: another
    // process holds it, *holder says which, as far as it wrote itself in; else the errno
    // of creating or opening the lock file).
    static FileLock Take(const std::string& path, unsigned mode, int waitMs, int* error, Holder* holder);

    bool Held() const { return fd_ >= 0; }
    void Release();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform
