/*
 * Turns the text and time left beside the adapter's NameServer value into a record, and later
 * removes both. The registry is read once; from then on the caller keeps the record and hands it
 * back for the presence test and the deletion. Addresses are split and trimmed here but not
 * validated: that happens when a restore writes them.
 */
#include "netconfig/dns_backup.h"

#include "platform/text/text_helpers.h"
#include "netconfig/dns_settings.h"
#include "platform/registry/registry.h"

namespace netconfig {
namespace {

// Other software writes "8.8.8.8, 8.8.4.4": blanks around each address are no part of
// it, and the dotted-quad rule of a restore would refuse them.
std::string WithoutBlanksAroundItems(const std::string& list) {
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string item =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t b = item.find_first_not_of(" \t");
        if (b != std::string::npos) out += item.substr(b, item.find_last_not_of(" \t") - b + 1);
        if (comma == std::string::npos) return out;
        out += ',';
        start = comma + 1;
    }
}

}  // namespace

BackupRecord ReadBackupRecord() {
    BackupRecord record;
    platform::Registry& registry = platform::GetRegistry();
    const std::wstring key = InterfaceKeyPath();

    std::wstring backup;
    if (registry.GetText(platform::Hive::LocalMachine, key, BackupValue, BackupValueBytes,
                         &backup)) {
        // Without a bar both automatic and primary keep their defaults, which BackupPresent reads
        // as no backup. Only the text before the first bar counts.
        if (const size_t bar = backup.find(L'|'); bar != std::wstring::npos) {
            const std::string saved =
                WithoutBlanksAroundItems(platform::WideToAnsi(backup.substr(0, bar)));
            const size_t comma = saved.find(',');
            if (saved.empty()) {
                record.automatic = true;
            } else if (comma == std::string::npos) {
                record.primary = saved;
            } else {
                record.primary = saved.substr(0, comma);
                record.secondary = saved.substr(comma + 1);
            }
        }
    }

    // FILETIME layout: bytes 0-3 the low half, 4-7 the high half, both little-endian.
    platform::RegistryValue time;
    if (registry.GetValue(platform::Hive::LocalMachine, key, BackupTimeValue, BackupValueBytes,
                          &time) &&
        time.data.size() >= 8) {
        // Runs from the highest byte down, so bytes 01 02 followed by six zeros give 0x0201. A
        // shorter value leaves the time zero.
        for (int i = 7; i >= 0; --i) record.time = record.time << 8 | time.data[i];
    }
    return record;
}

bool BackupPresent(const BackupRecord& record) {
    return record.automatic || !record.primary.empty();
}

bool DeleteBackupValues(BackupRecord& record) {
    // These are the two fields BackupPresent tests, so the entry is gone for the caller even when
    // a deletion below fails.
    record.automatic = false;
    record.primary.clear();
    platform::Registry& registry = platform::GetRegistry();
    const std::wstring key = InterfaceKeyPath();
    for (const wchar_t* value : {BackupValue, BackupTimeValue, BackupExpireValue}) {
        if (!registry.DeleteValue(platform::Hive::LocalMachine, key, value)) return false;
    }
    return true;
}

}  // namespace netconfig
