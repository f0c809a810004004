/*
 * Checks that registry reads and writes land on the Linux settings behind them. A NameServer value
 * under an interface key goes through the resolver to the mock manager's profile, network class
 * subkeys are built from a sysfs tree and overlaid with stored keys, and other values stay in the
 * hive file. The fixture wires tree, mock services and registry together; its tests act through
 * the registry, then look at the mock's record or the file for the effect. The tests outside it
 * cover adapter names and the plain-file backend.
 */
#include "platform/linux/registry_bindings.h"

#include <gtest/gtest.h>

#include "mock_resolver_bus.h"
#include "platform/linux/linux_ip_helper.h"
#include "sysfs_tree.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace platform;
using namespace platform::lnx;
using Servers = std::vector<std::string>;

const std::wstring kEth0Key =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{eth0}";

// The file registry with the live bindings over a sysfs tree and the mock services.
class BindingsFixture : public ::testing::Test {
protected:
    // The services must be on the bus and the connection open before the resolver is built over
    // them, and the resolver before it is bound. An ASSERT that fails here skips the test body,
    // but TearDown still runs, possibly with connection_ still null.
    void SetUp() override {
        tree_.Add("lo", 1, kArpLoopback, "unknown");
        tree_.Add("eth0", 2, kArpEther, "up", "pci0000:00/0000:00:1f.6");
        tree_.Add("veth0", 7, kArpEther, "up");
        ASSERT_TRUE(bus_.Started());
        voktest::MockOptions options;
        // eth0 is managed and has one automatic server; veth0 is unmanaged and has none.
        // NameServer must start out absent for eth0 all the same, because an automatic server is
        // not a static setting.
        options.links = {{"eth0", 2, true, {"198.18.0.1"}, {}}, {"veth0", 7, false, {}, {}}};
        services_ = std::make_unique<voktest::MockResolverServices>(bus_, options);
        ASSERT_TRUE(services_->Ready());
        connection_ = bus_.Connect();
        ASSERT_NE(connection_, nullptr);
        SystemResolverConfig config;
        config.bus = connection_;
        config.resolvConf = folder_ / "resolv.conf";
        resolver_ = std::make_shared<SystemResolver>(config);
        registry_ = std::make_unique<FileRegistry>(HiveFiles{folder_ / "machine.reg", folder_ / "user.reg"});
        BindLinuxRegistry(*registry_, tree_.Root(), resolver_);
    }
    void TearDown() override {
        // The registry goes first because its bindings were given the resolver, and the resolver
        // before the connection because its config carries the raw pointer.
        registry_.reset();
        resolver_.reset();
        if (connection_) g_object_unref(connection_);
    }
    bool ReadNameServer(const std::wstring& key, std::wstring* text) {
        // The room is in bytes at two per character, so 128 holds 63 characters and the
        // terminator.
        return registry_->GetText(Hive::LocalMachine, key, L"NameServer", 128, text);
    }

    voktest::SysfsTree tree_;
    vok_test::TempFolder folder_;
    voktest::PrivateBus bus_;
    std::unique_ptr<voktest::MockResolverServices> services_;
    GDBusConnection* connection_ = nullptr;
    std::shared_ptr<SystemResolver> resolver_;
    std::unique_ptr<FileRegistry> registry_;
};

TEST_F(BindingsFixture, NameServerIsTheLinksStaticSetting) {
    std::wstring text = L"untouched";
    EXPECT_FALSE(ReadNameServer(kEth0Key, &text)) << "automatic servers: no value";
    EXPECT_EQ(text, L"untouched");
    EXPECT_FALSE(registry_->DeleteValue(Hive::LocalMachine, kEth0Key, L"NameServer"));

    ASSERT_TRUE(registry_->SetText(Hive::LocalMachine, kEth0Key, L"NameServer", L"9.9.9.9,149.112.112.112"));
    EXPECT_EQ(services_->ProfileDns("eth0"), (Servers{"9.9.9.9", "149.112.112.112"}));
    ASSERT_TRUE(ReadNameServer(kEth0Key, &text));
    EXPECT_EQ(text, L"9.9.9.9,149.112.112.112");
    // The reader's room counts: 23 characters and the terminator need 48 bytes.
    EXPECT_FALSE(registry_->GetText(Hive::LocalMachine, kEth0Key, L"NameServer", 46, &text));
    EXPECT_TRUE(registry_->GetText(Hive::LocalMachine, kEth0Key, L"NameServer", 48, &text));

    ASSERT_TRUE(registry_->DeleteValue(Hive::LocalMachine, kEth0Key, L"NameServer"));
    EXPECT_TRUE(services_->ProfileDns("eth0").empty());
    EXPECT_FALSE(ReadNameServer(kEth0Key, &text));
    EXPECT_FALSE(registry_->DeleteValue(Hive::LocalMachine, kEth0Key, L"NameServer"));
}

TEST_F(BindingsFixture, OnlyPlainAddressesAreWritten) {
    struct Row {
        const wchar_t* text;
        const char* why;
    } rows[] = {
        {L"8.8.8.8 8.8.4.4", "blank as separator"},
        {L"8.8.8.8,", "empty second piece"},
        {L"8.8.8.8\nnameserver 1.2.3.4", "a line break"},
        {L"dns.example", "a name"},
        {L"8.8.8.8,\u00e9", "not ASCII"},
    };
    // A value is taken whole or refused whole: a good address followed by a bare comma still
    // fails.
    for (const auto& row : rows)
        EXPECT_FALSE(registry_->SetText(Hive::LocalMachine, kEth0Key, L"NameServer", row.text)) << row.why;
    EXPECT_FALSE(registry_->SetDword(Hive::LocalMachine, kEth0Key, L"NameServer", 0x08080808)) << "not text";
    const std::wstring noSuchLink = L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{eth9}";
    EXPECT_FALSE(registry_->SetText(Hive::LocalMachine, noSuchLink, L"NameServer", L"1.1.1.1"));
    for (const auto& call : services_->Calls()) EXPECT_NE(call, "Update") << "nothing reached the manager";
}

TEST_F(BindingsFixture, OtherValuesLiveInTheFile) {
    // This text would be refused as NameServer; under another value name of the same key no
    // address check applies.
    ASSERT_TRUE(registry_->SetText(Hive::LocalMachine, kEth0Key, L"NameServer_Vokbak", L"8.8.8.8|x"));
    std::wstring text;
    ASSERT_TRUE(registry_->GetText(Hive::LocalMachine, kEth0Key, L"NameServer_Vokbak", 256, &text));
    EXPECT_EQ(text, L"8.8.8.8|x");
    EXPECT_NE(vok_test::ReadWholeFile(folder_ / "machine.reg").find("NameServer_Vokbak"), std::string::npos);
    // The quotes are part of the search, else NameServer_Vokbak would match too.
    EXPECT_EQ(vok_test::ReadWholeFile(folder_ / "machine.reg").find("\"NameServer\""), std::string::npos);
}

TEST_F(BindingsFixture, NetworkClassSubkeysComeFromSysfsUnderStoredOnes) {
    auto names = [&] {
        std::vector<std::wstring> out;
        auto key = registry_->OpenKey(Hive::LocalMachine, kNetworkClassKeyPath);
        std::wstring name;
        for (uint32_t i = 0; key && key->EnumSubkey(i, 64, &name); ++i) out.push_back(name);
        return out;
    };
    const std::wstring base = std::wstring(kNetworkClassKeyPath) + L"\\";
    // Subkey names are the interface indexes in four digits, so veth0 with index 7 is 0007.
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"0001", L"0002", L"0007"}));
    struct Row {
        const wchar_t* key;
        const wchar_t* id;
        uint32_t characteristics;
    } rows[] = {{L"0001", L"{lo}", kCharacteristicsVirtual},
                {L"0002", L"{eth0}", kCharacteristicsPhysical},
                {L"0007", L"{veth0}", kCharacteristicsVirtual}};
    for (const auto& row : rows) {
        std::wstring id;
        uint32_t flags = 0;
        EXPECT_TRUE(registry_->GetText(Hive::LocalMachine, base + row.key, L"NetCfgInstanceId", 128, &id));
        EXPECT_EQ(id, row.id);
        EXPECT_TRUE(registry_->GetDword(Hive::LocalMachine, base + row.key, L"Characteristics", &flags));
        EXPECT_EQ(flags, row.characteristics) << row.id;
    }
    // An administrator's entries join the list and win over synthesised values.
    ASSERT_TRUE(registry_->SetDword(Hive::LocalMachine, base + L"0007", L"Characteristics", kCharacteristicsPhysical));
    // No interface has index 100, so 0100 exists in the file alone, while 0007 is now in both
    // places and must be listed once.
    ASSERT_TRUE(registry_->SetText(Hive::LocalMachine, base + L"0100", L"NetCfgInstanceId", L"{tap0}"));
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"0001", L"0002", L"0007", L"0100"}));
    uint32_t flags = 0;
    EXPECT_TRUE(registry_->GetDword(Hive::LocalMachine, base + L"0007", L"Characteristics", &flags));
    EXPECT_EQ(flags, kCharacteristicsPhysical);
    std::wstring id;
    EXPECT_TRUE(registry_->GetText(Hive::LocalMachine, base + L"0007", L"NetCfgInstanceId", 128, &id));
    EXPECT_EQ(id, L"{veth0}") << "the stored key keeps the synthesised values it does not override";
}

TEST(AdapterNames, BracesKeepOneNameFromContainingAnother) {
    EXPECT_EQ(AdapterNameOf("eth0"), "{eth0}");
    EXPECT_EQ(InterfaceNameOf("{eth0}"), "eth0");
    // Refused are names without both braces or with nothing between them, and names Linux does not
    // accept for an interface, such as dots alone, a slash, a blank or more than 15 characters.
    // The last literal is split so that the b is not read as part of the hex escape.
    for (const char* bad : {"eth0", "{}", "{eth0", "{../x}", "{a b}", "{averyveryverylongname}", "{.}", "{..}",
                            "{eth0:1}", "{a\x01" "b}"})
        EXPECT_EQ(InterfaceNameOf(bad), "") << bad;
    // "veth0" contains "eth0", but in "{veth0}" a v stands between the brace and the e, and in
    // "{eth0.100}" a dot follows where "{eth0}" closes.
    EXPECT_EQ(AdapterNameOf("veth0").find(AdapterNameOf("eth0")), std::string::npos);
    EXPECT_EQ(AdapterNameOf("eth0.100").find(AdapterNameOf("eth0")), std::string::npos);
}

// With the plain file as backend every link shares the file: a key that names no
// interface must still change nothing.
TEST(NameServerBinding, AKeyThatNamesNoInterfaceChangesNothing) {
    voktest::SysfsTree tree;
    tree.Add("eth0", 2, kArpEther, "up", "pci0000:00/0000:00:1f.6");
    vok_test::TempFolder folder;
    const std::string original = "nameserver 198.18.1.1\n";
    vok_test::WriteWholeFile(folder / "resolv.conf", original);
    SystemResolverConfig config;
    config.resolvConf = folder / "resolv.conf";
    config.fileEdits = true;
    FileRegistry registry(HiveFiles{folder / "machine.reg", folder / "user.reg"});
    BindLinuxRegistry(registry, tree.Root(), std::make_shared<SystemResolver>(config));
    const std::wstring base = L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\";
    // "." and ".." name folders that do exist below class/net, so looking for a folder of that
    // name would not be enough; eth9 is a good name with no interface.
    for (const wchar_t* name : {L"{.}", L"{..}", L"{eth9}"})
        EXPECT_FALSE(registry.SetText(Hive::LocalMachine, base + name, L"NameServer", L"9.9.9.9")) << name;
    EXPECT_EQ(vok_test::ReadWholeFile(folder / "resolv.conf"), original);
    // The same call with a real interface succeeds, which shows that the refusals came from the
    // names and not from the setup.
    EXPECT_TRUE(registry.SetText(Hive::LocalMachine, base + L"{eth0}", L"NameServer", L"9.9.9.9"));
}

}  // namespace
