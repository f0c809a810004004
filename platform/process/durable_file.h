// platform/process/durable_file: files the user cannot afford to lose, replaced whole.
//
// ReplaceFileDurably writes the new content under a temporary name in the same folder
// (an unnamed file where the file system allows, named only for the last step), makes
// it durable, renames it over the old file and makes the folder durable: a reader, or
// the next start after a crash, sees the old content or the new one, never a mixture.
// The other calls are the few file operations around it (a whole read, links, renames,
// removals), each failing with errno set.
//
// Every call consults the file-call hook first, so that a test can fail a chosen call
// with an error or end the process there (a crash at that point). Without a hook the
// calls run as they are.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

enum class FileCall {
    CreateTemporary,  // the temporary file of a replacement
    Write,            // one write of its content
    Sync,             // its fsync
    Link,             // a hard link (the temporary named, a saved copy made)
    Rename,
    Remove,
    SyncFolder,
};
const char* FileCallName(FileCall call);

// Called before each file call; a non-zero result fails the call with that errno.
using FileCallHook = std::function<int(FileCall call)>;
void SetFileCallHook(FileCallHook hook);

// The name a replacement of path carries between its write and its rename. Writers of
// one path take turns (the caller holds a lock for it), so one name serves, and a
// replacement removes one a crash left behind.
std::string PendingReplacementPath(const std::string& path);

// Replaces path with size bytes of data, mode and (unless -1) owner and group; with
// both -1, root keeps the owner and group of the regular file it replaces. False (errno
// set) when any step failed: path is then as it was and no temporary file stays.
bool ReplaceFileDurably(const std::string& path, const void* data, size_t size, unsigned mode,
                        int owner = -1, int group = -1);

// Reads the whole file at path; false (errno set: ENOENT when there is none, EFBIG when
// it holds more than maxSize bytes) when it cannot be read whole. Does not wait on a
// FIFO in the file's place.
bool ReadWholeFile(const std::string& path, size_t maxSize, std::string* bytes);

// A second name for the entry at from (a symbolic link is linked, not followed).
bool LinkFile(const std::string& from, const std::string& to);
// Renames from to to, replacing a file already called to.
bool RenameFile(const std::string& from, const std::string& to);
// Renames from to to only when nothing is called to yet (EEXIST otherwise).
bool RenameFileNoReplace(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Makes the entries of path's folder (renames, links, removals) durable.
bool SyncFolderOf(const std::string& path);

}  // namespace platform
