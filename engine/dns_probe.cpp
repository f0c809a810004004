#include "engine/dns_probe.h"

#include <cstring>
#include <optional>

#include "app/settings.h"
#include "engine/probe_model.h"
#include "platform/process/clock.h"
#include "platform/process/random.h"
#include "platform/net/udp_socket.h"

namespace engine {
namespace {

// DNS message header (RFC 1035 4.1.1), all fields big-endian:
//
//   offset  0   ID        query ID, echoed by the server
//           2   flags     QR(1) opcode(4) AA TC RD | RA Z(3) RCODE(4)
//           4   QDCOUNT   questions
//           6   ANCOUNT   answer records
//           8   NSCOUNT   authority records
//          10   ARCOUNT   additional records
//          12   question section, then the answer records
constexpr size_t HeaderSize = 12;
constexpr size_t IdOffset = 0;
constexpr size_t FlagsOffset = 2;
constexpr size_t QdCountOffset = 4;
constexpr size_t AnCountOffset = 6;
constexpr uint16_t FlagsRecursionDesired = 0x0100;  // QR = 0, opcode 0, RD = 1
constexpr uint16_t FlagResponse = 0x8000;           // QR
constexpr uint16_t RcodeMask = 0x000F;
constexpr uint16_t TypeA = 1;
constexpr uint16_t ClassIn = 1;
constexpr size_t MaxLabelLength = 63;
constexpr uint8_t PointerMark = 0xC0;

// Question:  QNAME (length-prefixed labels, a zero byte ends it), QTYPE(2), QCLASS(2).
// Answer record: the owner name, mostly a 2-byte compression pointer to the question's
// name but legally written out as labels, then from f, the first byte after the name:
//
//   f + 0   TYPE
//   f + 2   CLASS
//   f + 4   TTL (4)
//   f + 8   RDLENGTH
//   f + 10  RDATA     for TYPE A and RDLENGTH 4: the IPv4 address
constexpr size_t RecordTypeOffset = 0;
constexpr size_t RecordRdLengthOffset = 8;
constexpr size_t RecordFixedSize = 10;
constexpr size_t QuestionTail = 4;  // QTYPE + QCLASS

void PutU16(std::vector<uint8_t>& buffer, size_t offset, uint16_t value) {
    buffer[offset] = static_cast<uint8_t>(value >> 8);
    buffer[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

// Reads from received bytes only; every read past the end fails.
class ReplyReader {
public:
    explicit ReplyReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t size() const { return bytes_.size(); }

    std::optional<uint8_t> U8(size_t offset) const {
        if (offset >= bytes_.size()) return std::nullopt;
        return bytes_[offset];
    }
    std::optional<uint16_t> U16(size_t offset) const {
        if (!Holds(offset, 2)) return std::nullopt;
        return static_cast<uint16_t>(bytes_[offset] << 8 | bytes_[offset + 1]);
    }
    // Four bytes as they stand (network byte order stays network byte order).
    std::optional<uint32_t> Raw32(size_t offset) const {
        if (!Holds(offset, 4)) return std::nullopt;
        uint32_t value;
        std::memcpy(&value, bytes_.data() + offset, 4);
        return value;
    }
    bool Holds(size_t offset, size_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

private:
    std::span<const uint8_t> bytes_;
};

// Position right after the name that starts at p, or nothing when it leaves the bytes.
std::optional<size_t> SkipName(const ReplyReader& reader, size_t p) {
    for (;;) {
        const auto length = reader.U8(p);
        if (!length) return std::nullopt;
        if (*length == 0) return p + 1;
        if ((*length & PointerMark) == PointerMark) {
            // A pointer ends the name; where it points is not needed to step over it.
            if (!reader.Holds(p, 2)) return std::nullopt;
            return p + 2;
        }
        if (*length > MaxLabelLength) return std::nullopt;  // reserved label types
        p += 1 + *length;
    }
}

}  // namespace

// Query message, n = hostName.size():
//
//   0        ID        (random)
//   2        flags     0x0100
//   4        QDCOUNT   1      6 ANCOUNT 0    8 NSCOUNT 0    10 ARCOUNT 0
//   12       QNAME     n + 2 bytes for a name without empty labels
//   14 + n   QTYPE     1 (A)
//   16 + n   QCLASS    1 (IN)
//
// An empty label (two dots in a row, a trailing dot) is a zero byte and ends the name
// on the wire; QTYPE and QCLASS follow that first zero byte and the rest of the n + 18
// bytes stays zero. The name goes out unchanged: no case folding, no character check.
std::vector<uint8_t> BuildDnsQuery(const std::string& hostName, uint16_t id) {
    if (hostName.empty()) return {};
    std::vector<uint8_t> query(hostName.size() + 18, 0);
    PutU16(query, IdOffset, id);
    PutU16(query, FlagsOffset, FlagsRecursionDesired);
    PutU16(query, QdCountOffset, 1);

    size_t p = HeaderSize;
    bool ended = false;
    size_t start = 0;
    while (start <= hostName.size()) {
        size_t dot = hostName.find('.', start);
        if (dot == std::string::npos) dot = hostName.size();
        const size_t length = dot - start;
        if (length > MaxLabelLength) return {};
        if (!ended) {
            // A zero length byte here is the name's end; the zero-filled buffer has it.
            query[p++] = static_cast<uint8_t>(length);
            std::memcpy(query.data() + p, hostName.data() + start, length);
            p += length;
            ended = length == 0;
        }
        start = dot + 1;
    }
    if (!ended) ++p;  // the terminating zero byte
    PutU16(query, p, TypeA);
    PutU16(query, p + 2, ClassIn);
    return query;
}

bool IsReplyTo(std::span<const uint8_t> reply, uint16_t id) {
    const ReplyReader reader(reply);
    const auto replyId = reader.U16(IdOffset);
    const auto flags = reader.U16(FlagsOffset);
    return replyId && flags && *replyId == id && (*flags & FlagResponse) != 0;
}

uint8_t ReplyCode(std::span<const uint8_t> reply) {
    const auto flags = ReplyReader(reply).U16(FlagsOffset);
    return flags ? static_cast<uint8_t>(*flags & RcodeMask) : 0;
}

bool ExtractFirstAnswer(std::span<const uint8_t> reply, platform::Ipv4Address* answer) {
    const ReplyReader reader(reply);
    const auto questions = reader.U16(QdCountOffset);
    const auto answers = reader.U16(AnCountOffset);
    if (!questions || !answers || reader.size() < HeaderSize) return false;

    size_t p = HeaderSize;
    for (unsigned q = 0; q < *questions; ++q) {
        const auto afterName = SkipName(reader, p);
        if (!afterName || !reader.Holds(*afterName, QuestionTail)) return false;
        p = *afterName + QuestionTail;
    }

    for (unsigned a = 0; a < *answers; ++a) {
        const auto afterName = SkipName(reader, p);
        if (!afterName) return false;
        const size_t f = *afterName;
        const auto type = reader.U16(f + RecordTypeOffset);
        const auto rdLength = reader.U16(f + RecordRdLengthOffset);
        if (!type || !rdLength) return false;
        if (*type == TypeA && *rdLength == 4) {
            const auto address = reader.Raw32(f + RecordFixedSize);
            if (!address || *address == platform::kAddressNone) return false;
            *answer = *address;
            return true;
        }
        p = f + RecordFixedSize + *rdLength;
        if (p >= reader.size()) return false;
    }
    return false;
}

DnsQueryResult QueryDnsServer(const std::string& hostName, platform::Ipv4Address server,
                              unsigned timeoutMs) {
    DnsQueryResult result;
    if (hostName.empty() || timeoutMs == 0) return result;
    int64_t frequency = 0;
    if (!platform::QueryPerformanceFrequency(&frequency) || frequency <= 0) return result;

    platform::UdpSocket socket;
    if (!socket.Open()) return result;
    if (!socket.SetSendTimeout(timeoutMs) || !socket.SetReceiveTimeout(timeoutMs)) return result;

    // A random ID, checked on the reply together with the source, keeps an off-path
    // host from slipping in an answer of its own.
    uint16_t id = 0;
    if (!platform::FillRandom(&id, sizeof id)) return result;
    const std::vector<uint8_t> query = BuildDnsQuery(hostName, id);
    if (query.empty()) return result;

    const uint16_t port = app::Settings().dnsPort;
    std::vector<uint8_t> reply(DnsReplyCapacity, 0);

    int64_t t0 = 0;
    if (!platform::QueryPerformanceCounter(&t0)) return result;
    if (!socket.SendTo(query.data(), query.size(), server, port)) return result;

    const int64_t deadline = t0 + frequency * static_cast<int64_t>(timeoutMs) / 1000;
    platform::Datagram datagram;
    for (;;) {
        if (socket.ReceiveUntil(reply.data(), reply.size(), deadline, &datagram) !=
            platform::ReceiveStatus::Received) {
            return result;
        }
        const std::span<const uint8_t> received(reply.data(), datagram.size);
        if (datagram.from == server && datagram.fromPort == port && IsReplyTo(received, id)) {
            break;
        }
    }
    int64_t t1 = 0;
    if (!platform::QueryPerformanceCounter(&t1)) return result;

    const std::span<const uint8_t> received(reply.data(), datagram.size);
    result.replied = true;
    result.rcode = ReplyCode(received);
    result.hasAddress = ExtractFirstAnswer(received, &result.address);
    const int64_t scaled = (t1 - t0) * 1000;
    result.elapsedMs = static_cast<float>(static_cast<double>(scaled) / static_cast<double>(frequency));
    return result;
}

bool ProbeDnsServer(const std::string& hostName, platform::Ipv4Address server,
                    platform::Ipv4Address* answer, float* elapsedMs) {
    if (hostName.empty() || !answer) return false;
    const DnsQueryResult result = QueryDnsServer(hostName, server, FailureTimeoutMs);
    if (!result.replied || !result.hasAddress) return false;
    *answer = result.address;
    if (elapsedMs) *elapsedMs = result.elapsedMs;
    return true;
}

}  // namespace engine
