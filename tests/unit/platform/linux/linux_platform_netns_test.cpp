// Adapter discovery and the gateway test over the Linux platform, inside a private
// namespace pair (see netns_lab.h).
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "netconfig/adapter_discovery.h"
#include "netconfig/dns_settings.h"
#include "netns_lab.h"
#include "platform/registry/file_registry.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/registry_bindings.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace platform;
using voktest::NetnsLab;

// Runs discovery and the gateway test end to end through the installed platform objects, then
// repeats the gateway test after the peer's end of the veth is taken down.
TEST(LinuxPlatformNetns, DiscoversTheVethAndItsGatewayAnswersUntilThePeerGoesDown) {
    if (const std::string why = NetnsLab::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string report = NetnsLab::Run([](NetnsLab& lab) {
        std::ostringstream out;
        vok_test::TempFolder folder;
        // A resolver that can change nothing: no bus, no file edits.
        lnx::SystemResolverConfig config;
        // Points into the temporary folder, where this test creates no such file, so the machine's
        // own resolv.conf is not the one configured.
        config.resolvConf = folder / "resolv.conf";
        auto resolver = std::make_shared<lnx::SystemResolver>(config);
        // The helper and the registry share one resolver, and both are installed before the first
        // netconfig call, since those calls are given no platform object as an argument.
        InstallIpHelper(std::make_shared<lnx::LinuxIpHelper>(lab.SysfsRoot(), resolver));
        auto registry = std::make_shared<FileRegistry>(HiveFiles{folder / "machine.reg", folder / "user.reg"});
        lnx::BindLinuxRegistry(*registry, lab.SysfsRoot(), resolver);
        InstallRegistry(registry);

        // The test stores the discovery result in netconfig's own variable, as the calls below
        // work on that namespace's state.
        netconfig::AdapterKnown = netconfig::DiscoverActiveAdapter();
        const AdapterInfo active = netconfig::ActiveAdapter();
        out << "known " << netconfig::AdapterKnown << " name " << active.adapterName << " type "
            << active.type << " address " << active.ipAddress << "/" << active.ipMask << " via "
            << active.gateway << "\n";
        out << "physical " << netconfig::IsPhysicalAdapter(active.adapterName, active.description) << "\n";
        out << "gateway answers " << netconfig::GatewayAnswers() << "\n";
        std::string primary, secondary;
        out << "static " << netconfig::ReadStaticDns(&primary, &secondary) << "\n";

        lab.Peer("link set vok1 down");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        uint32_t status = 0;
        // Polls through the installed helper until the status is no longer operational; the
        // deadline keeps a status that does not change from looping forever.
        while (GetIpHelper().GetIfOperStatus(active.index, &status) && status == kIfOperStatusOperational &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        out << "status after down " << status << "\n";
        out << "gateway answers after down " << netconfig::GatewayAnswers() << "\n";
        return out.str();
    });
    // The adapter name is the link name in braces, and the whole line must match, so address, mask
    // and gateway have to belong to the same adapter.
    EXPECT_NE(report.find("known 1 name {vok0} type 6 address 198.18.0.2/255.255.255.0 via 198.18.0.1\n"),
              std::string::npos) << report;
    EXPECT_NE(report.find("physical 0\n"), std::string::npos) << "a veth is virtual\n" << report;
    EXPECT_NE(report.find("gateway answers 1\n"), std::string::npos) << report;
    // No static servers were configured, so the read reports false and the two strings are not
    // looked at.
    EXPECT_NE(report.find("static 0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("status after down 2\n"), std::string::npos) << report;
    EXPECT_NE(report.find("gateway answers after down 0\n"), std::string::npos) << report;
}

}  // namespace
