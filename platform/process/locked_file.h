// platform/process/locked_file: a file held open for the whole process that no other process
// may write while we hold it.
//
// The original opens the file with read sharing only; here an exclusive advisory lock
// (flock) taken at open stands in for that: a second instance of the program fails to
// open the file, while plain readers still can. The permissions given at creation
// (0600 for the history) stand in for the hidden and system attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class LockedFile {
public:
    enum class Disposition {
        OpenAlways,  // open, creating the file when it is missing
        CreateNew,   // create; fail when the file exists
    };

    LockedFile() = default;
    ~LockedFile();
    LockedFile(LockedFile&& other) noexcept;
    LockedFile& operator=(LockedFile&& other) noexcept;
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Opens for reading and writing and takes the lock without waiting. The result is
    // not open when the file cannot be opened or another process holds the lock. The
    // locked file is always the one at path (same device and inode) when the lock was
    // taken: a file replaced in between is opened again.
    static LockedFile Open(const std::string& path, Disposition disposition,
                           unsigned permissions);

    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    bool Size(uint64_t* size) const;
    // Reads exactly size bytes from the start of the file; false on an error or when
    // the file holds fewer bytes.
    bool ReadFromStart(void* data, size_t size) const;
    bool Seek(uint64_t offset);
    // Writes all bytes at the current position; false on an error or a short write.
    bool Write(const void* data, size_t size);
    // Cuts (or extends) the file to length.
    bool Truncate(uint64_t length);
    // Makes the written data durable.
    bool Flush();

private:
    explicit LockedFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Renames from to to, replacing a file already called to.
bool MoveFileReplacing(const std::string& from, const std::string& to);
bool DeleteFile(const std::string& path);

}  // namespace platform
