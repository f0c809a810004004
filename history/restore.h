// history/restore: the restore area's entries and what applying a pair records.
//
// Entries are numbered from 0: first the history records in list order, then the
// DNS settings backup when one is present. Nothing is copied: every call looks at the
// history list and the backup as they are now, so numbers shift down by one after a
// record is removed. All calls come from the user-interface thread.
#pragma once

#include <cstddef>
#include <string>

#include "history/history_file.h"
#include "netconfig/dns_settings.h"
#include "platform/net/dns_config.h"

namespace history {

// The history records, plus one when a backup is present.
size_t RestoreEntryCount();

// Copies entry index into record; false (record untouched) beyond the entries.
bool GetRestoreEntry(size_t index, OptimizeRecord* record);

// Writes the entry's setting to the adapter (static servers, or back to automatic ones)
// and flushes the resolver cache. True when the write or delete succeeded, or when an
// automatic entry meets an adapter that is automatic already. Restoring records
// nothing in the history.
bool RestoreEntry(size_t index);

// RestoreEntry in two steps, for a caller that keeps its windows served while the write
// waits (for the user's authorisation, say): PrepareRestore reads the entry on the
// user-interface thread; RunRestore touches only the adapter's setting and may run on
// another thread. RestoreEntry(i) is RunRestore(PrepareRestore(i)).
struct RestoreAction {
    bool valid = false;      // false: no such entry, nothing is written
    bool automatic = false;  // back to the automatic servers
    std::string primary;
    std::string secondary;
    // Where the record's change was made, with the setting it replaced there: the
    // restore writes that back to that place, wherever the adapter is now.
    std::optional<platform::DnsPlace> place;
};
RestoreAction PrepareRestore(size_t index);
bool RunRestore(const RestoreAction& action);

// RunRestore with what it found: done (the setting is back), or the place is gone (the
// profile was deleted: nothing was written, the entry should stay), and what the
// adapter uses now.
struct RestoreOutcome {
    bool done = false;
    bool written = false;  // the system took the setting (done: and it is in effect)
    bool placeGone = false;
    std::optional<std::vector<std::string>> nowInEffect;
    std::string reason;  // the system's words when not done
};
RestoreOutcome RestoreWithOutcome(const RestoreAction& action);

// Removes a history record from the list (the file changes at the next SaveHistory),
// or deletes the backup's values; the backup stops being an entry even when that
// deletion fails, which the result reports.
bool DeleteRestoreEntry(size_t index);

// Applying a pair records the setting it replaces ahead of the write (automatic, or the
// current primary and secondary), so that no moment exists at which the adapter holds
// the new pair and the old one is recorded nowhere; a failed write takes the record back.
// The history must be loaded under its lock (LoadHistory).
//
// RecordReplacedSetting adds the record and saves; false (nothing recorded, nothing to
// write) when the save failed. TakeBackRecord removes that record again and saves.
struct ReplacedSetting {
    size_t index = 0;
    OptimizeRecord record;
};
bool RecordReplacedSetting(bool currentIsAutomatic, const std::string& currentPrimary,
                           const std::string& currentSecondary, ReplacedSetting* recorded);
bool TakeBackRecord(const ReplacedSetting& recorded);

// The whole apply: record ahead with the place the change goes to, write the pair as
// the adapter's static servers and read back what is in effect, take the record back
// when the write changed nothing. What the write did goes to *change when given.
enum class ApplyResult {
    Applied,      // the pair is in effect
    NotRecorded,  // the history could not be saved: nothing was written
    NotWritten,   // the write failed; the record was taken back
    NotWrittenRecordKept,  // the write failed and taking the record back failed too
    NotInEffect,  // the system changed (the pair taken but not used, a refusal part
                  // way): the record stays, so that the change can be restored
};
ApplyResult ApplyPairAndRecord(const std::string& primary, const std::string& secondary,
                               bool currentIsAutomatic, const std::string& currentPrimary,
                               const std::string& currentSecondary, netconfig::DnsChange* change = nullptr);

}  // namespace history
