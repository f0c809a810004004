// The DNS settings and the backup on the file store in a sandbox root, as the program
// runs in a demo: the hive starts from a fixture and is read back as text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "netconfig/adapter_discovery.h"
#include "netconfig/dns_backup.h"
#include "netconfig/dns_settings.h"
#include "platform/net/fake_ip_helper.h"
#include "platform/process/fake_shell.h"
#include "platform/registry/file_registry.h"
#include "tests/support/temp_folder.h"

namespace netconfig {
namespace {

TEST(DnsSettingsOnFiles, ChangesReachTheHiveFile) {
    vok_test::TempFolder root;
    setenv("VOKDNSOPT_ROOT", root.path().c_str(), 1);
    const std::string hive = root / "var/lib/VokDnsOpt/HKEY_LOCAL_MACHINE.reg";
    const std::string fixture = std::string(getenv("VOK_SOURCE_DIR")) +
                                "/tests/unit/netconfig/fixtures/HKEY_LOCAL_MACHINE.reg";
    ASSERT_TRUE(vok_test::WriteWholeFile(hive, vok_test::ReadWholeFile(fixture)));

    auto ipHelper = std::make_shared<platform::FakeIpHelper>();
    auto shell = std::make_shared<platform::FakeShell>();
    platform::InstallIpHelper(ipHelper);
    platform::InstallShell(shell);
    // The virtual adapter carries the best route; the class entries say it is not physical.
    ipHelper->adapters = {
        {"{1B7C-VIRTUAL}", "Virtual Ethernet", 4, platform::kIfTypeEthernet, "172.17.0.1",
         "255.255.0.0", ""},
        {"{9E1F-CARD}", "Ethernet card", 7, platform::kIfTypeEthernet, "192.168.3.9",
         "255.255.255.0", "192.168.3.1"},
    };
    ipHelper->bestInterface = 4;
    ipHelper->operStatus = {{7, platform::kIfOperStatusOperational}};
    AdapterKnown = DiscoverActiveAdapter();  // the default registry: the file store under the root
    ASSERT_TRUE(AdapterKnown);
    EXPECT_EQ(ActiveAdapter().adapterName, "{9E1F-CARD}");

    BackupRecord backup = ReadBackupRecord();
    EXPECT_EQ(backup.primary, "223.5.5.5");
    EXPECT_EQ(backup.secondary, "223.6.6.6");
    EXPECT_EQ(backup.time, 0x019DB1DED53E8000ull);

    std::string primary, secondary;
    EXPECT_FALSE(ReadStaticDns(&primary, &secondary));
    ASSERT_TRUE(WriteStaticDns("114.114.114.114", "8.8.8.8"));
    const std::string written = vok_test::ReadWholeFile(hive);
    const std::string key =
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{"
        "9E1F-CARD}]\n";
    EXPECT_NE(written.find(key + "\"NameServer_Vokbak\"=\"223.5.5.5,223.6.6.6|1\"\n"
                                 "\"NameServer_Vokbaktime\"=hex:00,80,3e,d5,de,b1,9d,01\n"
                                 "\"NameServer_Vokexpire\"=dword:00000007\n"
                                 "\"NameServer\"=\"114.114.114.114,8.8.8.8\"\n"),
              std::string::npos)
        << written;
    EXPECT_TRUE(ReadStaticDns(&primary, &secondary));
    EXPECT_EQ(primary, "114.114.114.114");
    EXPECT_EQ(secondary, "8.8.8.8");

    EXPECT_TRUE(DeleteBackupValues(backup));
    EXPECT_TRUE(ClearStaticDns());
    const std::string cleared = vok_test::ReadWholeFile(hive);
    EXPECT_NE(cleared.find(key), std::string::npos);  // the key stays, empty
    EXPECT_EQ(cleared.find("NameServer"), std::string::npos) << cleared;
    EXPECT_NE(cleared.find("\"NetCfgInstanceId\"=\"{9E1F-CARD}\""), std::string::npos);
    EXPECT_EQ(shell->started.size(), 2u);

    // A damaged hive makes the reads and writes fail, and it is kept for a person to see.
    ASSERT_TRUE(
        vok_test::WriteWholeFile(hive, cleared.substr(0, cleared.size() - 20) + "\"x\"=\"cut"));
    const std::string damaged = vok_test::ReadWholeFile(hive);
    EXPECT_FALSE(WriteStaticDns("1.1.1.1", ""));
    EXPECT_FALSE(ReadStaticDns(&primary, &secondary));
    // The class key cannot be read either, so only the unfiltered best route chooses.
    EXPECT_TRUE(DiscoverActiveAdapter());
    EXPECT_EQ(ActiveAdapter().adapterName, "{1B7C-VIRTUAL}");
    EXPECT_EQ(vok_test::ReadWholeFile(hive), damaged);
}

}  // namespace
}  // namespace netconfig
