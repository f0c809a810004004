/*
 * Checks the registry that is kept in two .reg files, one per hive, against real files in a
 * temporary folder. Each fixture test builds a FileRegistry on the same pair of paths, changes it
 * through the typed calls and then checks the result: in the raw file text, through a second
 * registry, or after another process has written too. Further tests put damaged, oversized or odd
 * files in its way, or route values and subkeys through a binding or a provider instead of the
 * file. The last test derives the default paths from environment variables.
 */
#include "platform/registry/file_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "platform/registry/reg_file.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using vok_test::ReadWholeFile;
using vok_test::TempFolder;
using vok_test::WriteWholeFile;

// Parent key of the per-adapter keys. Tests append one name such as \eth0, and the binding test
// appends \* to stand for that one level.
const std::wstring kInterfaces =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces";

// gtest builds a new fixture object for each test, so hive files written by one test are not met
// by the next.
class FileRegistryTest : public ::testing::Test {
  protected:
    // Gives the same two paths on each call within a test, which lets two registries, or two
    // processes, work on the same files. The hives sit in separate subfolders, so a test can tell
    // which one was created.
    HiveFiles Files() const { return {folder / "machine/HKLM.reg", folder / "user/HKCU.reg"}; }
    TempFolder folder;
};

TEST_F(FileRegistryTest, ChangesLandInAReadableFile) {
    // Building the registry creates nothing on disk. The first read below therefore meets a
    // missing file, which counts as an empty hive and not as damage.
    FileRegistry registry(Files());
    std::wstring text;
    EXPECT_FALSE(
        registry.GetText(Hive::LocalMachine, kInterfaces, L"x", 64, &text));  // no file yet
    // The first write has to create the folder, the file and each key on the way down to eth0.
    ASSERT_TRUE(registry.SetText(Hive::LocalMachine, kInterfaces + L"\\eth0", L"NameServer",
                                 L"8.8.8.8,8.8.4.4"));
    // The number 10 is written as eight lower-case hex digits, so the file is expected to hold
    // dword:0000000a.
    ASSERT_TRUE(registry.SetDword(Hive::CurrentUser, L"Software\\Tarnel", L"n", 10));

    // The comparison covers the whole file: each parent key gets its own section even when it
    // holds no value, and sections are parted by one blank line.
    EXPECT_EQ(ReadWholeFile(registry.HiveFile(Hive::LocalMachine)),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM]\n\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet]\n\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services]\n\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\Tcpip]\n\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters]\n\n"
              "[HKEY_LOCAL_"
              "MACHINE\\SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces]\n\n"
              "[HKEY_LOCAL_"
              "MACHINE\\SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\eth0]\n"
              "\"NameServer\"=\"8.8.8.8,8.8.4.4\"\n");
    EXPECT_NE(ReadWholeFile(registry.HiveFile(Hive::CurrentUser)).find("\"n\"=dword:0000000a"),
              std::string::npos);
    // The file must be readable and writable for its owner and closed to group and others, so all
    // nine permission bits are compared.
    struct stat st {};
    ASSERT_EQ(stat(registry.HiveFile(Hive::CurrentUser).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second store over the same files sees the changes.
    FileRegistry other(Files());
    // The key and value names differ in case from the stored ones and must still match. The room
    // is given in bytes: 15 characters and a terminator make 16 units of two bytes, so 32 is just
    // enough.
    EXPECT_TRUE(
        other.GetText(Hive::LocalMachine, kInterfaces + L"\\ETH0", L"nameserver", 32, &text));
    EXPECT_EQ(text, L"8.8.8.8,8.8.4.4");
    // One byte less than the 32 needed makes the call fail instead of returning a shortened text.
    EXPECT_FALSE(
        other.GetText(Hive::LocalMachine, kInterfaces + L"\\eth0", L"NameServer", 31, &text));
    EXPECT_TRUE(other.DeleteValue(Hive::LocalMachine, kInterfaces + L"\\eth0", L"NameServer"));
    // The value was deleted through the other object, so this one must notice the change in the
    // file. Answering from what it wrote earlier would wrongly give true.
    EXPECT_FALSE(registry.DeleteValue(Hive::LocalMachine, kInterfaces + L"\\eth0", L"NameServer"));
    // Deleting the last value of eth0 leaves the key itself in place, so it is still enumerated.
    auto key = registry.OpenKey(Hive::LocalMachine, kInterfaces);
    ASSERT_TRUE(key);
    std::wstring name;
    EXPECT_TRUE(key->EnumSubkey(0, 64, &name));
    EXPECT_EQ(name, L"eth0");
}

TEST_F(FileRegistryTest, DeletingNothingCreatesNothing) {
    FileRegistry registry(Files());
    EXPECT_FALSE(registry.DeleteValue(Hive::LocalMachine, L"A", L"x"));
    struct stat st {};
    // The check is on the folder and not just the file: a failed delete must not leave even an
    // empty folder behind.
    EXPECT_NE(stat((folder / "machine").c_str(), &st), 0);
}

// A damaged file is not treated as an empty one. Otherwise the next write would replace it with a
// nearly empty hive, and whatever could still be rescued from it would be lost.
TEST_F(FileRegistryTest, DamagedFileFailsEveryCallAndStays) {
    struct Row {
        const char* reason;
        std::string text;
    };
    // The garbage row passes its length of 5 explicitly, because its first byte is NUL and a plain
    // literal would end there as an empty string.
    const Row rows[] = {
        {"cut off in a text",
         "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"8.8"},
        {"binary garbage", std::string("\x00\x01\xFF\xFE\x80", 5)},
        {"wrong hive inside", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n"},
    };
    for (const auto& row : rows) {
        FileRegistry registry(Files());
        const std::string& file = registry.HiveFile(Hive::LocalMachine);
        ASSERT_TRUE(WriteWholeFile(file, row.text));
        std::wstring text;
        EXPECT_FALSE(registry.GetText(Hive::LocalMachine, L"A", L"x", 256, &text)) << row.reason;
        EXPECT_EQ(registry.OpenKey(Hive::LocalMachine, L"A"), nullptr) << row.reason;
        EXPECT_FALSE(registry.SetText(Hive::LocalMachine, L"A", L"x", L"1")) << row.reason;
        EXPECT_FALSE(registry.DeleteValue(Hive::LocalMachine, L"A", L"x")) << row.reason;
        // Compared after the refused write and delete, so that a change made by either of them
        // shows up here.
        EXPECT_EQ(ReadWholeFile(file), row.text) << row.reason;
        // The other hive is unaffected.
        EXPECT_TRUE(registry.SetText(Hive::CurrentUser, L"A", L"x", L"1")) << row.reason;
    }
}

TEST_F(FileRegistryTest, OversizedOrStrangeFilesAreDamage) {
    FileRegistry registry(Files());
    const std::string& file = registry.HiveFile(Hive::LocalMachine);
    std::string huge = "Windows Registry Editor Version 5.00\n";
    // The padding turns the rest into one long comment line after a valid header. The content is
    // therefore harmless, and the size of 17 MiB is what has to cause the refusal.
    huge.resize(17 * 1024 * 1024, ';');
    ASSERT_TRUE(WriteWholeFile(file, huge));
    // The empty path names the root of the hive, so a null result here comes from the unreadable
    // file and not from a missing key.
    EXPECT_EQ(registry.OpenKey(Hive::LocalMachine, L""), nullptr);
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);  // a folder where the file should be
    EXPECT_EQ(registry.OpenKey(Hive::LocalMachine, L""), nullptr);
    EXPECT_FALSE(registry.SetDword(Hive::LocalMachine, L"A", L"x", 1));
    ASSERT_EQ(rmdir(file.c_str()), 0);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);  // a pipe nobody writes to
    // SIGALRM ends the process by default, so a blocked open or read turns into a failed run after
    // 20 seconds instead of a hang.
    alarm(20);                                 // a read that waits for a writer hangs
    EXPECT_EQ(registry.OpenKey(Hive::LocalMachine, L""), nullptr);
    EXPECT_FALSE(registry.SetDword(Hive::LocalMachine, L"A", L"x", 1));
    // Cancels the pending alarm, which would otherwise kill whatever test is running 20 seconds
    // later.
    alarm(0);
}

TEST_F(FileRegistryTest, NameTheFileCannotHoldIsRefused) {
    FileRegistry registry(Files());
    // A line break in a key name, or a tab in a value name, would give a file that the reader
    // itself rejects. The write is refused up front so that the hive stays readable.
    EXPECT_FALSE(registry.SetDword(Hive::LocalMachine, L"A\nB", L"x", 1));
    EXPECT_FALSE(registry.SetDword(Hive::LocalMachine, L"A", L"x\ty", 1));
    EXPECT_TRUE(registry.SetDword(Hive::LocalMachine, L"A", L"x", 1));
    std::wstring deep;
    // Each round adds one name and a backslash. A trailing backslash adds no name, so deep alone
    // has exactly kMaxKeyDepth names and passes, while deep plus one more k is one too many.
    for (size_t i = 0; i < kMaxKeyDepth; ++i) deep += L"k\\";
    EXPECT_FALSE(registry.SetDword(Hive::LocalMachine, deep + L"k", L"x", 1));
    EXPECT_TRUE(registry.SetDword(Hive::LocalMachine, deep, L"x", 1));
    uint32_t number = 0;
    EXPECT_TRUE(registry.GetDword(Hive::LocalMachine, deep, L"x", &number));  // still readable
}

TEST_F(FileRegistryTest, TwoProcessesKeepEachOthersWrites) {
    constexpr int kWrites = 40;
    const HiveFiles files = Files();
    // The fork comes before the registry is built, so each process has an object of its own and
    // the two share nothing but the files.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    const wchar_t* prefix = child == 0 ? L"child" : L"parent";
    FileRegistry registry(files);
    bool allWritten = true;
    // Both processes write to the same key with names of their own, child0 to child39 and parent0
    // to parent39. A write that put back an outdated copy of the file would drop values the other
    // side had added in between.
    for (int i = 0; i < kWrites; ++i) {
        allWritten &=
            registry.SetDword(Hive::LocalMachine, L"Shared", prefix + std::to_wstring(i), i);
    }
    // _exit skips the destructors and the gtest reporting in the child, which would otherwise run
    // the clean-up of the shared folder a second time. The exit status carries the result to the
    // parent.
    if (child == 0) _exit(allWritten ? 0 : 1);
    int status = 0;
    // The parent waits before it reads, so all 80 values must be in the file by the time they are
    // checked.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(allWritten);
    for (const wchar_t* who : {L"child", L"parent"}) {
        for (int i = 0; i < kWrites; ++i) {
            uint32_t number = 0;
            EXPECT_TRUE(registry.GetDword(Hive::LocalMachine, L"Shared", who + std::to_wstring(i),
                                          &number));
            EXPECT_EQ(number, static_cast<uint32_t>(i));
        }
    }
}

// A binding that keeps values per adapter name in a map.
class MapBinding : public RegistryBinding {
  public:
    // Keyed by the name that the * in the bound path stood for. The map compares exactly, so case
    // matters here, unlike in the registry.
    std::map<std::wstring, RegistryValue> values;
    bool Get(const std::vector<std::wstring>& matches, RegistryValue* value) override {
        // The at call throws if the bound path had no wildcard, so this class fits patterns with
        // at least one *.
        auto it = values.find(matches.at(0));
        if (it == values.end()) return false;
        *value = it->second;
        return true;
    }
    bool Set(const std::vector<std::wstring>& matches, const RegistryValue& value) override {
        values[matches.at(0)] = value;
        return true;
    }
    bool Delete(const std::vector<std::wstring>& matches) override {
        // The number of erased entries becomes the result, so deleting a value that is not there
        // reports false, just as the file does.
        return values.erase(matches.at(0)) != 0;
    }
};

TEST_F(FileRegistryTest, BoundValueBypassesTheFile) {
    FileRegistry registry(Files());
    auto binding = std::make_shared<MapBinding>();
    // Binds one value name under each direct subkey of Interfaces. The test keeps its own shared
    // pointer to look into the map afterwards.
    registry.Bind(Hive::LocalMachine, kInterfaces + L"\\*", L"NameServer", binding);

    ASSERT_TRUE(
        registry.SetText(Hive::LocalMachine, kInterfaces + L"\\wlan0", L"nameserver", L"1.1.1.1"));
    // The binding received wlan0, the part matched by *, and the value with its type. The
    // lower-case name in the call still found the binding.
    EXPECT_EQ(binding->values.at(L"wlan0"), RegistryText(L"1.1.1.1"));
    std::wstring text;
    EXPECT_TRUE(
        registry.GetText(Hive::LocalMachine, kInterfaces + L"\\wlan0", L"NameServer", 16, &text));
    // Reading a bound value obeys the same byte limit as a stored one: 7 characters and a
    // terminator take 16 bytes, so 16 passes and 15 fails.
    EXPECT_EQ(text, L"1.1.1.1");
    EXPECT_FALSE(
        registry.GetText(Hive::LocalMachine, kInterfaces + L"\\wlan0", L"NameServer", 15, &text));
    // Other values and other depths stay in the file; the file never saw the bound one.
    ASSERT_TRUE(
        registry.SetText(Hive::LocalMachine, kInterfaces + L"\\wlan0", L"NameServer_Vokbak", L"|"));
    // Interfaces itself has no name in the place of the *, so the same value name goes to the file
    // here.
    ASSERT_TRUE(registry.SetText(Hive::LocalMachine, kInterfaces, L"NameServer", L"stored"));
    const std::string file = ReadWholeFile(registry.HiveFile(Hive::LocalMachine));
    EXPECT_NE(file.find("NameServer_Vokbak"), std::string::npos);
    EXPECT_EQ(file.find("1.1.1.1"), std::string::npos);
    EXPECT_TRUE(registry.DeleteValue(Hive::LocalMachine, kInterfaces + L"\\wlan0", L"NameServer"));
    // The result of the binding's Delete reaches the caller: true while the map held the value,
    // false the second time.
    EXPECT_FALSE(registry.DeleteValue(Hive::LocalMachine, kInterfaces + L"\\wlan0", L"NameServer"));
    EXPECT_TRUE(binding->values.empty());
}

// Hands out a list that the test fills in. Nothing in it is written to the hive file.
class ListProvider : public RegistrySubkeyProvider {
  public:
    std::vector<SynthesisedKey> keys;
    std::vector<SynthesisedKey> Subkeys() override { return keys; }
};

TEST_F(FileRegistryTest, SynthesisedSubkeysAreOverlaidByStoredOnes) {
    const std::wstring classKey =
        L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
    FileRegistry registry(Files());
    auto provider = std::make_shared<ListProvider>();
    // The numbers leave a gap at 0002, which a stored key fills later. This shows that the merged
    // list is sorted and not one source placed after the other.
    provider->keys = {
        {L"0001",
         {{L"NetCfgInstanceId", RegistryText(L"eth0")}, {L"Characteristics", RegistryDword(4)}}},
        {L"0003", {{L"NetCfgInstanceId", RegistryText(L"wlan0")}}},
    };
    registry.ProvideSubkeys(Hive::LocalMachine, classKey, provider);

    auto key = registry.OpenKey(Hive::LocalMachine, classKey);
    ASSERT_TRUE(key);  // exists though nothing is stored
    // Stores a value under a key that so far exists only in the provider. From here on 0001 comes
    // from both sources and must still be listed once.
    ASSERT_TRUE(registry.SetDword(Hive::LocalMachine, classKey + L"\\0001", L"Characteristics", 0));
    ASSERT_TRUE(
        registry.SetText(Hive::LocalMachine, classKey + L"\\0002", L"NetCfgInstanceId", L"tap0"));
    key = registry.OpenKey(Hive::LocalMachine, classKey);
    ASSERT_TRUE(key);
    std::vector<std::wstring> names;
    std::wstring name;
    // EnumSubkey returns false at the end and also for a name that does not fit. The room of 64 is
    // ample for these four-character names, so false means the end here.
    for (uint32_t i = 0; key->EnumSubkey(i, 64, &name); ++i) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"0001", L"0002", L"0003"}));

    // Starts at a value that neither source holds, so a call that leaves the output alone cannot
    // pass for the stored 0.
    uint32_t characteristics = 99;
    EXPECT_TRUE(registry.GetDword(Hive::LocalMachine, classKey + L"\\0001", L"Characteristics",
                                  &characteristics));
    EXPECT_EQ(characteristics, 0u);  // the stored value wins
    std::wstring text;
    // The overlay works value by value: storing Characteristics under 0001 does not hide the
    // provider's other value of that key.
    EXPECT_TRUE(registry.GetText(Hive::LocalMachine, classKey + L"\\0001", L"NetCfgInstanceId", 128,
                                 &text));
    EXPECT_EQ(text, L"eth0");
    EXPECT_TRUE(registry.GetText(Hive::LocalMachine, classKey + L"\\0003", L"netcfginstanceid", 128,
                                 &text));
    EXPECT_EQ(text, L"wlan0");
    // A synthesised text obeys the byte limit too: wlan0 needs 6 units, 12 bytes, so 9 is too
    // small.
    EXPECT_FALSE(
        registry.GetText(Hive::LocalMachine, classKey + L"\\0003", L"NetCfgInstanceId", 9, &text));
    EXPECT_NE(registry.OpenKey(Hive::LocalMachine, classKey + L"\\0003"), nullptr);
    EXPECT_EQ(registry.OpenKey(Hive::LocalMachine, classKey + L"\\0004"), nullptr);
    // A synthesised value is not stored, so there is nothing to delete.
    EXPECT_FALSE(
        registry.DeleteValue(Hive::LocalMachine, classKey + L"\\0003", L"NetCfgInstanceId"));
}

TEST(HiveFiles, SandboxRootHoldsBothHives) {
    setenv("XDG_CONFIG_HOME", "/home/u/cfg", 1);
    // The root is put in front of both paths, even in front of an absolute XDG_CONFIG_HOME:
    // /tmp/sandbox and /home/u/cfg give /tmp/sandbox/home/u/cfg.
    setenv("VOKDNSOPT_ROOT", "/tmp/sandbox", 1);
    HiveFiles files = DefaultHiveFiles();
    EXPECT_EQ(files.machine, "/tmp/sandbox/var/lib/VokDnsOpt/HKEY_LOCAL_MACHINE.reg");
    EXPECT_EQ(files.user, "/tmp/sandbox/home/u/cfg/VokDnsOpt/HKEY_CURRENT_USER.reg");
    unsetenv("VOKDNSOPT_ROOT");
    // The variables are read again on each call, so removing the root takes effect at once.
    files = DefaultHiveFiles();
    EXPECT_EQ(files.machine, "/var/lib/VokDnsOpt/HKEY_LOCAL_MACHINE.reg");
    EXPECT_EQ(files.user, "/home/u/cfg/VokDnsOpt/HKEY_CURRENT_USER.reg");
}

}  // namespace
}  // namespace platform
