#include "history/restore.h"

#include <algorithm>

#include "engine/server_address.h"
#include "netconfig/adapter_discovery.h"
#include "netconfig/dns_backup.h"
#include "netconfig/dns_settings.h"
#include "history/history_places.h"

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
        return RestoreAction{true, automatic, record.primary, record.secondary, PlaceOfRecord(record)};
    }
    if (!IsBackupEntry(index)) return {};
    const netconfig::BackupRecord& backup = HistoryBackupRecord();
    return RestoreAction{true, backup.automatic, backup.primary, backup.secondary, std::nullopt};
}

RestoreOutcome RestoreWithOutcome(const RestoreAction& action) {
    RestoreOutcome outcome;
    if (!action.valid) return outcome;
    if (action.place) {
        const platform::DnsPlace now = netconfig::CurrentDnsPlace();
        const platform::PlaceRestore result = platform::GetDnsConfig().RestorePlace(*action.place);
        outcome.placeGone = result == platform::PlaceRestore::Gone;
        if (result != platform::PlaceRestore::Done) {
            outcome.reason = netconfig::LastChangeError();
            outcome.nowInEffect = netconfig::ServersInEffect();
            return outcome;
        }
        // Only the place the adapter uses can be read back in effect; another profile
        // took its setting for the next time it is active.
        const bool active = now.backend == action.place->backend && now.id == action.place->id;
        // With the automatic servers let in, the lease's servers are in use again too.
        std::vector<std::string> wanted = action.place->servers;
        if (action.place->ipv6)
            wanted.insert(wanted.end(), action.place->ipv6->servers.begin(), action.place->ipv6->servers.end());
        if (active && !action.place->ignoreAutoDns) {
            for (const auto& s : netconfig::LeaseServers())
                if (std::find(wanted.begin(), wanted.end(), s) == wanted.end()) wanted.push_back(s);
        }
        outcome.nowInEffect = active && !wanted.empty() ? netconfig::AwaitServersInEffect(wanted)
                                                        : netconfig::ServersInEffect();
        outcome.written = outcome.done = true;
        if (active && outcome.nowInEffect) {
            for (const auto& s : wanted)
                if (std::find(outcome.nowInEffect->begin(), outcome.nowInEffect->end(), s) ==
                    outcome.nowInEffect->end())
                    outcome.done = false;
        }
        if (outcome.done) netconfig::FlushResolverCache();
        return outcome;
    }
    if (action.automatic) {
        // Already automatic: the entry's setting is in place, nothing is left to do.
        std::string primary, secondary;
        if (netconfig::AdapterKnown && !netconfig::ReadStaticDns(&primary, &secondary)) {
            outcome.done = true;
            outcome.nowInEffect = netconfig::ServersInEffect();
            return outcome;
        }
    }
    const netconfig::DnsChange change = action.automatic ? netconfig::ChangeToAutomatic()
                                                         : netconfig::ChangeStaticDns(action.primary, action.secondary);
    outcome.done = change.inEffect;
    outcome.written = change.written;
    outcome.nowInEffect = change.nowInEffect;
    outcome.reason = change.reason;
    return outcome;
}

bool RunRestore(const RestoreAction& action) { return RestoreWithOutcome(action).done; }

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
                               const std::string& currentSecondary, netconfig::DnsChange* change) {
    const platform::DnsPlace place = netconfig::CurrentDnsPlace();
    ReplacedSetting recorded;
    if (!RecordReplacedSetting(currentIsAutomatic, currentPrimary, currentSecondary, &recorded))
        return ApplyResult::NotRecorded;
    if (!place.backend.empty()) RememberRecordPlace(recorded.record, place);
    // What the "NameServer" value cannot hold (DNS over TLS with its names, IPv6, a
    // port) goes to the resolver manager as it is; the record of the replaced setting
    // is the same either way.
    const bool plain = netconfig::IsDottedQuad(primary) && (secondary.empty() || netconfig::IsDottedQuad(secondary));
    const netconfig::DnsChange done =
        plain ? netconfig::ChangeStaticDns(primary, secondary)
              : netconfig::ChangeServers(secondary.empty() ? std::vector<std::string>{primary}
                                                           : std::vector<std::string>{primary, secondary});
    if (change) *change = done;
    if (done.inEffect) return ApplyResult::Applied;
    if (done.written || done.changed) return ApplyResult::NotInEffect;
    // A setting that was never replaced is nothing to go back to.
    return TakeBackRecord(recorded) ? ApplyResult::NotWritten : ApplyResult::NotWrittenRecordKept;
}

}  // namespace history
