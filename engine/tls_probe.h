// engine/tls_probe: DNS over TLS (RFC 7858) to one server, over one kept connection,
// as a stub resolver keeps it for its queries.
//
// The first query opens the connection (TCP and the verified TLS handshake, see
// platform/net/tls_stream); its set-up time is kept apart from the query times, which
// run from the send to the whole reply. A connection the server closed while idle is
// opened again once for the next query. A message goes out as its two-byte length and
// the query in one write; a reply counts only with the query's ID and question.
//
//   TlsProbe probe(address, 853, "dns.example", "");
//   if (probe.Resolve("www.example.com", DnsTypeA, &answer, &ms)) { ... }
//   probe.HandshakeMs();  probe.Failure();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dns_probe.h"
#include "platform/net/ip_address.h"
#include "platform/net/tls_stream.h"

namespace engine {

class TlsProbe {
public:
    // caFile empty: the system's CA store.
    TlsProbe(const platform::IpAddress& address, uint16_t port, std::string name, std::string caFile);

    // True with the first address of type in the answer and the query's time.
    bool Resolve(const std::string& hostName, uint16_t type, platform::IpAddress* answer,
                 float* elapsedMs);
    // The query and what came back (a reply without an address among it), each wait
    // bounded by timeoutMs.
    DnsQueryResult Query(const std::string& hostName, uint16_t type, unsigned timeoutMs);

    // Set-up time of the first connection (TCP connect and handshake) in milliseconds;
    // negative while none was made.
    float HandshakeMs() const { return handshakeMs_; }
    // Connections opened so far (1 while the first one is kept).
    int Connections() const { return connections_; }
    // Why the last Resolve failed; empty after a success.
    const std::string& Failure() const { return failure_; }

private:
    bool Open(int64_t deadline);
    // One query on the open connection; false (with failure_) when no reply came.
    bool Exchange(const std::vector<uint8_t>& query, std::vector<uint8_t>* reply, int64_t deadline,
                  bool* broken);

    platform::IpAddress address_;
    uint16_t port_;
    std::string name_;
    std::string caFile_;
    platform::TlsStream stream_;
    float handshakeMs_ = -1.0f;
    int connections_ = 0;
    std::string failure_;
};

// Milliseconds between two performance-counter values.
float CounterMs(int64_t from, int64_t to);

}  // namespace engine
