// history/history_file: the history of replaced DNS settings and its file.
//
// The process owns one history list (oldest first), the file
// "%APPDATA%\VokDnsOpt\OptimizeRecord.dat" and the DNS settings backup. The list changes
// in memory (AddHistoryRecord, RemoveHistoryRecord); SaveHistory writes the file whole.
// All calls come from the user-interface thread.
//
// Writers take turns on a lock file beside the history ("OptimizeRecord.dat.lock"):
// LoadHistory takes it and reads the file, SaveHistory needs it, UnlockHistory gives it
// back (the window keeps it for its whole run; the terminal front end only around a
// change). A save writes a new file and renames it over the old one, so ReadHistory
// reads without the lock and always finds a whole file, and a failed or interrupted save
// leaves the old file as it was.
//
// The file: empty for an empty history, else a scrambled body followed by an 18-byte
// trailer holding a masked MD5 digest of the scrambled body (layout in the .cpp). A file
// that fails the check is set aside under a name of its own ("OptimizeRecord.dat.bad",
// then ".bad.2", ...) by the next LoadHistory, and an empty history starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "netconfig/dns_backup.h"
#include "platform/process/clock.h"

namespace history {

// One replaced setting. Both servers empty: the automatic (DHCP) servers. A time of
// zero marks the computer's setting before its first optimization.
struct OptimizeRecord {
    std::string primary;    // dotted-quad text
    std::string secondary;  // empty when the setting had none
    platform::FileTime time = 0;  // local wall-clock time

    bool operator==(const OptimizeRecord&) const = default;
};

using HistoryList = std::vector<OptimizeRecord>;

inline constexpr const char* HistoryFolderText = "%APPDATA%\\VokDnsOpt";
inline constexpr const char* HistoryFileName = "OptimizeRecord.dat";
inline constexpr const char* DamagedHistorySuffix = ".bad";
inline constexpr const char* HistoryLockSuffix = ".lock";
inline constexpr unsigned HistoryFolderMode = 0700;
inline constexpr unsigned HistoryFileMode = 0600;
inline constexpr size_t HistoryTrailerSize = 18;

// Why the history file could not be used.
enum class HistoryProblem {
    None,
    NoPath,             // the folder text is too long, or the folder cannot be made
    FolderNotWritable,  // no lock file or no new file can be made in the folder
    Held,               // another process holds the lock (HistoryStatus::holderProgram)
    Unreadable,         // the file is there but cannot be read; it is left as it is
    Damaged,            // the file fails its check (a reader leaves it as it is)
    NotLocked,          // a save without the lock
    SaveFailed,         // writing the new file failed; the old one is as it was
};

struct HistoryStatus {
    HistoryProblem problem = HistoryProblem::None;
    int error = 0;                // the errno behind the problem, when there is one
    std::string holderProgram;    // Held: the holder's program file name, "" unknown
    long holderPid = 0;
    std::string damagedCopy;      // where the last LoadHistory set a damaged file aside
};

// The outcome of the last LoadHistory, ReadHistory or SaveHistory (damagedCopy stays
// until the next load).
const HistoryStatus& HistoryFileStatus();

// Reads the backup, takes the lock (waiting up to waitMs while another process holds
// it), creates the folder and an empty file when missing, and fills the list. A damaged
// file is set aside first. False, without the lock, when the lock cannot be taken (the
// list then holds the file's records as a reader sees them), the file cannot be read or
// a damaged file cannot be set aside (the list is empty): a later SaveHistory fails, so
// that no save writes over records it never saw.
bool LoadHistory(int waitMs = 0);

// Reads the backup and fills the list without the lock and without changing any file.
// A missing file is an empty history. False (empty list) for a file that cannot be read
// or is damaged.
bool ReadHistory();

// Gives the lock back; the list stays in memory.
void UnlockHistory();
bool HistoryLocked();

// With the lock: writes the whole list to a new file and renames it over the old one.
// True only when the new file is in place.
bool SaveHistory();

// Appends a record in memory (time zero into an empty history, else the local time
// now) and returns its index.
size_t AddHistoryRecord(const std::string& primary, const std::string& secondary);

bool HistoryHasAutomaticRecord();
size_t HistoryRecordCount();
// Copies record i; false (record untouched) for an index beyond the list.
bool GetHistoryRecord(size_t index, OptimizeRecord* record);
// Removes record i; the records behind it move up by one.
bool RemoveHistoryRecord(size_t index);

// The backup read by LoadHistory (absent before it).
netconfig::BackupRecord& HistoryBackupRecord();

// The file's path: the expanded folder text and the file name; empty when the
// expansion is too long.
std::string HistoryFilePath();

// The file format, for LoadHistory and SaveHistory and for tests.
//
// HistoryScramble works on the plain body in place; HistoryUnscramble undoes it.
void HistoryScramble(uint8_t* body, size_t size);
void HistoryUnscramble(uint8_t* body, size_t size);
// The digest mask of a trailer: b when b + c is even, else c.
uint8_t HistoryTrailerMask(uint8_t b, uint8_t c);
// The whole file for list, with the given trailer bytes; empty for an empty list.
// False when the buffer cannot be obtained or the digest cannot be computed.
bool EncodeHistory(const HistoryList& list, uint8_t b, uint8_t c, std::vector<uint8_t>* file);
// The list stored in a whole non-empty file, whose body is unscrambled in place; false
// (list untouched) when the file is damaged or inconsistent in any way.
bool DecodeHistory(uint8_t* file, size_t size, HistoryList* list);

}  // namespace history
