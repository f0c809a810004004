// tests/lab/dns_lab_server: a scriptable DNS server on a loopback address, for tests.
//
// It binds one 127.x.y.z address and port (port 0 picks an ephemeral one), serves on its
// own thread and answers each query according to the script of the query's name
// (compared without regard to case, no trailing dot). Every scripted record goes into
// the answer whatever type was asked for, so a test can put AAAA records into the reply
// to an A query. The destructor stops the thread; replies still waiting are dropped.
//
//   auto dns = lab::StartDnsLabForProgram();          // where the program's probes go
//   dns->Script("www.site.test", lab::DnsScript::A({"127.0.0.7"}));
//   ... probe dns->Address() ...
//   EXPECT_EQ(dns->QueriesFor("www.site.test"), 1);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/inet.h"
#include "tests/lab/jitter.h"
#include "platform/net/udp_socket.h"

namespace lab {

// A datagram sent right away on a query, before the proper reply: what a spoofing or
// confused peer would send. Each carries DnsScript::decoyAddress as its A record.
enum class DnsDecoy {
    WrongId,             // the reply with another ID
    NotResponse,         // the reply with QR = 0
    WrongSourcePort,     // the reply sent from another port of the server's address
    WrongSourceAddress,  // the reply sent from another loopback address
};

struct DnsScript {
    // Answer records in this order: a CNAME chain from the query name through cnames,
    // then A records and AAAA records owned by the last name of the chain.
    std::vector<std::string> cnames;
    std::vector<std::string> addresses;  // dotted quads
    std::vector<std::string> ipv6;       // IPv6 texts
    uint8_t rcode = 0;                   // 3: name error (NXDOMAIN)
    std::chrono::microseconds delay{0};  // between the query and the proper reply
    double jitterSigma = 0;              // the delay times a log-normal factor of this sigma
    bool silent = false;                 // no proper reply (decoys are still sent)
    std::vector<DnsDecoy> decoys;
    std::string decoyAddress = "192.0.2.66";
    // Malformed replies: send only the first cutTo bytes (0: all), and add this much to
    // the RDLENGTH of the last record, so that it claims bytes past the end.
    size_t cutTo = 0;
    uint16_t extraRdLength = 0;

    static DnsScript A(std::vector<std::string> addresses);
    static DnsScript NxDomain();
    static DnsScript Silence();
};

// The reply the server sends for query under script (decoys and cuts aside); empty
// when the query cannot be read. Useful to tests that want a realistic reply as bytes.
std::vector<uint8_t> BuildDnsReply(const std::vector<uint8_t>& query, const DnsScript& script);

class DnsLabServer {
public:
    // Null when the address cannot be parsed or bound.
    static std::unique_ptr<DnsLabServer> Start(const std::string& address, uint16_t port);
    ~DnsLabServer();
    DnsLabServer(const DnsLabServer&) = delete;
    DnsLabServer& operator=(const DnsLabServer&) = delete;

    const std::string& Address() const { return addressText_; }
    platform::Ipv4Address AddressValue() const { return address_; }
    uint16_t Port() const { return port_; }

    // Names without a script get the default script: NXDOMAIN unless set otherwise.
    void Script(const std::string& name, DnsScript script);
    void SetDefaultScript(DnsScript script);

    // Every proper reply so far, in the order the queries came: the name asked for and the
    // delay it was given (jitter included).
    struct LoggedReply {
        std::string name;
        double delayMs = 0;
    };
    std::vector<LoggedReply> Log() const;
    void SetJitterSeed(uint64_t seed) { jitter_.Seed(seed); }

    // Queries received for a name so far; TotalQueries also counts unreadable datagrams.
    int QueriesFor(const std::string& name) const;
    int TotalQueries() const;
    std::vector<uint8_t> LastQuery() const;
    // Waits until QueriesFor(name) reaches count; false when timeout passes first.
    bool WaitForQueries(const std::string& name, int count,
                        std::chrono::milliseconds timeout) const;

private:
    struct Pending {
        int64_t due = 0;  // performance counter
        std::vector<uint8_t> bytes;
        platform::UdpSocket* from = nullptr;
        platform::Ipv4Address to = 0;
        uint16_t toPort = 0;
    };

    DnsLabServer() = default;
    void Serve();
    void Handle(const std::vector<uint8_t>& query, platform::Ipv4Address from, uint16_t fromPort,
                int64_t now);
    void SendDue(int64_t now);

    std::string addressText_;
    platform::Ipv4Address address_ = 0;
    uint16_t port_ = 0;
    platform::UdpSocket socket_;
    platform::UdpSocket otherPort_;
    platform::UdpSocket otherAddress_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, DnsScript> scripts_;
    DnsScript defaultScript_ = DnsScript::NxDomain();
    std::map<std::string, int> counts_;
    int total_ = 0;
    std::vector<uint8_t> lastQuery_;
    std::vector<LoggedReply> log_;
    bool stop_ = false;
    LogNormalJitter jitter_;

    std::vector<Pending> pending_;  // serving thread only
    std::thread thread_;
};

// 127.x.y.z chosen at random, never 127.0.0.1, last byte 2 to 253.
std::string RandomLoopbackAddress();

// A lab server where the program's DNS probes go: the dnsPort setting of a random
// loopback address when that can be bound (as root), else an ephemeral port that then
// replaces dnsPort through app::ReplaceSettings. Call before threads read the settings.
std::unique_ptr<DnsLabServer> StartDnsLabForProgram();

}  // namespace lab
