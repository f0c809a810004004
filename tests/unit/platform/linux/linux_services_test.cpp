// The Linux IpHelper on a sysfs tree, the Shell's flush routing, and the installer
// under a sandbox root.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mock_resolver_bus.h"
#include "platform/process/fake_shell.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/linux_shell.h"
#include "platform/registry/registry.h"
#include "platform/process/shell.h"
#include "sysfs_tree.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace platform;
using namespace platform::lnx;
using Servers = std::vector<std::string>;

// Checks the helper against a made-up sysfs tree, with index 3 as a wireless-style link, index 1
// as loopback and index 9 as a link that does not exist.
TEST(LinuxIpHelper, StatusAndServersOfTheTreesLinks) {
    voktest::SysfsTree tree;
    tree.Add("lo", 1, kArpLoopback, "unknown");
    tree.Add("wlan0", 3, kArpEther, "dormant", "pci0000:00/0000:03:00.0");
    vok_test::TempFolder folder;
    // resolv.conf names only a loopback address, while the upstream file lists two servers. The
    // expectation below wants the upstream pair, so the helper has to look past the local stub.
    vok_test::WriteWholeFile(folder / "resolv.conf", "nameserver 127.0.0.53\n");
    vok_test::WriteWholeFile(folder / "upstream.conf", "nameserver 198.18.4.4\nnameserver 198.18.4.5\n");
    SystemResolverConfig config;
    config.resolvConf = folder / "resolv.conf";
    config.upstreamConf = folder / "upstream.conf";
    LinuxIpHelper helper(tree.Root(), std::make_shared<SystemResolver>(config));

    uint32_t status = 0;
    ASSERT_TRUE(helper.GetIfOperStatus(3, &status));
    EXPECT_EQ(status, kIfOperStatusConnecting) << "dormant: authentication not finished";
    ASSERT_TRUE(helper.GetIfOperStatus(1, &status));
    // Loopback reports "unknown" rather than "up", yet it has to count as connected.
    EXPECT_EQ(status, kIfOperStatusConnected);
    EXPECT_FALSE(helper.GetIfOperStatus(9, &status));

    Servers servers;
    ASSERT_TRUE(helper.GetPerAdapterDnsServers(3, &servers));
    // The order of the servers is part of the result: the first line of the file stays first.
    EXPECT_EQ(servers, (Servers{"198.18.4.4", "198.18.4.5"}));
    EXPECT_FALSE(helper.GetPerAdapterDnsServers(9, &servers));
    // lo has no ARP: the test answers false without sending anything.
    EXPECT_FALSE(helper.SendArp(ParseDottedQuad("127.0.0.2"), ParseDottedQuad("127.0.0.1")));
}

// Converts one hand-made adapter, so no kernel is asked. The name gains braces and the driver name
// serves as the description.
TEST(LinuxIpHelper, RecordsCarryTheKernelsFacts) {
    KernelAdapter adapter;
    adapter.link = SysfsLink{"wlp2s0", 3, kArpEther, 0x1003, true, true, "up", "iwlwifi", ""};
    adapter.address = "198.18.0.2";
    adapter.mask = "255.255.254.0";
    adapter.gateway = ParseDottedQuad("198.18.0.1");
    const AdapterInfo info = ToAdapterInfo(adapter);
    EXPECT_EQ(info.adapterName, "{wlp2s0}");
    EXPECT_EQ(info.description, "iwlwifi");
    EXPECT_EQ(info.index, 3u);
    // The link carries the Ethernet hardware type but is marked wireless, and the wireless mark
    // must win.
    EXPECT_EQ(info.type, kIfTypeIeee80211);
    EXPECT_EQ(info.ipAddress, "198.18.0.2");
    EXPECT_EQ(info.ipMask, "255.255.254.0");
    EXPECT_EQ(info.gateway, "198.18.0.1");
    adapter.gateway = 0;
    EXPECT_EQ(ToAdapterInfo(adapter).gateway, "") << "no gateway: an empty list";
}

TEST(LinuxShell, TheFlushGoesToTheResolverAndOtherCommandsAsTheyStand) {
    voktest::PrivateBus bus;
    ASSERT_TRUE(bus.Started());
    voktest::MockOptions options;
    // Only the resolver service is offered on this bus, which is all a flush needs.
    options.networkManager = false;
    voktest::MockResolverServices services(bus, options);
    ASSERT_TRUE(services.Ready());
    GDBusConnection* connection = bus.Connect();
    ASSERT_NE(connection, nullptr);
    SystemResolverConfig config;
    config.bus = connection;  // no resolvectl: the flush goes over D-Bus
    auto commands = std::make_shared<FakeShell>();
    LinuxShell shell(std::make_shared<SystemResolver>(config), commands);

    // The shell recognises this command line and hands it to the resolver; the fake shell below
    // must not see it.
    EXPECT_TRUE(shell.StartHidden({"resolvectl", "flush-caches"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The count is polled, so the test does not rely on the flush having arrived by the time
    // StartHidden returns.
    while (services.Flushes() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(services.Flushes(), 1);
    EXPECT_TRUE(commands->started.empty());
    EXPECT_TRUE(shell.StartHidden({"true"}));
    // Fatal on a mismatch, since the next line reads the first element.
    ASSERT_EQ(commands->started.size(), 1u);
    EXPECT_EQ(commands->started[0], (std::vector<std::string>{"true"}));
    // Gives back the reference that Connect() returned.
    g_object_unref(connection);
}

// What a demo or an end-to-end run does: the whole platform installed under a sandbox
// root. A change of "NameServer" lands in the root's resolv.conf, nothing else moves.
TEST(InstallLinuxPlatform, UnderASandboxRootChangesOnlyTheRootsFiles) {
    vok_test::TempFolder root;
    ASSERT_TRUE(vok_test::WriteWholeFile(root / "etc/resolv.conf", "nameserver 198.18.1.1\n"));
    // Both variables have to be set before InstallLinuxPlatform() so that it can pick them up.
    // They stay set for the rest of the process.
    setenv("VOKDNSOPT_ROOT", root.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    InstallLinuxPlatform();

    // lo exists in every namespace; its key is enough to reach the binding.
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{lo}";
    std::wstring text;
    // resolv.conf already has a server, but nobody has set one through the registry, so the value
    // must read as absent.
    EXPECT_FALSE(GetRegistry().GetText(Hive::LocalMachine, key, L"NameServer", 128, &text));
    // The comma-separated text becomes one nameserver line per address, in the same order, and
    // reads back in its original form.
    ASSERT_TRUE(GetRegistry().SetText(Hive::LocalMachine, key, L"NameServer", L"9.9.9.9,149.112.112.112"));
    ASSERT_TRUE(GetRegistry().GetText(Hive::LocalMachine, key, L"NameServer", 128, &text));
    EXPECT_EQ(text, L"9.9.9.9,149.112.112.112");
    const std::string conf = vok_test::ReadWholeFile(root / "etc/resolv.conf");
    EXPECT_NE(conf.find("nameserver 9.9.9.9\nnameserver 149.112.112.112\n"), std::string::npos) << conf;
    // The first change keeps the former contents beside the file; the delete further down has to
    // bring them back.
    EXPECT_EQ(vok_test::ReadWholeFile(root / "etc/resolv.conf.vokdnsopt-saved"), "nameserver 198.18.1.1\n");
    // The backup values and the rest of the hive live in the root's file store.
    ASSERT_TRUE(GetRegistry().SetText(Hive::LocalMachine, key, L"NameServer_Vokbak", L"|"));
    EXPECT_NE(vok_test::ReadWholeFile(root / "var/lib/VokDnsOpt/HKEY_LOCAL_MACHINE.reg").find("NameServer_Vokbak"),
              std::string::npos);
    EXPECT_FALSE(GetShell().StartHidden({"resolvectl", "flush-caches"})) << "no command in a sandbox";

    // Deleting the value undoes the change: the file must again equal its first contents exactly,
    // not merely lose the two added lines.
    ASSERT_TRUE(GetRegistry().DeleteValue(Hive::LocalMachine, key, L"NameServer"));
    EXPECT_EQ(vok_test::ReadWholeFile(root / "etc/resolv.conf"), "nameserver 198.18.1.1\n");
    std::vector<std::string> servers;
    uint32_t index = 0;
    ASSERT_TRUE(GetIpHelper().GetBestInterface(ParseDottedQuad("127.0.0.1"), &index));
    ASSERT_TRUE(GetIpHelper().GetPerAdapterDnsServers(index, &servers));
    EXPECT_EQ(servers, (Servers{"198.18.1.1"}));
}

}  // namespace
