/*
 * Answers DNS queries over UDP on a loopback address as scripted for each name, with chosen
 * delays, false replies and malformed records. Test threads set scripts and read counters under
 * mutex_, while one serving thread receives queries, queues replies in pending_ and sends them
 * when due. Start binds three sockets before that thread runs: the real one, one on another port
 * and one on another address, the last two serving as wrong sources. Names are lower-cased without
 * a final dot on both sides, so scripts, counters and queries meet under one key.
 */
#include "tests/lab/dns_lab_server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>

#include "app/settings.h"
#include "platform/process/clock.h"
#include "platform/process/random.h"

namespace lab {
namespace {

constexpr uint16_t TypeA = 1;
constexpr uint16_t TypeCname = 5;
constexpr uint16_t TypeAaaa = 28;
constexpr uint16_t ClassIn = 1;
constexpr uint32_t Ttl = 60;
constexpr uint16_t FlagResponse = 0x8000;
constexpr uint16_t FlagRecursionDesired = 0x0100;
constexpr uint16_t FlagRecursionAvailable = 0x0080;
// The two top bits mark a compression pointer; the rest is offset 12, just after the header, where
// the question's name starts.
constexpr uint16_t PointerToQuestion = 0xC00C;
// Waits end this long before a reply is due; the rest is spun, so delays are exact
// to a few microseconds instead of the scheduler's wake-up slack.
constexpr int64_t SpinMarginNs = 2'000'000;
// How long the serving thread may go without looking at the stop flag.
constexpr int64_t StopCheckNs = 20'000'000;

int64_t Now() {
    int64_t now = 0;
    platform::QueryPerformanceCounter(&now);  // frequency is 1e9: counts are nanoseconds
    return now;
}

// Network byte order: bytes 0x01 0x02 give 0x0102. The caller makes sure that offset + 1 is inside
// the buffer.
uint16_t GetU16(const std::vector<uint8_t>& b, size_t offset) {
    return static_cast<uint16_t>(b[offset] << 8 | b[offset + 1]);
}

void PutU16(std::vector<uint8_t>& b, size_t offset, uint16_t value) {
    b[offset] = static_cast<uint8_t>(value >> 8);
    b[offset + 1] = static_cast<uint8_t>(value);
}

void AppendU16(std::vector<uint8_t>& b, uint16_t value) {
    b.push_back(static_cast<uint8_t>(value >> 8));
    b.push_back(static_cast<uint8_t>(value));
}

// Writes length-prefixed labels and a closing zero: "a.bc" becomes 1 a 2 b c 0. A label is cut at
// 63 bytes, since larger length bytes have other meanings in DNS. A final dot adds no empty label.
void AppendName(std::vector<uint8_t>& b, const std::string& name) {
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        const size_t length = std::min<size_t>(dot - start, 63);
        b.push_back(static_cast<uint8_t>(length));
        b.insert(b.end(), name.begin() + start, name.begin() + start + length);
        start = dot + 1;
    }
    b.push_back(0);
}

struct Question {
    std::string name;  // lower case, no trailing dot
    size_t end = 0;    // offset after QTYPE and QCLASS
};

// The first question of a query; names with compression pointers are not expected.
std::optional<Question> ReadQuestion(const std::vector<uint8_t>& query) {
    // The header takes 12 bytes, with the question count at offset 4.
    if (query.size() < 12 || GetU16(query, 4) == 0) return std::nullopt;
    Question q;
    size_t p = 12;
    for (;;) {
        if (p >= query.size()) return std::nullopt;
        const uint8_t length = query[p++];
        if (length == 0) break;
        // Lengths above 63 include compression pointers, which are refused here rather than
        // followed.
        if (length > 63 || p + length > query.size()) return std::nullopt;
        if (!q.name.empty()) q.name += '.';
        for (size_t i = 0; i < length; ++i) {
            q.name += static_cast<char>(std::tolower(query[p + i]));
        }
        p += length;
    }
    // QTYPE and QCLASS take four more bytes. For "a.bc" the name fills offsets 12 to 17, so p is
    // 18 and end is 22.
    if (p + 4 > query.size()) return std::nullopt;
    q.end = p + 4;
    return q;
}

std::string Normalise(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Owner pointer, TYPE, CLASS, TTL, RDLENGTH; returns the offset of RDLENGTH.
size_t AppendRecordHeader(std::vector<uint8_t>& b, uint16_t owner, uint16_t type,
                          uint16_t rdLength) {
    AppendU16(b, owner);
    AppendU16(b, type);
    AppendU16(b, ClassIn);
    AppendU16(b, static_cast<uint16_t>(Ttl >> 16));
    AppendU16(b, static_cast<uint16_t>(Ttl));
    // The offset is handed back so that BuildDnsReply can falsify the length afterwards.
    const size_t at = b.size();
    AppendU16(b, rdLength);
    return at;
}

}  // namespace

DnsScript DnsScript::A(std::vector<std::string> addresses) {
    DnsScript s;
    s.addresses = std::move(addresses);
    return s;
}

DnsScript DnsScript::NxDomain() {
    DnsScript s;
    s.rcode = 3;
    return s;
}

DnsScript DnsScript::Silence() {
    DnsScript s;
    s.silent = true;
    return s;
}

// Puts the records in whatever type was asked for, and looks at neither silent nor the delay,
// which are left to Handle. An unreadable question gives an empty reply.
std::vector<uint8_t> BuildDnsReply(const std::vector<uint8_t>& query, const DnsScript& script) {
    const auto question = ReadQuestion(query);
    if (!question) return {};
    std::vector<uint8_t> reply(12, 0);
    PutU16(reply, 0, GetU16(query, 0));
    // The client's recursion wish is echoed: a query with flags 0x0100 and rcode 3 gives 0x8183.
    const uint16_t flags = FlagResponse | (GetU16(query, 2) & FlagRecursionDesired) |
                           FlagRecursionAvailable | (script.rcode & 0x0F);
    PutU16(reply, 2, flags);
    PutU16(reply, 4, 1);
    // Counted from the script, so a reply cut short below still announces all its records.
    PutU16(
        reply, 6,
        static_cast<uint16_t>(script.cnames.size() + script.addresses.size() + script.ipv6.size()));
    // Copied byte for byte, which keeps the client's letter case and puts the name where
    // PointerToQuestion points.
    reply.insert(reply.end(), query.begin() + 12, query.begin() + question->end);

    uint16_t owner = PointerToQuestion;
    size_t lastRdLength = 0;
    for (const auto& cname : script.cnames) {
        std::vector<uint8_t> target;
        AppendName(target, cname);
        lastRdLength =
            AppendRecordHeader(reply, owner, TypeCname, static_cast<uint16_t>(target.size()));
        // The next record belongs to this target, so owner now points at it. After a question
        // ending at 22 and a 12-byte record header the target starts at 34, giving 0xC022. The
        // offset has 14 bits, so this holds for targets starting below 16384.
        owner = static_cast<uint16_t>(0xC000 | reply.size());
        reply.insert(reply.end(), target.begin(), target.end());
    }
    for (const auto& text : script.addresses) {
        lastRdLength = AppendRecordHeader(reply, owner, TypeA, 4);
        const platform::Ipv4Address a = platform::ParseDottedQuad(text);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&a);
        reply.insert(reply.end(), bytes, bytes + 4);
    }
    for (const auto& text : script.ipv6) {
        lastRdLength = AppendRecordHeader(reply, owner, TypeAaaa, 16);
        uint8_t bytes[16] = {};
        inet_pton(AF_INET6, text.c_str(), bytes);
        reply.insert(reply.end(), bytes, bytes + 16);
    }
    // Only the last record lies about its length: an address record with 10 extra claims 14 bytes
    // but carries 4. Zero means that no record was written, as real offsets lie beyond the header.
    if (script.extraRdLength != 0 && lastRdLength != 0) {
        PutU16(reply, lastRdLength,
               static_cast<uint16_t>(GetU16(reply, lastRdLength) + script.extraRdLength));
    }
    // Cutting comes last, so it can fall anywhere, even inside the header; cutTo 0 leaves the
    // reply whole.
    if (script.cutTo != 0 && script.cutTo < reply.size()) reply.resize(script.cutTo);
    return reply;
}

std::unique_ptr<DnsLabServer> DnsLabServer::Start(const std::string& address, uint16_t port) {
    const platform::Ipv4Address value = platform::ParseDottedQuad(address);
    if (value == platform::kAddressNone) return nullptr;
    std::unique_ptr<DnsLabServer> server(new DnsLabServer());
    server->addressText_ = address;
    server->address_ = value;
    // An early return destroys the half-built server, which works because its thread is not yet
    // joinable.
    if (!server->socket_.Open() || !server->socket_.Bind(value, port)) return nullptr;
    // Delays count from the query's arrival, not from when this thread woke up to it.
    server->socket_.EnableArrivalTimes();
    server->port_ = server->socket_.LocalPort();
    // Port 0 lets the system pick a free port, so this socket differs from the real one in the
    // port alone.
    if (!server->otherPort_.Open() || !server->otherPort_.Bind(value, 0)) return nullptr;
    // A neighbour on the same /24 of the loopback net.
    const uint32_t host = platform::NetworkToHost32(value);
    // Stepping down from 253 keeps the neighbour clear of the top of the range: 252 gives 253, and
    // 253 gives 252.
    const uint32_t neighbour = (host & 0xFF) < 253 ? host + 1 : host - 1;
    if (!server->otherAddress_.Open() ||
        !server->otherAddress_.Bind(platform::HostToNetwork32(neighbour), 0)) {
        return nullptr;
    }
    // Started last, when every socket is bound. The plain pointer stays valid because the
    // destructor joins the thread.
    server->thread_ = std::thread([s = server.get()] { s->Serve(); });
    return server;
}

DnsLabServer::~DnsLabServer() {
    {
        // The lock must be released before the join, as Serve takes the same mutex to see the
        // flag.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
}

void DnsLabServer::Script(const std::string& name, DnsScript script) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier script for the name. Replies already queued keep the old one.
    scripts_[Normalise(name)] = std::move(script);
}

void DnsLabServer::SetDefaultScript(DnsScript script) {
    std::lock_guard lock(mutex_);
    defaultScript_ = std::move(script);
}

int DnsLabServer::QueriesFor(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(Normalise(name));
    return it == counts_.end() ? 0 : it->second;
}

std::vector<DnsLabServer::LoggedReply> DnsLabServer::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

int DnsLabServer::TotalQueries() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::vector<uint8_t> DnsLabServer::LastQuery() const {
    std::lock_guard lock(mutex_);
    return lastQuery_;
}

bool DnsLabServer::WaitForQueries(const std::string& name, int count,
                                  std::chrono::milliseconds timeout) const {
    // Queries are counted on arrival, so success does not mean that the reply has gone out. A
    // count already reached returns at once.
    const std::string key = Normalise(name);
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        const auto it = counts_.find(key);
        return it != counts_.end() && it->second >= count;
    });
}

// Each round sends what is due, then either spins up to the next reply or sleeps in the socket.
// pending_ needs no lock because Serve, Handle and SendDue all run on this thread.
void DnsLabServer::Serve() {
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        int64_t now = Now();
        SendDue(now);
        int64_t earliest = INT64_MAX;
        for (const auto& p : pending_) earliest = std::min(earliest, p.due);
        // With a reply due in 10 ms, the receive below waits about 8 ms and this branch spins
        // through the last 2. Queries arriving meanwhile stay in the socket, and their arrival
        // times keep their own delays right.
        if (earliest != INT64_MAX && earliest - now <= SpinMarginNs) {
            while (now < earliest) now = Now();
            SendDue(now);
            continue;
        }
        // With nothing queued the wait still ends after 20 ms, so that the stop flag is seen.
        int64_t deadline = now + StopCheckNs;
        if (earliest != INT64_MAX) deadline = std::min(deadline, earliest - SpinMarginNs);
        platform::Datagram datagram;
        if (socket_.ReceiveUntil(buffer.data(), buffer.size(), deadline, &datagram) ==
            platform::ReceiveStatus::Received) {
            // A missing arrival time is replaced by the present, and one ahead of the clock is
            // held back to it.
            Handle(std::vector<uint8_t>(buffer.begin(), buffer.begin() + datagram.size),
                   datagram.from, datagram.fromPort,
                   datagram.arrival != 0 ? std::min(datagram.arrival, Now()) : Now());
        }
    }
}

void DnsLabServer::Handle(const std::vector<uint8_t>& query, platform::Ipv4Address from,
                          uint16_t fromPort, int64_t now) {
    const auto question = ReadQuestion(query);
    DnsScript script;
    {
        std::lock_guard lock(mutex_);
        ++total_;
        lastQuery_ = query;
        // An unreadable query still counts in the total and as the last query, but under no name.
        if (question) {
            ++counts_[question->name];
            const auto it = scripts_.find(question->name);
            // Copied under the lock, so a test may change the script while this query is being
            // handled.
            script = it == scripts_.end() ? defaultScript_ : it->second;
        }
    }
    changed_.notify_all();
    if (!question) return;

    // Decoys are due at once and queued before the real reply. They go out even when the script is
    // silent, and are built from a plain script without its rcode or damage.
    if (!script.decoys.empty()) {
        const std::vector<uint8_t> decoy =
            BuildDnsReply(query, DnsScript::A({script.decoyAddress}));
        for (const DnsDecoy kind : script.decoys) {
            Pending p{now, decoy, &socket_, from, fromPort};
            switch (kind) {
                case DnsDecoy::WrongId:
                    // Flipping fixed bits always changes the id: 0x1234 becomes 0x486E.
                    PutU16(p.bytes, 0, static_cast<uint16_t>(GetU16(p.bytes, 0) ^ 0x5A5A));
                    break;
                case DnsDecoy::NotResponse:
                    PutU16(p.bytes, 2, static_cast<uint16_t>(GetU16(p.bytes, 2) & ~FlagResponse));
                    break;
                case DnsDecoy::WrongSourcePort:
                    p.from = &otherPort_;
                    break;
                case DnsDecoy::WrongSourceAddress:
                    p.from = &otherAddress_;
                    break;
            }
            pending_.push_back(std::move(p));
        }
    }
    if (!script.silent) {
        // Jitter scales the delay instead of adding to it, so a script without delay stays without
        // one.
        const double delayNs = static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(script.delay).count()) * jitter_.Factor(script.jitterSigma);
        {
            std::lock_guard lock(mutex_);
            // Logged in milliseconds when queued, not when sent: 12500000 ns is entered as 12.5.
            // Silent scripts leave no entry.
            log_.push_back({question->name, delayNs / 1e6});
        }
        pending_.push_back({now + static_cast<int64_t>(delayNs), BuildDnsReply(query, script), &socket_, from, fromPort});
    }
}

void DnsLabServer::SendDue(int64_t now) {
    // In the order they were queued, so decoys go out before the reply they precede.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->due <= now) {
            // The socket chosen in Handle decides which source address and port the client sees.
            it->from->SendTo(it->bytes.data(), it->bytes.size(), it->to, it->toPort);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

std::string RandomLoopbackAddress() {
    uint8_t bytes[3] = {};
    platform::FillRandom(bytes, sizeof bytes);
    // Keeps the last byte within 2 to 253: 0 gives 2, 251 gives 253 and 252 gives 2 again. Start
    // can then find a neighbour that avoids 0 and 255.
    const unsigned last = 2 + bytes[2] % 252;
    return "127." + std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(last);
}

// Each try draws a new address, as the port may be taken on one and free on another. If the
// configured port fails four times, the system picks one.
std::unique_ptr<DnsLabServer> StartDnsLabForProgram() {
    const uint16_t wanted = app::Settings().dnsPort;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (auto server = DnsLabServer::Start(RandomLoopbackAddress(), wanted)) return server;
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (auto server = DnsLabServer::Start(RandomLoopbackAddress(), 0)) {
            // The program's settings must follow the port actually bound, or its queries would
            // miss this server. They change only on this fallback path.
            app::ProgramSettings settings = app::Settings();
            settings.dnsPort = server->Port();
            app::ReplaceSettings(settings);
            return server;
        }
    }
    return nullptr;
}

}  // namespace lab
