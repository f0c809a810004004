// online/doh_client: DNS over HTTPS (RFC 8484) to one server over one kept connection.
//
// Each Exchange POSTs one DNS message as application/dns-message to the server's URL
// and takes back the reply's body. The transfer handle lives as long as the client, so
// its connection (HTTP/2 where the server offers it) is reused by every exchange. The
// URL's host is reached at the given address only (no name lookup), the certificate is
// verified against the system's CA store, or only the CA file given, with the host's
// name. The set-up time of the first connection (TCP and TLS) is kept apart from the
// exchange times, which run from the request to the whole reply.
//
// EnsureNetLibrary must have succeeded. One thread uses a client at a time.
//
//   DohClient doh("https://dns.example/dns-query", "dns.example", 443, address, "");
//   std::vector<uint8_t> reply;
//   float ms;
//   if (doh.Exchange(query, &reply, &ms)) { ... }
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "online/http_request.h"
#include "platform/net/ip_address.h"

namespace online {

class DohClient {
public:
    DohClient(std::string url, std::string host, uint16_t port, const platform::IpAddress& address,
              std::string caFile);
    ~DohClient();
    DohClient(const DohClient&) = delete;
    DohClient& operator=(const DohClient&) = delete;

    // True with the body of a 200 reply of type application/dns-message; the whole
    // transfer bounded by timeoutMs.
    bool Exchange(const std::vector<uint8_t>& query, std::vector<uint8_t>* reply, float* elapsedMs,
                  long timeoutMs = WebRequestTimeoutMs);

    // Set-up time of the first connection, milliseconds; negative while none was made.
    float HandshakeMs() const { return handshakeMs_; }
    // The HTTP version of the last exchange ("2", "1.1"); empty before one.
    const std::string& HttpVersion() const { return httpVersion_; }
    // Connections opened so far (1 while the first one is reused).
    long Connections() const { return connections_; }
    // Why the last exchange failed; empty after a success.
    const std::string& Failure() const { return failure_; }

private:
    struct Transfer;
    std::unique_ptr<Transfer> transfer_;
    float handshakeMs_ = -1.0f;
    long connections_ = 0;
    std::string httpVersion_;
    std::string failure_;
};

}  // namespace online
