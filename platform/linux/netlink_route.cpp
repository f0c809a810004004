/*
 * Asks the kernel for routes and neighbours over one rtnetlink socket. A request is built as a
 * NetlinkMessage and sent, Receive gathers its answer datagram by datagram through CollectAnswer,
 * and the parsers turn the gathered bytes into entries. Each request takes a new sequence number,
 * which together with the socket's port picks its answer out of whatever else arrives. A malformed
 * or failed answer gives nullopt instead of a partial list, and a socket that could not be set up
 * leaves fd_ at -1, which the requests test before they send.
 */
#include "platform/linux/netlink_route.h"

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace platform::lnx {
namespace {

// Wire sizes of the fixed headers. Fields are read one by one instead of through the kernel
// structs, so the payload offsets below rest on these numbers.
constexpr size_t kHeaderSize = 16;
constexpr size_t kRtmsgSize = 12;
constexpr size_t kNdmsgSize = 12;
constexpr size_t kRtnexthopSize = 8;
constexpr int kReplyTimeoutMs = 2000;

// Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

// Bounds-checked little reader over one byte range; every read past the end fails.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // pos_ never passes size_, so the subtraction cannot wrap. Testing n against the rest also
    // avoids the overflow that pos_ + n could have with a huge n.
    bool Has(size_t n) const { return n <= size_ - pos_; }
    size_t Left() const { return size_ - pos_; }
    const uint8_t* Here() const { return data_ + pos_; }
    bool Skip(size_t n) {
        if (!Has(n)) return false;
        pos_ += n;
        return true;
    }
    template <typename T>
    bool Read(T& out) {
        if (!Has(sizeof(T))) return false;
        // Copied bytewise because a field may stand at an address that is not aligned for T. The
        // bytes keep their order: netlink headers are in host order, addresses in network order.
        std::memcpy(&out, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// One attribute without its header. data points into the buffer being parsed, so an Attribute must
// not outlive that buffer.
struct Attribute {
    uint16_t type;
    const uint8_t* data;
    size_t size;
};

// Splits an attribute area; false when an attribute overruns it.
bool ReadAttributes(const uint8_t* data, size_t size, std::vector<Attribute>& out) {
    Reader r(data, size);
    // An attribute header takes 4 bytes. One to three bytes left over end the loop and make the
    // result false.
    while (r.Left() >= 4) {
        const uint8_t* start = r.Here();
        uint16_t length = 0, type = 0;
        r.Read(length);
        r.Read(type);
        // length counts the header as well, so 8 means 4 payload bytes. Below 4 the subtraction
        // would wrap to a huge size.
        if (length < 4 || !r.Has(length - 4u)) return false;
        // The mask removes the flag bits that netlink keeps at the top of the type, so the switch
        // statements can compare plain numbers.
        out.push_back({static_cast<uint16_t>(type & NLA_TYPE_MASK), start + 4, length - 4u});
        r.Skip(length - 4u);
        // The last attribute may go without its padding.
        r.Skip(std::min(Align4(length) - length, r.Left()));
    }
    return r.Left() == 0;
}

bool Read32(const Attribute& a, uint32_t& out) {
    // A shorter value leaves out untouched; of a longer one the first 4 bytes count.
    if (a.size < 4) return false;
    std::memcpy(&out, a.data, 4);
    return true;
}

// Calls onMessage (type, payload) for each message up to NLMSG_DONE; false when a
// message is malformed or the kernel answered with an error.
template <typename Handler>
bool ForEachMessage(const std::vector<uint8_t>& bytes, Handler onMessage) {
    Reader r(bytes.data(), bytes.size());
    // Running out of bytes without NLMSG_DONE is a success too: the single answer to a route
    // lookup has no such message.
    while (r.Left() > 0) {
        const uint8_t* start = r.Here();
        uint32_t length = 0, sequence = 0, pid = 0;
        uint16_t type = 0, flags = 0;
        if (!r.Read(length) || !r.Read(type) || !r.Read(flags) || !r.Read(sequence) || !r.Read(pid))
            return false;
        // The header is already consumed, so only the rest of the message has to fit: a length of
        // 52 needs 36 more bytes.
        if (length < kHeaderSize || !r.Has(length - kHeaderSize)) return false;
        const uint8_t* payload = start + kHeaderSize;
        const size_t payloadSize = length - kHeaderSize;
        if (type == NLMSG_DONE) {
            // Its payload, where present, is the dump's own outcome: an error cut it short.
            int32_t error = 0;
            if (payloadSize >= 4) std::memcpy(&error, payload, 4);
            return error >= 0;
        }
        if (type == NLMSG_ERROR) {
            int32_t error = 0;
            if (payloadSize < 4) return false;
            std::memcpy(&error, payload, 4);
            if (error != 0) return false;  // 0 is an acknowledgement
        } else if (!onMessage(type, payload, payloadSize)) {
            return false;
        }
        r.Skip(length - kHeaderSize);
        r.Skip(std::min(Align4(length) - length, r.Left()));
    }
    return true;
}

// Adds one entry for a plain route or one per next hop for a multipath route. False means a
// malformed payload only; a route that is merely not wanted gives true, so that it does not end
// the dump.
bool ParseRoute(const uint8_t* payload, size_t size, std::vector<RouteEntry>& out) {
    Reader r(payload, size);
    uint8_t family, dstLen, srcLen, tos, table, protocol, scope, type;
    uint32_t flags;
    if (!r.Read(family) || !r.Read(dstLen) || !r.Read(srcLen) || !r.Read(tos) || !r.Read(table) ||
        !r.Read(protocol) || !r.Read(scope) || !r.Read(type) || !r.Read(flags))
        return false;
    std::vector<Attribute> attributes;
    // The reads above took exactly 12 bytes, so this subtraction cannot wrap. The attributes are
    // split before the family is looked at, so a malformed route of another family fails the reply
    // as well.
    if (!ReadAttributes(payload + kRtmsgSize, size - kRtmsgSize, attributes)) return false;
    if (family != AF_INET || dstLen > 32) return true;  // not ours, but well formed

    RouteEntry route;
    route.prefixLength = dstLen;
    // The header has only 8 bits for the table. RTA_TABLE carries the full number and replaces
    // this one below when it is present.
    route.table = table;
    route.type = type;
    // Only remembered here, since attributes may come in any order and each hop must copy a route
    // that already has its metric and table.
    const Attribute* multipath = nullptr;
    for (const Attribute& a : attributes) {
        uint32_t v = 0;
        switch (a.type) {
            case RTA_DST: if (Read32(a, v)) route.destination = v; break;
            case RTA_GATEWAY: if (Read32(a, v)) route.gateway = v; break;
            case RTA_OIF: if (Read32(a, v)) route.outputIndex = static_cast<int>(v); break;
            case RTA_PRIORITY: if (Read32(a, v)) route.metric = v; break;
            case RTA_TABLE: if (Read32(a, v)) route.table = v; break;
            case RTA_MULTIPATH: multipath = &a; break;
            default: break;
        }
    }
    if (!multipath) {
        out.push_back(route);
        return true;
    }
    // rtnexthop: len u16 | flags u8 | hops u8 | ifindex i32, then its own attributes.
    Reader hops(multipath->data, multipath->size);
    // Each hop is a small record with its own length. A length of 16 leaves 8 bytes of attributes,
    // just enough for one gateway with its 4-byte header.
    while (hops.Left() >= kRtnexthopSize) {
        const uint8_t* start = hops.Here();
        uint16_t length = 0;
        uint8_t hopFlags = 0, count = 0;
        int32_t index = 0;
        hops.Read(length);
        hops.Read(hopFlags);
        hops.Read(count);
        hops.Read(index);
        // The length is checked before it is used: below 8 the attribute size would wrap, and
        // beyond the area the hop would read foreign bytes.
        if (length < kRtnexthopSize || !hops.Has(length - kRtnexthopSize)) return false;
        std::vector<Attribute> hopAttributes;
        if (!ReadAttributes(start + kRtnexthopSize, length - kRtnexthopSize, hopAttributes))
            return false;
        // Destination, prefix, metric, table and type are shared by the hops; interface and
        // gateway are the hop's own. The gateway is reset to 0 so that a hop on the link does not
        // take over one from the route.
        RouteEntry hop = route;
        hop.outputIndex = index;
        hop.gateway = 0;
        for (const Attribute& a : hopAttributes) {
            uint32_t v = 0;
            if (a.type == RTA_GATEWAY && Read32(a, v)) hop.gateway = v;
        }
        out.push_back(hop);
        hops.Skip(length - kRtnexthopSize);
        hops.Skip(std::min(Align4(length) - length, hops.Left()));
    }
    // A remainder too short for a hop makes the route malformed. Hops already added to out do no
    // harm, since ParseRouteDump then drops the whole list.
    return hops.Left() == 0;
}

// Adds the IPv4 neighbour of one ndmsg payload. As with routes, other families are well formed but
// passed over, and false ends the whole dump.
bool ParseNeighbour(const uint8_t* payload, size_t size, std::vector<NeighbourEntry>& out) {
    Reader r(payload, size);
    uint8_t family, pad1, flags, type;
    uint16_t pad2, state;
    int32_t index;
    if (!r.Read(family) || !r.Read(pad1) || !r.Read(pad2) || !r.Read(index) || !r.Read(state) ||
        !r.Read(flags) || !r.Read(type))
        return false;
    std::vector<Attribute> attributes;
    // The seven fields read above add up to 12 bytes, so the rest starts at kNdmsgSize and its
    // size cannot wrap.
    if (!ReadAttributes(payload + kNdmsgSize, size - kNdmsgSize, attributes)) return false;
    if (family != AF_INET) return true;
    NeighbourEntry entry;
    entry.index = index;
    entry.state = state;
    bool haveAddress = false;
    for (const Attribute& a : attributes) {
        uint32_t v = 0;
        if (a.type == NDA_DST && Read32(a, v)) {
            entry.address = v;
            haveAddress = true;
        }
    }
    // An entry without a usable address could not be matched to a destination; it is left out
    // without failing the dump.
    if (haveAddress) out.push_back(entry);
    return true;
}

}  // namespace

// resize fills with zeros, so the port field in bytes 12 to 15, which is not written here, stays
// 0.
NetlinkMessage::NetlinkMessage(uint16_t type, uint16_t flags, uint32_t sequence) {
    bytes_.resize(kHeaderSize);
    std::memcpy(bytes_.data() + 4, &type, 2);
    std::memcpy(bytes_.data() + 6, &flags, 2);
    std::memcpy(bytes_.data() + 8, &sequence, 4);
    SetLength();
}

// The message length includes the padding. A route lookup grows from 16 bytes to 28 with its rtmsg
// and to 36 with one 4-byte attribute.
void NetlinkMessage::AppendBytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    bytes_.resize(Align4(bytes_.size()), 0);
    SetLength();
}

void NetlinkMessage::AppendAttribute(uint16_t type, const void* data, size_t size) {
    // The attribute's own length leaves out the padding that AppendBytes adds: 5 bytes of data
    // give a length of 9 but occupy 12. The field has 16 bits, so size may be at most 65531.
    const uint16_t length = static_cast<uint16_t>(4 + size);
    uint8_t head[4];
    std::memcpy(head, &length, 2);
    std::memcpy(head + 2, &type, 2);
    bytes_.insert(bytes_.end(), head, head + 4);
    AppendBytes(data, size);
}

void NetlinkMessage::SetLength() {
    const uint32_t length = static_cast<uint32_t>(bytes_.size());
    std::memcpy(bytes_.data(), &length, 4);
}

// Called once for each datagram of a request with the same answer buffer, which grows from call to
// call.
bool CollectAnswer(const uint8_t* datagram, size_t size, uint32_t sequence, uint32_t port, bool dump,
                   std::vector<uint8_t>& answer, bool& finished) {
    Reader r(datagram, size);
    while (r.Left() >= kHeaderSize) {
        const uint8_t* start = r.Here();
        uint32_t length = 0, seq = 0, pid = 0;
        uint16_t type = 0;
        std::memcpy(&length, start, 4);
        std::memcpy(&type, start + 4, 2);
        std::memcpy(&seq, start + 8, 4);
        std::memcpy(&pid, start + 12, 4);
        if (length < kHeaderSize || length > r.Left()) return false;
        // Messages are copied with their padding, so that the joined answer stays aligned for
        // ForEachMessage. The last one in a datagram may lack it, hence the minimum.
        const size_t step = std::min(Align4(length), r.Left());
        // Only the messages of this request, to this socket, are the answer.
        if (seq == sequence && pid == port && !finished) {
            answer.insert(answer.end(), start, start + step);
            // An error message also ends a dump, because no done message has to follow it. It is
            // kept in the answer, where ForEachMessage turns it into a failure.
            if (!dump || type == NLMSG_DONE || type == NLMSG_ERROR) finished = true;
        }
        r.Skip(step);
    }
    return true;
}

std::optional<std::vector<RouteEntry>> ParseRouteDump(const std::vector<uint8_t>& bytes) {
    std::vector<RouteEntry> routes;
    // Messages of other types are skipped and count as success; only a malformed route stops the
    // walk.
    const bool ok = ForEachMessage(bytes, [&](uint16_t type, const uint8_t* p, size_t n) {
        return type != RTM_NEWROUTE || ParseRoute(p, n, routes);
    });
    if (!ok) return std::nullopt;
    return routes;
}

std::optional<std::vector<NeighbourEntry>> ParseNeighbourDump(const std::vector<uint8_t>& bytes) {
    std::vector<NeighbourEntry> neighbours;
    const bool ok = ForEachMessage(bytes, [&](uint16_t type, const uint8_t* p, size_t n) {
        return type != RTM_NEWNEIGH || ParseNeighbour(p, n, neighbours);
    });
    if (!ok) return std::nullopt;
    return neighbours;
}

// With default routes of metric 600 and 100 on the interface, the one with 100 wins; between equal
// metrics the first in the dump stays. On-link default routes and those of other tables or types
// do not count.
Ipv4Address DefaultGatewayOf(const std::vector<RouteEntry>& routes, int index) {
    const RouteEntry* best = nullptr;
    for (const RouteEntry& route : routes) {
        if (route.prefixLength != 0 || route.outputIndex != index || route.gateway == 0 ||
            route.table != RT_TABLE_MAIN || route.type != RTN_UNICAST)
            continue;
        if (!best || route.metric < best->metric) best = &route;
    }
    return best ? best->gateway : 0;
}

RouteNetlink::RouteNetlink() {
    // SOCK_CLOEXEC keeps the socket from being inherited by programs this process starts.
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    socklen_t length = sizeof local;
    // The kernel picks the port; its answers carry it.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(fd_);
        // Marks the object as closed, so that the requests refuse and the destructor does not
        // close the same descriptor again.
        fd_ = -1;
        return;
    }
    port_ = local.nl_pid;
}

RouteNetlink::~RouteNetlink() {
    if (fd_ >= 0) ::close(fd_);
}

bool RouteNetlink::Send(const NetlinkMessage& message) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const auto& bytes = message.Bytes();
    // A partly sent request counts as a failure, just like an error.
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel) == static_cast<ssize_t>(bytes.size());
}

std::optional<std::vector<uint8_t>> RouteNetlink::Receive(uint32_t sequence, bool dump) {
    std::vector<uint8_t> all;
    std::vector<uint8_t> buffer(64 * 1024);
    // One deadline for the whole answer, however many datagrams it takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    for (;;) {
        // Recomputed in each round: after 500 ms spent on earlier datagrams, poll may wait 1500 ms
        // at most. Foreign messages therefore cannot stretch the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0) return std::nullopt;
        if (from.nl_pid != 0) continue;  // only the kernel speaks here
        bool finished = false;
        if (!CollectAnswer(buffer.data(), static_cast<size_t>(n), sequence, port_, dump, all, finished))
            return std::nullopt;
        if (finished) return all;
    }
}

std::optional<std::vector<uint8_t>> RouteNetlink::Dump(uint16_t type) {
    if (fd_ < 0) return std::nullopt;
    // A late answer to an earlier request that timed out still carries the old number, so it is
    // not mistaken for this one's.
    const uint32_t seq = ++sequence_;
    NetlinkMessage request(type, NLM_F_REQUEST | NLM_F_DUMP, seq);
    // rtmsg and ndmsg both start with the family and are 12 bytes long.
    const uint8_t family[kRtmsgSize] = {AF_INET};
    request.AppendBytes(family, sizeof family);
    if (!Send(request)) return std::nullopt;
    return Receive(seq, true);
}

std::optional<std::vector<RouteEntry>> RouteNetlink::DumpRoutes() {
    // The request covers all tables and interfaces; callers pick from the result, as
    // DefaultGatewayOf does.
    const auto reply = Dump(RTM_GETROUTE);
    return reply ? ParseRouteDump(*reply) : std::nullopt;
}

std::optional<std::vector<NeighbourEntry>> RouteNetlink::DumpNeighbours() {
    const auto reply = Dump(RTM_GETNEIGH);
    return reply ? ParseNeighbourDump(*reply) : std::nullopt;
}

std::optional<RouteEntry> RouteNetlink::RouteTo(Ipv4Address destination) {
    if (fd_ < 0) return std::nullopt;
    const uint32_t seq = ++sequence_;
    NetlinkMessage request(RTM_GETROUTE, NLM_F_REQUEST, seq);
    // The second byte is the prefix length: 32 makes the attribute below one full address.
    const uint8_t rtm[kRtmsgSize] = {AF_INET, 32};
    request.AppendBytes(rtm, sizeof rtm);
    request.AppendAttribute32(RTA_DST, destination);
    if (!Send(request)) return std::nullopt;
    // Without the dump flag the first matching message completes the answer. When the kernel has
    // no route, that message is an error, and the parser then gives nullopt.
    const auto reply = Receive(seq, false);
    if (!reply) return std::nullopt;
    const auto routes = ParseRouteDump(*reply);
    // A route without an output interface is no use to the callers, so it is treated as no route.
    if (!routes || routes->empty() || routes->front().outputIndex <= 0) return std::nullopt;
    return routes->front();
}

std::optional<int> RouteNetlink::OutputInterfaceFor(Ipv4Address destination) {
    const auto route = RouteTo(destination);
    if (!route) return std::nullopt;
    return route->outputIndex;
}

}  // namespace platform::lnx
