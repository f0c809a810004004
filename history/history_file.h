// history/history_file: the history of replaced DNS settings and its file.
//
// The process owns one history list (oldest first), one open handle on
// "%APPDATA%\VokDnsOpt\OptimizeRecord.dat" and the DNS settings backup, all for the
// whole process. LoadHistory reads the backup and fills the list once at start-up;
// AddHistoryRecord and RemoveHistoryRecord change the list in memory only; SaveHistory
// rewrites the file whole. All calls come from the user-interface thread; nothing here
// locks.
//
// The file: empty for an empty history, else a scrambled body followed by an 18-byte
// trailer holding a masked MD5 digest of the scrambled body (layout in the .cpp). A file
// that fails the check is kept beside it as "OptimizeRecord.dat.bad" and replaced by an
// empty one.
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
inline constexpr unsigned HistoryFolderMode = 0700;
inline constexpr unsigned HistoryFileMode = 0600;
inline constexpr size_t HistoryTrailerSize = 18;

// Reads the backup, opens the file (creating it when missing) and fills the list.
// False when the file cannot be opened or cannot be read: an unreadable file is left
// untouched and closed, so every later SaveHistory fails and the history lives in
// memory only. A damaged file is set aside and recreated, and the result is that of
// the recreation.
bool LoadHistory();

// Writes the whole list to the open file; true only when every step succeeded.
bool SaveHistory();

// Closes the handle, sets the current file aside as the ".bad" copy, creates an empty
// file in its place and empties the list. True when the new file is open.
bool RecreateHistoryFile();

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
