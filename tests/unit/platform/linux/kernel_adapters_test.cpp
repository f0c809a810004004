/*
 * Tests how link, address and route records are joined into adapters, and how the neighbour query
 * behaves, first on hand-made input and then against a live kernel. The join test uses fixed
 * records and needs no system access. The namespace test writes its findings into a text report,
 * and the expectations then search that text. Its steps depend on each other: the quiet query has
 * to come while the peer is still unresolved, the provoking query then fills the table, and last
 * of all the peer is taken down.
 */
#include "platform/linux/kernel_adapters.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "netns_lab.h"

namespace {

using namespace platform::lnx;
using platform::Ipv4Address;
using platform::ParseDottedQuad;
using voktest::NetnsLab;

TEST(KernelAdapters, JoinsLinksAddressesAndGateways) {
    SysfsLink lo{"lo", 1, kArpLoopback, 0x9, false, false, "unknown", "", ""};
    SysfsLink eth{"eth0", 2, kArpEther, 0x1003, false, true, "up", "e1000e", ""};
    SysfsLink wlan{"wlan0", 3, kArpEther, 0x1003, true, true, "dormant", "iwlwifi", ""};
    // wlan0 has no entry here, which gives the join a link without an address.
    const std::vector<Ipv4Assignment> addresses = {
        {"lo", ParseDottedQuad("127.0.0.1"), ParseDottedQuad("255.0.0.0")},
        {"eth0", ParseDottedQuad("198.18.0.2"), ParseDottedQuad("255.255.255.0")},
    };
    RouteEntry route;
    // The route names its interface by index, not by name: 2 is eth0, so the gateway must land in
    // adapters[1] and leave wlan0 at 0.
    route.outputIndex = 2;
    route.gateway = ParseDottedQuad("198.18.0.1");
    route.table = 254;
    route.type = 1;
    const auto adapters = JoinAdapters({lo, eth, wlan}, addresses, {route});
    // Fatal on a mismatch, because the checks below index into the vector.
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[1].address, "198.18.0.2");
    EXPECT_EQ(adapters[1].mask, "255.255.255.0");
    EXPECT_EQ(adapters[1].gateway, ParseDottedQuad("198.18.0.1"));
    EXPECT_EQ(adapters[2].address, "") << "no address yet";
    EXPECT_EQ(adapters[2].gateway, 0u);
}

// The real kernel inside a namespace pair: the veth carries the best route, the
// gateway answers while the peer is up and stops answering once it is down.
TEST(KernelAdapters, RoutesAndNeighboursInANamespacePair) {
    if (const std::string why = NetnsLab::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string report = NetnsLab::Run([](NetnsLab& lab) {
        std::ostringstream out;
        const auto adapters = ReadKernelAdapters(lab.SysfsRoot());
        if (!adapters) return std::string("no adapters");
        // Stays 0 if vok0 is not listed; the later queries need the real index.
        int veth = 0;
        for (const auto& a : *adapters) {
            out << a.link.name << " type " << InterfaceTypeOf(a.link) << " "
                << (a.link.hasDevice ? "device" : "virtual") << " " << a.address << "/" << a.mask
                << " via " << (a.gateway ? platform::FormatDottedQuad(a.gateway) : "-") << "\n";
            if (a.link.name == "vok0") veth = a.link.index;
        }
        RouteNetlink netlink;
        const auto best = netlink.OutputInterfaceFor(ParseDottedQuad("192.0.2.1"));
        out << "best " << (best && *best == veth ? "vok0" : "other") << "\n";
        const Ipv4Address peer = ParseDottedQuad(NetnsLab::kPeerAddress);
        const Ipv4Address self = ParseDottedQuad(NetnsLab::kLocalAddress);
        // An address beyond the gateway is no neighbour: nothing is sent toward it, so
        // the gateway is not even resolved.
        out << "off-link " << NeighbourAnswers(veth, ParseDottedQuad("192.0.2.1"), self) << "\n";
        // Without provoking, nothing is sent: the table gets no entry for the peer.
        NeighbourWait quiet;
        quiet.provoke = false;
        out << "quiet before " << NeighbourAnswers(veth, peer, self, quiet) << "\n";
        bool entry = false;
        // A dump that fails is treated as an empty table.
        for (const auto& n : netlink.DumpNeighbours().value_or(std::vector<NeighbourEntry>{}))
            entry = entry || n.address == peer;
        out << "entry after quiet " << entry << "\n";
        out << "answers " << NeighbourAnswers(veth, peer, self) << "\n";
        // Still without provoking, but the call before has resolved the peer, so the answer can
        // now come from the existing entry.
        out << "quiet after " << NeighbourAnswers(veth, peer, self, quiet) << "\n";
        lab.Peer("link set vok1 down");
        // The kernel notices the lost carrier a moment later.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        SysfsLink link;
        // Ends when the link cannot be read, when its state leaves "up", or after five seconds, so
        // a stuck state cannot hang the test.
        while (ReadSysfsLink(lab.SysfsRoot(), "vok0", link) && link.operState == "up" &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        out << "operstate " << link.operState << "\n";
        out << "answers after down " << NeighbourAnswers(veth, peer, self) << "\n";
        return out.str();
    });
    EXPECT_NE(report.find("vok0 type 6 virtual 198.18.0.2/255.255.255.0 via 198.18.0.1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("lo type 24 virtual 127.0.0.1/255.0.0.0 via -\n"), std::string::npos) << report;
    EXPECT_NE(report.find("best vok0\n"), std::string::npos) << report;
    // One string spans five report lines, so their order and adjacency are checked along with
    // their values.
    EXPECT_NE(report.find("off-link 0\nquiet before 0\nentry after quiet 0\nanswers 1\nquiet after 1\n"),
              std::string::npos) << report;
    EXPECT_NE(report.find("answers after down 0\n"), std::string::npos) << report;
}

}  // namespace
