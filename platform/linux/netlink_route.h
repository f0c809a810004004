// platform/linux/netlink_route: IPv4 routes and neighbours from the kernel over rtnetlink.
//
// The parsers read raw netlink datagrams through a bounds-checked reader, so tests feed
// captured or built replies; a message that does not fit its length drops the whole
// reply. RouteNetlink owns one NETLINK_ROUTE socket of the calling process's network
// namespace.
//
// A reply is a run of messages, each 4-byte aligned:
//   nlmsghdr  len u32 | type u16 | flags u16 | seq u32 | pid u32
//   rtmsg     family u8 | dst_len u8 | src_len u8 | tos u8 | table u8 | protocol u8 |
//             scope u8 | type u8 | flags u32                      (RTM_NEWROUTE)
//   ndmsg     family u8 | pad u8 | pad u16 | ifindex i32 | state u16 | flags u8 | type u8
//                                                                  (RTM_NEWNEIGH)
//   rtattr*   len u16 | type u16 | payload, each padded to 4 bytes
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/inet.h"

namespace platform::lnx {

struct RouteEntry {
    Ipv4Address destination = 0;  // network byte order
    int prefixLength = 0;
    Ipv4Address gateway = 0;      // 0: on-link, no gateway
    int outputIndex = 0;
    uint32_t metric = 0;
    uint32_t table = 0;
    uint8_t type = 0;             // RTN_*
};

struct NeighbourEntry {
    int index = 0;
    Ipv4Address address = 0;
    uint16_t state = 0;  // NUD_*
};

inline constexpr uint16_t kNudIncomplete = 0x01;
inline constexpr uint16_t kNudReachable = 0x02;
inline constexpr uint16_t kNudStale = 0x04;
inline constexpr uint16_t kNudDelay = 0x08;
inline constexpr uint16_t kNudProbe = 0x10;
inline constexpr uint16_t kNudFailed = 0x20;
inline constexpr uint16_t kNudPermanent = 0x80;

// Builds one request or reply message; the length field is kept up to date.
class NetlinkMessage {
public:
    NetlinkMessage(uint16_t type, uint16_t flags, uint32_t sequence);
    void AppendBytes(const void* data, size_t size);  // padded to 4 bytes
    void AppendAttribute(uint16_t type, const void* data, size_t size);
    void AppendAttribute32(uint16_t type, uint32_t value) { AppendAttribute(type, &value, 4); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    void SetLength();
    std::vector<uint8_t> bytes_;
};

// The routes of a dump reply (RTM_NEWROUTE messages up to NLMSG_DONE); multipath routes
// give one entry per next hop. nullopt for a malformed reply or a netlink error.
std::optional<std::vector<RouteEntry>> ParseRouteDump(const std::vector<uint8_t>& bytes);
std::optional<std::vector<NeighbourEntry>> ParseNeighbourDump(const std::vector<uint8_t>& bytes);

// Adds the messages of one received datagram that answer the request with this sequence
// number from this socket's port to answer; finished once the answer is whole (the first
// message of a single answer, the done or error message of a dump). Messages of other
// requests are passed over. False when the datagram is malformed.
bool CollectAnswer(const uint8_t* datagram, size_t size, uint32_t sequence, uint32_t port, bool dump,
                   std::vector<uint8_t>& answer, bool& finished);

// The gateway of the lowest-metric IPv4 default route of the main table through the
// interface that has a gateway; 0 when there is none.
Ipv4Address DefaultGatewayOf(const std::vector<RouteEntry>& routes, int index);

class RouteNetlink {
public:
    RouteNetlink();
    ~RouteNetlink();
    RouteNetlink(const RouteNetlink&) = delete;
    RouteNetlink& operator=(const RouteNetlink&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    std::optional<std::vector<RouteEntry>> DumpRoutes();
    std::optional<std::vector<NeighbourEntry>> DumpNeighbours();
    // The route the kernel would send a datagram for destination by (RTM_GETROUTE for
    // that one address): its interface, its gateway (0 for a neighbour on the link) and
    // its type; nullopt when it has no route.
    std::optional<RouteEntry> RouteTo(Ipv4Address destination);
    // The interface of that route.
    std::optional<int> OutputInterfaceFor(Ipv4Address destination);

private:
    bool Send(const NetlinkMessage& message);
    std::optional<std::vector<uint8_t>> Dump(uint16_t type);
    // Reads datagrams until NLMSG_DONE, an error or, for a single answer, the first one.
    std::optional<std::vector<uint8_t>> Receive(uint32_t sequence, bool dump);
    int fd_ = -1;
    uint32_t port_ = 0;  // this socket's netlink port id
    uint32_t sequence_ = 0;
};

}  // namespace platform::lnx
