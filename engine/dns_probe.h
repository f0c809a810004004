// engine/dns_probe: asks one DNS server for the IPv4 address of one host name and times
// the answer.
//
// The query is built by hand and sent once over UDP to the server's DNS port (the
// dnsPort setting), so the answer comes from exactly the server under test. The probe
// accepts only a reply from that address and port that carries the query's random ID
// and is marked as a response; any other datagram is dropped and the wait goes on until
// the time-out counted from the send. One call blocks for at most about five seconds
// (ten when the send itself stalls), keeps no state and opens its own socket.
//
//   platform::Ipv4Address answer;
//   float ms;
//   if (engine::ProbeDnsServer("www.example.com", platform::ParseDottedQuad(server),
//                              &answer, &ms)) { ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/net/inet.h"

namespace engine {

inline constexpr size_t DnsReplyCapacity = 1024;

// True only when a reply with an IPv4 answer arrived: answer (network byte order) and,
// when given, elapsedMs (send to receive, from the performance counter) are written.
// False in every other case, and neither output is touched.
bool ProbeDnsServer(const std::string& hostName, platform::Ipv4Address server,
                    platform::Ipv4Address* answer, float* elapsedMs = nullptr);

// What one query brought back. A reply without an address (a name error, say) is still
// a reply and has its time: the terminal's uncached queries and its test of unknown
// names need both.
struct DnsQueryResult {
    bool replied = false;      // a reply to this query arrived from the server
    uint8_t rcode = 0;         // its response code (3: the name does not exist)
    bool hasAddress = false;   // it holds an A record other than 255.255.255.255
    platform::Ipv4Address address = platform::kAddressNone;
    float elapsedMs = 0;       // send to receive; meaningful when replied
};

// The probe's one send and one wait, with the wait (and the send's) bounded by
// timeoutMs instead of FailureMs.
DnsQueryResult QueryDnsServer(const std::string& hostName, platform::Ipv4Address server,
                              unsigned timeoutMs);

// The A/IN query for hostName with recursion desired: hostName.size() + 18 bytes.
// Empty when the name is empty or holds a label of 64 bytes or more.
std::vector<uint8_t> BuildDnsQuery(const std::string& hostName, uint16_t id);

// Whether reply answers the query with this ID: the ID matches and QR = 1.
bool IsReplyTo(std::span<const uint8_t> reply, uint16_t id);
// The RCODE of a reply's header; 0 for bytes too short to hold one.
uint8_t ReplyCode(std::span<const uint8_t> reply);

// The first A record of the answer section (network byte order); false when there is
// none, when the only candidate is 255.255.255.255, or when the walk would leave the
// received bytes.
bool ExtractFirstAnswer(std::span<const uint8_t> reply, platform::Ipv4Address* answer);

}  // namespace engine
