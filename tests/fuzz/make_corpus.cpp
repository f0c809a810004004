// Writes the seed files of the binary formats with the project's own encoders:
//   vok_fuzz_make_corpus tests/fuzz/corpus
// Run by hand when a format changes; the files are kept in the source tree.
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/dns_probe.h"
#include "history/history_file.h"
#include "platform/net/inet.h"
#include "platform/linux/netlink_route.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::string g_root;

// The name is relative to g_root and includes a subfolder. Opening the stream creates or empties
// the file but not the folder, so the subfolders must exist beforehand.
void Put(const std::string& name, const Bytes& bytes) {
    std::ofstream out(g_root + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::printf("%s (%zu bytes)\n", name.c_str(), bytes.size());
}

// The query for name answered with the given records (each a whole record after the
// question, owner name included).
Bytes Reply(const std::string& name, uint16_t answers, const std::vector<Bytes>& records) {
    Bytes reply = engine::BuildDnsQuery(name, 0x1234);
    // 0x81 sets the response and recursion-desired bits; 0x80 sets recursion-available and leaves
    // the response code 0.
    reply[2] = 0x81;
    reply[3] = 0x80;
    // The answer count is big-endian and comes from the caller, not from records, so the two must
    // be kept in step.
    reply[6] = static_cast<uint8_t>(answers >> 8);
    reply[7] = static_cast<uint8_t>(answers);
    for (const Bytes& r : records) reply.insert(reply.end(), r.begin(), r.end());
    return reply;
}

void DnsReplies() {
    // 0xC0 0x0C is a compression pointer to offset 12, the question name just after the header.
    // Type 1, class 1, a TTL of 60 and a length of 4 precede the address.
    const Bytes a = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 93, 184, 216, 34};
    // The six data bytes are the label "cdn" plus a pointer to offset 16. The name starts at 12
    // and "www" takes four bytes, so 16 is "example.com" and the alias reads cdn.example.com. A
    // first label of another length would break this pointer.
    const Bytes cname = {0xC0, 0x0C, 0, 5, 0, 1, 0, 0, 0, 60, 0, 6, 3, 'c', 'd', 'n', 0xC0, 0x10};
    // The owner is spelled out as labels, so a reader must walk 17 bytes to reach the type instead
    // of skipping a two-byte pointer.
    const Bytes written = {3, 'w', 'w', 'w', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0,
                           0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 0, 1};
    const Bytes aaaa = {0xC0, 0x0C, 0, 28, 0, 1, 0, 0, 0, 60, 0, 16, 0x20, 1, 0x0d, 0xb8,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Put("dns_reply/one_a.bin", Reply("www.example.com", 1, {a}));
    Put("dns_reply/cname_then_a.bin", Reply("www.example.com", 2, {cname, a}));
    Put("dns_reply/owner_written_out.bin", Reply("www.example.com", 1, {written}));
    Put("dns_reply/aaaa_only.bin", Reply("www.example.com", 1, {aaaa}));
    Put("dns_reply/name_error.bin", Reply("nx.example", 0, {}));
    // Bypasses Reply, so the flags and answer count stay as the query builder left them.
    Put("dns_reply/query.bin", engine::BuildDnsQuery("www.taobao.com", 0x1234));
}

void HistoryFiles() {
    const history::HistoryList three = {
        {"", "", 0}, {"8.8.8.8", "8.8.4.4", 0x1dd8ed26339ed80}, {"114.114.114.114", "", 0x1dd9b156019b960}};
    struct Seed {
        const char* name;
        history::HistoryList list;
        // Handed to EncodeHistory unchanged; the history fuzz target takes the same two arguments
        // from a file's last two bytes.
        uint8_t b, c;
    };
    const Seed seeds[] = {
        {"history_file/three_records.dat", three, 7, 9},
        {"history_file/one_automatic.dat", {{"", "", 0}}, 2, 4},
        {"history_file/one_pair.dat", {{"9.9.9.9", "149.112.112.112", 0x1dd8ed26339ed80}}, 200, 1},
    };
    for (const Seed& seed : seeds) {
        Bytes file;
        if (history::EncodeHistory(seed.list, seed.b, seed.c, &file)) Put(seed.name, file);
    }
}

void Append(Bytes& reply, const platform::lnx::NetlinkMessage& m) {
    reply.insert(reply.end(), m.Bytes().begin(), m.Bytes().end());
}

void NetlinkReplies() {
    using platform::lnx::NetlinkMessage;
    Bytes routes;
    struct Route {
        int prefix;
        const char* gateway;
        int index;
        uint32_t metric;
    };
    // Two default routes share interface 2, with the worse metric first: 600, then 100. Taking the
    // first one therefore differs from taking the lowest metric. The /24 route has no gateway.
    for (const Route& route : {Route{0, "198.18.0.1", 2, 600}, Route{0, "198.18.0.254", 2, 100},
                               Route{24, nullptr, 2, 100}}) {
        const auto [prefix, gateway, index, metric] = route;
        NetlinkMessage m(RTM_NEWROUTE, NLM_F_MULTI, 1);
        // Follows struct rtmsg; the four bytes not listed are its flags, zeroed by the
        // initializer.
        const uint8_t rtm[12] = {AF_INET, static_cast<uint8_t>(prefix), 0, 0, RT_TABLE_MAIN,
                                 RTPROT_DHCP, RT_SCOPE_UNIVERSE, RTN_UNICAST};
        m.AppendBytes(rtm, sizeof rtm);
        m.AppendAttribute32(RTA_TABLE, RT_TABLE_MAIN);
        if (prefix) m.AppendAttribute32(RTA_DST, platform::ParseDottedQuad("198.18.0.0"));
        if (gateway) m.AppendAttribute32(RTA_GATEWAY, platform::ParseDottedQuad(gateway));
        m.AppendAttribute32(RTA_PRIORITY, metric);
        m.AppendAttribute32(RTA_OIF, static_cast<uint32_t>(index));
        Append(routes, m);
    }
    // A multipath route with two hops.
    NetlinkMessage multi(RTM_NEWROUTE, NLM_F_MULTI, 1);
    const uint8_t rtm[12] = {AF_INET, 0, 0, 0, RT_TABLE_MAIN, RTPROT_STATIC, RT_SCOPE_UNIVERSE, RTN_UNICAST};
    multi.AppendBytes(rtm, sizeof rtm);
    Bytes hops;
    for (const char* gateway : {"198.18.0.1", "198.18.0.2"}) {
        // The length 16 covers this 8-byte header and the 8-byte gateway attribute after it.
        // Length and interface index 2 are written low byte first, matching a little-endian host.
        const uint8_t hop[8] = {16, 0, 0, 0, 2, 0, 0, 0};  // rtnh_len, flags, hops, ifindex
        hops.insert(hops.end(), hop, hop + 8);
        const uint32_t address = platform::ParseDottedQuad(gateway);
        const uint8_t attribute[4] = {8, 0, RTA_GATEWAY, 0};
        hops.insert(hops.end(), attribute, attribute + 4);
        const auto* raw = reinterpret_cast<const uint8_t*>(&address);
        hops.insert(hops.end(), raw, raw + 4);
    }
    // Two 16-byte hops give a 32-byte payload. The interface is named inside each hop, so the
    // route has no RTA_OIF of its own.
    multi.AppendAttribute(RTA_MULTIPATH, hops.data(), hops.size());
    Append(routes, multi);
    // Ends a multipart dump; the same message also closes the neighbour dump below.
    NetlinkMessage done(NLMSG_DONE, NLM_F_MULTI, 1);
    const int32_t zero = 0;
    done.AppendBytes(&zero, 4);
    Append(routes, done);
    Put("netlink_reply/route_dump.bin", routes);

    Bytes neighbours;
    NetlinkMessage n(RTM_NEWNEIGH, NLM_F_MULTI, 1);
    // Follows struct ndmsg: family, three padding bytes, interface index 2, a 16-bit state with
    // its low byte first, flags and type.
    const uint8_t nd[12] = {AF_INET, 0, 0, 0, 2, 0, 0, 0, NUD_REACHABLE, 0, 0, 1};
    n.AppendBytes(nd, sizeof nd);
    n.AppendAttribute32(NDA_DST, platform::ParseDottedQuad("198.18.0.1"));
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
    n.AppendAttribute(NDA_LLADDR, mac, sizeof mac);
    Append(neighbours, n);
    Append(neighbours, done);
    Put("netlink_reply/neighbour_dump.bin", neighbours);

    Bytes error;
    NetlinkMessage e(NLMSG_ERROR, 0, 1);
    // Errors are negated errno values, so -1 is EPERM. The message stands alone, without the
    // multipart flag or a closing NLMSG_DONE.
    const int32_t code = -1;
    e.AppendBytes(&code, 4);
    Append(error, e);
    Put("netlink_reply/error.bin", error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    // Must be set before the three writers run, since Put builds each path from it.
    g_root = argv[1];
    DnsReplies();
    HistoryFiles();
    NetlinkReplies();
    return 0;
}
