/*
 * Checks how kernel dumps of routes and neighbours become entries, using replies built byte by
 * byte in memory. Small helpers append whole netlink messages to a byte vector, which goes to the
 * parser and, for routes, on to the choice of a default gateway. One test packs several answers
 * into a single datagram to see that the collector picks out the right one before the parser runs.
 * Only the last test opens a socket; the others do not depend on the machine's network setup.
 */
#include "platform/linux/netlink_route.h"

#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace {

using namespace platform::lnx;
using platform::ParseDottedQuad;

struct RouteRow {
    const char* destination;
    int prefix;
    const char* gateway;  // nullptr: on-link
    int index;
    uint32_t metric;
    // Last and defaulted, so a row gives it only to leave the main table, as the one with 100
    // does.
    uint8_t table = RT_TABLE_MAIN;
};

// Lays out one route message: the 12 bytes of rtmsg, whose last four (the flags) stay zero, then
// the attributes. The sequence number is fixed at 7, so a test that needs another patches the
// header afterwards.
void AppendRoute(std::vector<uint8_t>& reply, const RouteRow& row) {
    NetlinkMessage m(RTM_NEWROUTE, NLM_F_MULTI, 7);
    const uint8_t rtm[12] = {AF_INET, static_cast<uint8_t>(row.prefix), 0, 0, row.table,
                             RTPROT_DHCP, RT_SCOPE_UNIVERSE, RTN_UNICAST};
    m.AppendBytes(rtm, sizeof rtm);
    m.AppendAttribute32(RTA_TABLE, row.table);
    // A default route carries no destination attribute, as in the kernel's own dumps; its zero
    // prefix length alone marks it.
    if (row.prefix > 0) m.AppendAttribute32(RTA_DST, ParseDottedQuad(row.destination));
    if (row.gateway) m.AppendAttribute32(RTA_GATEWAY, ParseDottedQuad(row.gateway));
    m.AppendAttribute32(RTA_PRIORITY, row.metric);
    m.AppendAttribute32(RTA_OIF, static_cast<uint32_t>(row.index));
    reply.insert(reply.end(), m.Bytes().begin(), m.Bytes().end());
}

void AppendDone(std::vector<uint8_t>& reply) {
    NetlinkMessage done(NLMSG_DONE, NLM_F_MULTI, 7);
    // The done message carries a four-byte status: zero for a complete dump, a negative errno for
    // a failed one.
    const int32_t zero = 0;
    done.AppendBytes(&zero, 4);
    reply.insert(reply.end(), done.Bytes().begin(), done.Bytes().end());
}

TEST(NetlinkRoutes, DefaultGatewayIsTheLowestMetricRouteWithAGateway) {
    std::vector<uint8_t> reply;
    AppendRoute(reply, {"0.0.0.0", 0, "198.18.0.1", 2, 600});
    AppendRoute(reply, {"0.0.0.0", 0, "198.18.0.254", 2, 100});
    AppendRoute(reply, {"0.0.0.0", 0, "198.19.0.1", 3, 50});  // another interface
    AppendRoute(reply, {"0.0.0.0", 0, nullptr, 4, 10});       // ppp: no gateway
    AppendRoute(reply, {"0.0.0.0", 0, "198.18.9.9", 2, 1, 100});  // policy table
    AppendRoute(reply, {"198.18.0.0", 24, nullptr, 2, 100});
    AppendDone(reply);
    // Anything after the end of the dump is not part of it.
    AppendRoute(reply, {"0.0.0.0", 0, "198.18.7.7", 2, 0});

    const auto routes = ParseRouteDump(reply);
    ASSERT_TRUE(routes);
    // Six, not five: the parser keeps the policy table's route, and it is DefaultGatewayOf that
    // passes over it.
    ASSERT_EQ(routes->size(), 6u);
    EXPECT_EQ((*routes)[5].prefixLength, 24);
    EXPECT_EQ((*routes)[5].destination, ParseDottedQuad("198.18.0.0"));
    EXPECT_EQ(DefaultGatewayOf(*routes, 2), ParseDottedQuad("198.18.0.254"));
    EXPECT_EQ(DefaultGatewayOf(*routes, 3), ParseDottedQuad("198.19.0.1"));
    // Zero covers both cases of no answer: interface 4 has a default route without a gateway,
    // interface 9 has no route.
    EXPECT_EQ(DefaultGatewayOf(*routes, 4), 0u);
    EXPECT_EQ(DefaultGatewayOf(*routes, 9), 0u);
}

TEST(NetlinkRoutes, MultipathGivesOneEntryPerHop) {
    // The interface and gateway are given only inside the hops, not as attributes of the route. No
    // done message follows, and the parser accepts the reply without one.
    NetlinkMessage m(RTM_NEWROUTE, NLM_F_MULTI, 1);
    const uint8_t rtm[12] = {AF_INET, 0, 0, 0, RT_TABLE_MAIN, RTPROT_STATIC, RT_SCOPE_UNIVERSE, RTN_UNICAST};
    m.AppendBytes(rtm, sizeof rtm);
    std::vector<uint8_t> hops;
    for (auto [index, gateway] : {std::pair{5, "198.18.5.1"}, std::pair{6, "198.18.6.1"}}) {
        // A hop is an 8-byte rtnexthop, with the interface index at offset 4, and an 8-byte
        // gateway attribute. The length counts both; 16 is a multiple of four, so the next hop
        // follows without padding.
        const uint16_t length = 8 + 8;
        const uint32_t gw = ParseDottedQuad(gateway);
        const uint16_t attrLength = 8, attrType = RTA_GATEWAY;
        const int32_t idx = index;
        uint8_t hop[16] = {};
        memcpy(hop, &length, 2);
        memcpy(hop + 4, &idx, 4);
        memcpy(hop + 8, &attrLength, 2);
        memcpy(hop + 10, &attrType, 2);
        memcpy(hop + 12, &gw, 4);
        hops.insert(hops.end(), hop, hop + 16);
    }
    m.AppendAttribute(RTA_MULTIPATH, hops.data(), hops.size());
    const auto routes = ParseRouteDump(m.Bytes());
    ASSERT_TRUE(routes);
    ASSERT_EQ(routes->size(), 2u);
    EXPECT_EQ(DefaultGatewayOf(*routes, 6), ParseDottedQuad("198.18.6.1"));
}

TEST(NetlinkRoutes, MalformedRepliesAreDroppedWhole) {
    // This message is 60 bytes: 16 of header, 12 of rtmsg and four attributes of 8. Apart from the
    // kernel error, the rows damage a copy of it, and the last check parses it unchanged, so their
    // refusal comes from the damage.
    std::vector<uint8_t> good;
    AppendRoute(good, {"0.0.0.0", 0, "198.18.0.1", 2, 100});
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Row> rows;
    {
        auto b = good;
        // Leaves 57 bytes while the header still says 60.
        b.resize(b.size() - 3);
        rows.push_back({"message cut short", b});
    }
    {
        auto b = good;
        const uint32_t huge = 4096;
        memcpy(b.data(), &huge, 4);
        rows.push_back({"length beyond the reply", b});
    }
    {
        auto b = good;
        const uint16_t attrLength = 200;  // first attribute, right after rtmsg
        // Offset 28 holds the length of the first attribute. Only 32 bytes are left from there, so
        // 200 overruns the message although the message's own length is right.
        memcpy(b.data() + 16 + 12, &attrLength, 2);
        rows.push_back({"attribute beyond its message", b});
    }
    {
        NetlinkMessage error(NLMSG_ERROR, 0, 1);
        const int32_t code = -101;  // ENETUNREACH
        error.AppendBytes(&code, 4);
        rows.push_back({"kernel error", error.Bytes()});
    }
    {
        // A dump the kernel could not finish ends with its error in the done message.
        auto b = good;
        // A good route comes first, so the parser has to give up what it has already read;
        // otherwise a partial table would pass for a full one.
        NetlinkMessage done(NLMSG_DONE, NLM_F_MULTI, 7);
        const int32_t code = -4;  // EINTR
        done.AppendBytes(&code, 4);
        b.insert(b.end(), done.Bytes().begin(), done.Bytes().end());
        rows.push_back({"dump ended by an error", b});
    }
    for (const auto& row : rows) EXPECT_FALSE(ParseRouteDump(row.bytes)) << row.name;
    EXPECT_TRUE(ParseRouteDump(good));
}

// The socket may still hold the tail of an earlier request's answer (one that ran into
// its time-out); only the messages with this request's number and port are its answer.
TEST(NetlinkRoutes, StrayMessagesAreNotTakenForTheAnswer) {
    // Builds one message with the given sequence number (header offset 8) and port (offset 12). A
    // route needs both patched in; a done message takes its number from the constructor and
    // ignores the gateway, which may then be null.
    auto message = [](uint16_t type, uint32_t sequence, uint32_t port, const char* gateway) {
        std::vector<uint8_t> bytes;
        if (type == NLMSG_DONE) {
            NetlinkMessage done(NLMSG_DONE, NLM_F_MULTI, sequence);
            const int32_t zero = 0;
            done.AppendBytes(&zero, 4);
            bytes = done.Bytes();
        } else {
            AppendRoute(bytes, {"0.0.0.0", 0, gateway, 2, 100});
            memcpy(bytes.data() + 8, &sequence, 4);
        }
        memcpy(bytes.data() + 12, &port, 4);
        return bytes;
    };
    std::vector<uint8_t> datagram;
    // The stale answer, number 6, has its own done message, so a collector that stopped at the
    // first done would miss the real one. The next route has the right number but the wrong port,
    // 99.
    for (const auto& m : {message(RTM_NEWROUTE, 6, 42, "198.18.6.6"), message(NLMSG_DONE, 6, 42, nullptr),
                          message(RTM_NEWROUTE, 7, 99, "198.18.9.9"), message(RTM_NEWROUTE, 7, 42, "198.18.7.7"),
                          message(NLMSG_DONE, 7, 42, nullptr)})
        datagram.insert(datagram.end(), m.begin(), m.end());

    std::vector<uint8_t> answer;
    bool finished = false;
    ASSERT_TRUE(CollectAnswer(datagram.data(), datagram.size(), 7, 42, true, answer, finished));
    EXPECT_TRUE(finished);
    const auto routes = ParseRouteDump(answer);
    ASSERT_TRUE(routes);
    ASSERT_EQ(routes->size(), 1u);
    EXPECT_EQ(routes->front().gateway, ParseDottedQuad("198.18.7.7"));

    // A single answer ends with its first message; a datagram of strays finishes nothing.
    answer.clear();
    finished = false;
    // With the dump flag false, the route numbered 6 finishes the answer at once, without waiting
    // for its done message.
    ASSERT_TRUE(CollectAnswer(datagram.data(), datagram.size(), 6, 42, false, answer, finished));
    EXPECT_TRUE(finished);
    EXPECT_EQ(ParseRouteDump(answer)->front().gateway, ParseDottedQuad("198.18.6.6"));
    answer.clear();
    finished = false;
    // No message has number 8: the call still succeeds, which tells "nothing yet, read on" from a
    // broken datagram.
    ASSERT_TRUE(CollectAnswer(datagram.data(), datagram.size(), 8, 42, true, answer, finished));
    EXPECT_FALSE(finished);
    EXPECT_TRUE(answer.empty());
    // A length that overruns the datagram makes it no answer at all.
    const uint32_t huge = 4096;
    // The damaged length is in the first message, a stray for request 7, so lengths count even in
    // messages that would be skipped.
    memcpy(datagram.data(), &huge, 4);
    EXPECT_FALSE(CollectAnswer(datagram.data(), datagram.size(), 7, 42, true, answer, finished));
}

TEST(NetlinkNeighbours, ParsesStatesOfIpv4Entries) {
    std::vector<uint8_t> reply;
    // Fills the 12 bytes of ndmsg by hand: family first, interface index at offset 4, state at
    // offset 8.
    auto add = [&](uint8_t family, int32_t index, uint16_t state, const char* address) {
        NetlinkMessage m(RTM_NEWNEIGH, NLM_F_MULTI, 3);
        uint8_t ndm[12] = {family};
        memcpy(ndm + 4, &index, 4);
        memcpy(ndm + 8, &state, 2);
        m.AppendBytes(ndm, sizeof ndm);
        m.AppendAttribute32(NDA_DST, ParseDottedQuad(address));
        reply.insert(reply.end(), m.Bytes().begin(), m.Bytes().end());
    };
    add(AF_INET, 2, NUD_REACHABLE, "198.18.0.1");
    // This entry must be dropped for its family, so three go in, two come out, and the failed one
    // moves up to position 1.
    add(AF_INET6, 2, NUD_REACHABLE, "0.0.0.0");
    add(AF_INET, 3, NUD_FAILED, "198.19.0.1");
    AppendDone(reply);
    const auto entries = ParseNeighbourDump(reply);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].state, kNudReachable);
    EXPECT_EQ((*entries)[0].address, ParseDottedQuad("198.18.0.1"));
    EXPECT_EQ((*entries)[1].index, 3);
    EXPECT_EQ((*entries)[1].state, kNudFailed);
}

// Read-only questions to this machine's kernel: the dump answers and the lookup of a
// documentation address names an interface or none.
TEST(NetlinkRoutes, TalksToTheKernel) {
    RouteNetlink netlink;
    ASSERT_TRUE(netlink.IsOpen());
    EXPECT_TRUE(netlink.DumpRoutes());
    EXPECT_TRUE(netlink.DumpNeighbours());
    // Loopback is the first device in a Linux network namespace, so its index of 1 can be relied
    // on.
    const auto index = netlink.OutputInterfaceFor(ParseDottedQuad("127.0.0.1"));
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, 1);  // lo
}

}  // namespace
