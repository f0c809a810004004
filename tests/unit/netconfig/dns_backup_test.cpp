/*
 * Checks reading and deleting the DNS backup that another program leaves in the adapter's
 * interface key. ReadBackupRecord turns the text, in the form "servers|rest", and a separate
 * binary time into a record, and BackupPresent decides from that record whether there is something
 * to offer. The text is not checked as addresses on reading; WriteStaticDns does that when the
 * record is written back. DeleteBackupValues removes the values in a fixed order and also empties
 * the record it is given.
 */
#include "netconfig/dns_backup.h"

#include <gtest/gtest.h>

#include "netconfig/dns_settings.h"
#include "tests/unit/netconfig/netconfig_fakes.h"

namespace netconfig {
namespace {

// The last part must equal the adapter name in SetUp, since the code builds its key from the
// active adapter.
const std::wstring kKey =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{6A2B-CARD}";

class DnsBackupTest : public NetconfigTest {
  protected:
    void SetUp() override {
        NetconfigTest::SetUp();
        MakeActive(Adapter("{6A2B-CARD}", platform::kIfTypeEthernet, 7));
    }
    // Asks for the raw value and not for text, so it finds a value of another type too.
    bool Has(const wchar_t* value) {
        platform::RegistryValue found;
        return registry->GetValue(platform::Hive::LocalMachine, kKey, value, 4096, &found);
    }
    void Put(const wchar_t* value, const std::wstring& text) {
        ASSERT_TRUE(registry->SetText(platform::Hive::LocalMachine, kKey, value, text));
    }
};

TEST_F(DnsBackupTest, ReadsTheSavedSetting) {
    // The parsed parts are compared even when no backup is present, because a rejected text can
    // still leave something in the record.
    struct Row {
        const char* name;
        std::optional<std::wstring> backup;
        bool present, automatic;
        std::string primary, secondary;
    };
    const Row rows[] = {
        {"automatic", L"|anything at all", true, true, "", ""},
        {"two servers", L"8.8.8.8,8.8.4.4|1700000000", true, false, "8.8.8.8", "8.8.4.4"},
        {"one server", L"9.9.9.9|", true, false, "9.9.9.9", ""},
        {"further commas stay in the secondary", L"1.1.1.1,2.2.2.2,3.3.3.3|x", true, false,
         "1.1.1.1", "2.2.2.2,3.3.3.3"},
        {"not validated", L"dns.example,x|", true, false, "dns.example", "x"},
        {"blanks around the addresses", L" 8.8.8.8 ,\t8.8.4.4 , 1.1.1.1 |x", true, false,
         "8.8.8.8", "8.8.4.4,1.1.1.1"},
        {"only the first bar counts", L"1.1.1.1|2.2.2.2|", true, false, "1.1.1.1", ""},
        {"no bar: no backup", L"8.8.8.8,8.8.4.4", false, false, "", ""},
        {"leading comma", L",8.8.4.4|", false, false, "", "8.8.4.4"},
        {"absent", std::nullopt, false, false, "", ""},
        {"longer than 256 bytes", L"1.1.1.1|" + std::wstring(120, L'z'), false, false, "", ""},
        {"fits in 256 bytes", L"1.1.1.1|" + std::wstring(119, L'z'), true, false, "1.1.1.1", ""},
    };
    for (const auto& row : rows) {
        if (row.backup) {
            Put(BackupValue, *row.backup);
        } else {
            // Removes what the row before stored. The result does not matter.
            registry->DeleteValue(platform::Hive::LocalMachine, kKey, BackupValue);
        }
        const BackupRecord record = ReadBackupRecord();
        EXPECT_EQ(BackupPresent(record), row.present) << row.name;
        EXPECT_EQ(record.automatic, row.automatic) << row.name;
        EXPECT_EQ(record.primary, row.primary) << row.name;
        EXPECT_EQ(record.secondary, row.secondary) << row.name;
    }
}

TEST_F(DnsBackupTest, TimeIsTheFirstEightBytesLowHalfFirst) {
    Put(BackupValue, L"|");
    EXPECT_EQ(ReadBackupRecord().time, 0u);  // missing: still offered, without a time
    EXPECT_TRUE(BackupPresent(ReadBackupRecord()));
    // The first four bytes give the low half 0xD53E8000 and the next four the high half
    // 0x019DB1DE. The ninth byte, 0xFF, is ignored.
    ASSERT_TRUE(registry->SetValue(
        platform::Hive::LocalMachine, kKey, BackupTimeValue,
        {platform::REG_BINARY, {0x00, 0x80, 0x3E, 0xD5, 0xDE, 0xB1, 0x9D, 0x01, 0xFF}}));
    EXPECT_EQ(ReadBackupRecord().time, 0x019DB1DED53E8000ull);
    ASSERT_TRUE(registry->SetValue(platform::Hive::LocalMachine, kKey, BackupTimeValue,
                                   {platform::REG_BINARY, {1, 2, 3, 4, 5, 6, 7}}));
    EXPECT_EQ(ReadBackupRecord().time, 0u);  // too short for a time
    // One byte more than the 256 that are read. As with a short value, the time becomes zero and
    // is not taken from a part of the data.
    ASSERT_TRUE(registry->SetValue(platform::Hive::LocalMachine, kKey, BackupTimeValue,
                                   {platform::REG_BINARY, std::vector<uint8_t>(257, 1)}));
    EXPECT_EQ(ReadBackupRecord().time, 0u);  // too long for the buffer
}

// The key path comes from the last adapter copy, so AdapterKnown does not matter here.
// ReadStaticDns and WriteStaticDns do refuse in that state.
TEST_F(DnsBackupTest, ReadsWhateverAdapterTheCopyHolds) {
    Put(BackupValue, L"8.8.8.8|");
    AdapterKnown = false;
    EXPECT_EQ(ReadBackupRecord().primary, "8.8.8.8");
}

TEST_F(DnsBackupTest, DeletesAllThreeValues) {
    Put(BackupValue, L"8.8.8.8|");
    // Stored as text although a time is binary: deletion goes by name and does not look at the
    // type.
    Put(BackupTimeValue, L"time");
    Put(BackupExpireValue, L"later");
    Put(NameServerValue, L"1.1.1.1");
    BackupRecord record = ReadBackupRecord();
    EXPECT_TRUE(DeleteBackupValues(record));
    EXPECT_FALSE(BackupPresent(record));
    EXPECT_FALSE(Has(BackupValue) || Has(BackupTimeValue) || Has(BackupExpireValue));
    // The live setting shares the key with the backup and must survive its deletion.
    EXPECT_TRUE(Has(NameServerValue));
}

// The order is backup text, time, expiry. The time is missing here, so the first deletion
// succeeds, the second fails and the expiry is not reached.
TEST_F(DnsBackupTest, DeletionStopsAtTheFirstMissingValue) {
    Put(BackupValue, L"|");
    Put(BackupExpireValue, L"later");
    BackupRecord record = ReadBackupRecord();
    ASSERT_TRUE(record.automatic);
    // A marker to show that the record is not wiped as a whole, just enough for BackupPresent to
    // turn false.
    record.secondary = "kept";
    EXPECT_FALSE(DeleteBackupValues(record));
    EXPECT_FALSE(BackupPresent(record));  // gone from the restore area all the same
    EXPECT_EQ(record.secondary, "kept");
    EXPECT_FALSE(Has(BackupValue));
    EXPECT_TRUE(Has(BackupExpireValue));
    // Nothing left to delete at the first step: nothing else is touched.
    Put(BackupTimeValue, L"time");
    // The backup text is already gone, so this call stops at the first step and leaves the new
    // time value alone.
    EXPECT_FALSE(DeleteBackupValues(record));
    EXPECT_TRUE(Has(BackupTimeValue));
}

TEST_F(DnsBackupTest, RestoringWritesTheSavedTextBack) {
    Put(BackupValue, L"8.8.8.8,8.8.4.4|stamp");
    const BackupRecord record = ReadBackupRecord();
    // Primary and secondary are joined with a comma again, which gives back the text before the
    // bar.
    ASSERT_TRUE(WriteStaticDns(record.primary, record.secondary));
    std::wstring text;
    ASSERT_TRUE(registry->GetText(platform::Hive::LocalMachine, kKey, NameServerValue, 128, &text));
    EXPECT_EQ(text, L"8.8.8.8,8.8.4.4");

    // A backup is another program's text: one that holds no addresses is not written.
    Put(BackupValue, L"dns.example,x|");
    const BackupRecord odd = ReadBackupRecord();
    ASSERT_TRUE(BackupPresent(odd));
    EXPECT_FALSE(WriteStaticDns(odd.primary, odd.secondary));
    ASSERT_TRUE(registry->GetText(platform::Hive::LocalMachine, kKey, NameServerValue, 128, &text));
    // The refused write leaves the setting of the first restore in place.
    EXPECT_EQ(text, L"8.8.8.8,8.8.4.4");
}

}  // namespace
}  // namespace netconfig
