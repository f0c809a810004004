#include "history/restore.h"

#include <algorithm>

#include "netconfig/dns_backup.h"
#include "netconfig/dns_settings.h"

namespace history {
namespace {

// The backup is the entry right behind the records, while it is present.
bool IsBackupEntry(size_t index) {
    return index == HistoryRecordCount() && netconfig::BackupPresent(HistoryBackupRecord());
}

}  // namespace

size_t RestoreEntryCount() {
    return HistoryRecordCount() + (netconfig::BackupPresent(HistoryBackupRecord()) ? 1 : 0);
}

bool GetRestoreEntry(size_t index, OptimizeRecord* record) {
    if (!record) return false;
    if (GetHistoryRecord(index, record)) return true;
    if (!IsBackupEntry(index)) return false;
    const netconfig::BackupRecord& backup = HistoryBackupRecord();
    *record = OptimizeRecord{backup.primary, backup.secondary, backup.time};
    return true;
}

RestoreAction PrepareRestore(size_t index) {
    OptimizeRecord record;
    if (GetHistoryRecord(index, &record)) {
        // Both servers empty stands for the automatic ones. A lone secondary goes to the
        // write, which refuses an empty primary.
        const bool automatic = record.primary.empty() && record.secondary.empty();
        return RestoreAction{true, automatic, record.primary, record.secondary};
    }
    if (!IsBackupEntry(index)) return {};
    const netconfig::BackupRecord& backup = HistoryBackupRecord();
    return RestoreAction{true, backup.automatic, backup.primary, backup.secondary};
}

bool RunRestore(const RestoreAction& action) {
    if (!action.valid) return false;
    if (action.automatic) return netconfig::ClearStaticDns();
    return netconfig::WriteStaticDns(action.primary, action.secondary);
}

bool RestoreEntry(size_t index) { return RunRestore(PrepareRestore(index)); }

bool DeleteRestoreEntry(size_t index) {
    if (RemoveHistoryRecord(index)) return true;
    if (!IsBackupEntry(index)) return false;
    return netconfig::DeleteBackupValues(HistoryBackupRecord());
}

bool RecordReplacedSetting(bool currentIsAutomatic, const std::string& currentPrimary,
                           const std::string& currentSecondary, ReplacedSetting* recorded) {
    const size_t index = currentIsAutomatic ? AddHistoryRecord("", "") : AddHistoryRecord(currentPrimary, currentSecondary);
    OptimizeRecord record;
    GetHistoryRecord(index, &record);
    if (!SaveHistory()) {
        RemoveHistoryRecord(index);
        return false;
    }
    if (recorded) *recorded = ReplacedSetting{index, record};
    return true;
}

bool TakeBackRecord(const ReplacedSetting& recorded) {
    // The record is the one added, wherever removals since have moved it.
    for (size_t i = std::min(recorded.index + 1, HistoryRecordCount()); i-- > 0;) {
        OptimizeRecord record;
        if (GetHistoryRecord(i, &record) && record == recorded.record) {
            RemoveHistoryRecord(i);
            return SaveHistory();
        }
    }
    return false;
}

ApplyResult ApplyPairAndRecord(const std::string& primary, const std::string& secondary,
                               bool currentIsAutomatic, const std::string& currentPrimary,
                               const std::string& currentSecondary) {
    ReplacedSetting recorded;
    if (!RecordReplacedSetting(currentIsAutomatic, currentPrimary, currentSecondary, &recorded))
        return ApplyResult::NotRecorded;
    if (netconfig::WriteStaticDns(primary, secondary)) return ApplyResult::Applied;
    // A setting that was never replaced is nothing to go back to.
    return TakeBackRecord(recorded) ? ApplyResult::NotWritten : ApplyResult::NotWrittenRecordKept;
}

}  // namespace history
