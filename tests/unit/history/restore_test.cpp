/*
 * Checks the restore list, which numbers the saved history records from 0 and puts the adapter's
 * registry backup, if there is one, behind them. Each test puts a backup under the adapter's
 * interface key or leaves it out, loads the history, adds records in memory, and then reads,
 * restores or deletes entries by index. Results are read from the in-memory registry, the list of
 * started commands and the history file in the sandbox. Loading replaces the records in memory
 * with those in the file, so records that were added but not saved are gone after the next load.
 */
#include "history/restore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "history/history_file.h"
#include "netconfig/dns_backup.h"
#include "netconfig/dns_settings.h"
#include "tests/unit/history/history_test_support.h"
#include "tests/unit/netconfig/netconfig_fakes.h"

namespace history {
namespace {

// The braces hold the adapter name that SetUp makes active. The two must stay equal, or the tests
// would write to one key and the code would read another.
const std::wstring kKey =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{6A2B-CARD}";
// The same time as the eight bytes Start stores, low byte first: 00 80 3E D5 DE B1 9D 01 reads as
// 0x019DB1DED53E8000.
constexpr platform::FileTime kBackupTime = 0x019DB1DED53E8000ull;

// GoogleTest builds a new fixture object for each test, so the sandbox folder and its history file
// are new each time too.
class RestoreTest : public netconfig::NetconfigTest {
protected:
    void SetUp() override {
        NetconfigTest::SetUp();
        MakeActive(Adapter("{6A2B-CARD}", platform::kIfTypeEthernet, 7));
    }

    // The backup other software left, then start-up's load of the history.
    void Start(const std::optional<std::wstring>& backup) {
        // Without a backup this leaves the registry alone, so a value from an earlier call stays.
        // A test that calls Start repeatedly has to delete BackupValue itself.
        if (backup) {
            Put(netconfig::BackupValue, *backup);
            ASSERT_TRUE(registry->SetValue(platform::Hive::LocalMachine, kKey,
                                           netconfig::BackupTimeValue,
                                           {platform::REG_BINARY,
                                            {0x00, 0x80, 0x3E, 0xD5, 0xDE, 0xB1, 0x9D, 0x01}}));
            Put(netconfig::BackupExpireValue, L"30");
        }
        // An ASSERT in a helper leaves the helper but not the test that called it.
        ASSERT_TRUE(LoadHistory());
    }

    void Put(const wchar_t* value, const std::wstring& text) {
        ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, value, text));
    }
    // Gives nullopt whenever GetText fails, so a test can compare a value and its absence in one
    // expression.
    std::optional<std::wstring> Stored(const wchar_t* value) {
        std::wstring text;
        if (!registry->GetText(platform::Hive::LocalMachine, kKey, value, 4096, &text)) {
            return std::nullopt;
        }
        return text;
    }
    // The record starts with values no test expects, so a failed read also shows up as a mismatch
    // at the caller. EXPECT is used because ASSERT needs a function that returns void.
    OptimizeRecord Entry(size_t index) {
        OptimizeRecord record{"unset", "unset", 1};
        EXPECT_TRUE(GetRestoreEntry(index, &record)) << index;
        return record;
    }

    // As a member it is constructed before SetUp runs, so the environment already points into the
    // temporary folder when a test loads the history. It is destroyed after the test body and
    // removes the folder then.
    StateHomeSandbox sandbox;
};

// Two records take indexes 0 and 1, and the backup follows at 2.
TEST_F(RestoreTest, EntriesAreTheRecordsThenThePresentBackup) {
    Start(L"8.8.8.8,8.8.4.4|saved by another tool");
    AddHistoryRecord("", "");
    AddHistoryRecord("114.114.114.114", "");
    ASSERT_EQ(RestoreEntryCount(), 3u);
    EXPECT_EQ(Entry(0), (OptimizeRecord{"", "", 0}));
    // Just the primary is compared, because a record with an address carries the current time. The
    // automatic record above has time zero and can be compared whole.
    EXPECT_EQ(Entry(1).primary, "114.114.114.114");
    EXPECT_EQ(Entry(2), (OptimizeRecord{"8.8.8.8", "8.8.4.4", kBackupTime}));
    OptimizeRecord untouched{"x", "y", 5};
    // Index 3 equals the count and is the first invalid one. A failed read must leave the caller's
    // record as it was.
    EXPECT_FALSE(GetRestoreEntry(3, &untouched));
    EXPECT_EQ(untouched, (OptimizeRecord{"x", "y", 5}));

    // Numbers shift down behind a removed record.
    ASSERT_TRUE(DeleteRestoreEntry(0));
    ASSERT_EQ(RestoreEntryCount(), 2u);
    EXPECT_EQ(Entry(0).primary, "114.114.114.114");
    EXPECT_EQ(Entry(1).primary, "8.8.8.8");
    // The backup has moved from index 2 to 1, so 2 is now past the end.
    EXPECT_FALSE(DeleteRestoreEntry(2));

    // Deleting the backup entry deletes its three values.
    ASSERT_TRUE(DeleteRestoreEntry(1));
    EXPECT_EQ(RestoreEntryCount(), 1u);
    EXPECT_FALSE(Stored(netconfig::BackupValue));
    EXPECT_FALSE(Stored(netconfig::BackupTimeValue));
    EXPECT_FALSE(Stored(netconfig::BackupExpireValue));
    // Index 1 was the backup a moment ago. With one record left it is out of range for reading and
    // for restoring.
    EXPECT_FALSE(GetRestoreEntry(1, &untouched));
    EXPECT_FALSE(RestoreEntry(1));
}

// Deletion goes through value, time and expiry and stops at the first one missing. With the time
// gone the call reports false and the expiry stays, yet the entry disappears because the backup
// text itself was deleted.
TEST_F(RestoreTest, BackupGoesEvenWhenItsValuesCannotAllBeDeleted) {
    Start(L"|");
    ASSERT_TRUE(registry->DeleteValue(platform::Hive::LocalMachine, kKey,
                                      netconfig::BackupTimeValue));
    ASSERT_EQ(RestoreEntryCount(), 1u);
    EXPECT_FALSE(DeleteRestoreEntry(0));
    EXPECT_EQ(RestoreEntryCount(), 0u);
    EXPECT_TRUE(Stored(netconfig::BackupExpireValue));
}

TEST_F(RestoreTest, RestoringWritesTheEntrysSetting) {
    // A row fills the list either from a backup or from a record, so there is one entry and its
    // index is 0.
    struct Row {
        const char* name;
        std::optional<std::wstring> backup;  // the last entry when present
        OptimizeRecord record;               // else a history record
        bool result;
        std::optional<std::wstring> nameServer;  // afterwards
    };
    const Row rows[] = {
        {"automatic record clears the static setting", {}, {"", "", 0}, true, std::nullopt},
        {"record with a pair", {}, {"8.8.8.8", "8.8.4.4", 0}, true, L"8.8.8.8,8.8.4.4"},
        {"record with a primary alone", {}, {"9.9.9.9", "", 0}, true, L"9.9.9.9"},
        {"empty primary with a secondary writes nothing", {}, {"", "8.8.4.4", 0}, false,
         L"1.2.3.4"},
        {"automatic backup", L"|x", {}, true, std::nullopt},
        {"three-server backup is written back unchanged", L"1.1.1.1,2.2.2.2,3.3.3.3|x", {}, true,
         L"1.1.1.1,2.2.2.2,3.3.3.3"},
        {"backup with blanks after its commas", L"8.8.8.8, 8.8.4.4 |x", {}, true,
         L"8.8.8.8,8.8.4.4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Start does not remove the backup of the row before. The result is ignored because there
        // may be nothing to delete.
        registry->DeleteValue(platform::Hive::LocalMachine, kKey, netconfig::BackupValue);
        // This load also drops the record the previous row added, since it was not saved. The
        // count of 1 below depends on that.
        Start(row.backup);
        if (!row.backup) AddHistoryRecord(row.record.primary, row.record.secondary);
        ASSERT_EQ(RestoreEntryCount(), 1u);
        // A known static setting makes a cleared value, a new value and an untouched one
        // distinguishable.
        Put(netconfig::NameServerValue, L"1.2.3.4");
        shell->started.clear();

        EXPECT_EQ(RestoreEntry(0), row.result);
        EXPECT_EQ(Stored(netconfig::NameServerValue), row.nameServer);
        // Every write or delete flushes the resolver cache; a refused write does neither.
        EXPECT_EQ(shell->started.size(), row.result ? 1u : 0u);
        // Restoring records nothing.
        EXPECT_EQ(RestoreEntryCount(), 1u);
    }
}

// ClearStaticDns reports false when there is no value to delete, but restoring an automatic entry
// counts that state as success.
TEST_F(RestoreTest, AutomaticEntryWhileAlreadyAutomaticIsDone) {
    Start(std::nullopt);
    AddHistoryRecord("", "");
    shell->started.clear();
    // Nothing to delete, nothing to flush, and the entry can go.
    EXPECT_TRUE(RestoreEntry(0));
    EXPECT_EQ(Stored(netconfig::NameServerValue), std::nullopt);
    EXPECT_TRUE(shell->started.empty());
}

TEST_F(RestoreTest, IndexBeyondTheEntriesChangesNothing) {
    Start(std::nullopt);
    AddHistoryRecord("8.8.8.8", "");
    Put(netconfig::NameServerValue, L"1.2.3.4");
    EXPECT_FALSE(RestoreEntry(1));
    EXPECT_FALSE(DeleteRestoreEntry(1));
    EXPECT_EQ(Stored(netconfig::NameServerValue), L"1.2.3.4");
    // Put writes straight to the registry and starts no flush, so the list is still empty here
    // without a clear.
    EXPECT_TRUE(shell->started.empty());
    EXPECT_EQ(RestoreEntryCount(), 1u);
}

// The first pair is the setting to write. The flag and the last pair describe the setting being
// replaced, and that is what goes into the history.
TEST_F(RestoreTest, ApplyingRecordsTheReplacedSettingAndSaves) {
    Start(std::nullopt);
    // From automatic servers: an automatic record of time zero, saved at once.
    EXPECT_EQ(ApplyPairAndRecord("9.9.9.9", "149.112.112.112", true, "10.0.0.1", ""), ApplyResult::Applied);
    EXPECT_EQ(Stored(netconfig::NameServerValue), L"9.9.9.9,149.112.112.112");
    ASSERT_EQ(RestoreEntryCount(), 1u);
    EXPECT_EQ(Entry(0), (OptimizeRecord{"", "", 0}));
    EXPECT_EQ(ReadBytes(sandbox.File()).size(), 28u);

    // From static servers: the current pair, with the time now.
    EXPECT_EQ(ApplyPairAndRecord("8.8.8.8", "8.8.4.4", false, "9.9.9.9", "149.112.112.112"), ApplyResult::Applied);
    ASSERT_EQ(RestoreEntryCount(), 2u);
    EXPECT_EQ(Entry(1).primary, "9.9.9.9");
    EXPECT_EQ(Entry(1).secondary, "149.112.112.112");
    EXPECT_NE(Entry(1).time, 0u);

    // What was saved is what the next start sees; the automatic record takes the
    // adapter back to automatic servers.
    ASSERT_TRUE(LoadHistory());
    // Both records now come from the file, which shows that the second apply saved as well.
    ASSERT_EQ(RestoreEntryCount(), 2u);
    EXPECT_TRUE(HistoryHasAutomaticRecord());
    EXPECT_TRUE(RestoreEntry(0));
    EXPECT_FALSE(Stored(netconfig::NameServerValue));
}

// An unknown adapter makes the write fail, and the history must then not claim a change that did
// not happen.
TEST_F(RestoreTest, FailedWriteRecordsNothing) {
    Start(std::nullopt);
    netconfig::AdapterKnown = false;
    EXPECT_EQ(ApplyPairAndRecord("8.8.8.8", "8.8.4.4", false, "1.2.3.4", ""), ApplyResult::NotWritten);
    EXPECT_EQ(RestoreEntryCount(), 0u);
    // ReadBytes gives an empty vector for a missing file too, so this holds whether or not a file
    // was created.
    EXPECT_EQ(ReadBytes(sandbox.File()).size(), 0u);
}

}  // namespace
}  // namespace history
