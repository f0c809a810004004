// netconfig/dns_backup: the earlier DNS setting that other software leaves beside
// "NameServer" under the adapter's TCP/IP key. The program only reads these values and
// deletes them; it never writes them.
//
//   "NameServer_Vokbak"      text: <saved NameServer text> "|" <anything>; an empty
//                            saved text means automatic servers; no "|", no backup;
//                            blanks around each comma-separated address are dropped
//   "NameServer_Vokbaktime"  bytes: a FILETIME, low 32-bit half first, little-endian
//   "NameServer_Vokexpire"   never read; deleted with the other two
//
// ReadBackupRecord runs once, when the history is loaded; it builds the key from
// whatever ActiveAdapter holds, whatever AdapterKnown says.
#pragma once

#include <cstddef>
#include <string>

#include "platform/process/clock.h"

namespace netconfig {

inline constexpr const wchar_t* BackupValue = L"NameServer_Vokbak";
inline constexpr const wchar_t* BackupTimeValue = L"NameServer_Vokbaktime";
inline constexpr const wchar_t* BackupExpireValue = L"NameServer_Vokexpire";
inline constexpr size_t BackupValueBytes = 256;

struct BackupRecord {
    bool automatic = false;       // the adapter used automatic servers
    std::string primary;          // text before the first comma
    std::string secondary;        // everything after the first comma, unvalidated
    platform::FileTime time = 0;  // zero when unknown
};

BackupRecord ReadBackupRecord();
// A present backup is a restore entry.
bool BackupPresent(const BackupRecord& record);
// Makes the record absent, then deletes the three values in order, stopping at the
// first that cannot be deleted; true only when all three went.
bool DeleteBackupValues(BackupRecord& record);

}  // namespace netconfig
