// engine/server_probe: asks one server of a measurement for the test sites' addresses,
// whatever protocol its text names (engine/server_address).
//
//   plain dotted quad      ProbeDnsServer, exactly as the window measures
//   other UDP servers      ProbeUdpServer to the address and port; AAAA for IPv6
//   tls://                 TlsProbe, one kept connection
//   https://               DohClient, one kept connection
//
// An IPv6 server (for HTTPS: one reached over IPv6) is asked for AAAA records, so the
// web request then goes to an IPv6 address too. A probe lives for one server's
// measurement and keeps its connection for all its sites.
//
//   auto probe = ServerProbe::For(address);
//   if (probe->Resolve(host, &answer, &ms)) { ... TimedWebRequest(host, answer, ...) ... }
#pragma once

#include <memory>
#include <string>

#include "engine/dns_probe.h"
#include "engine/server_address.h"
#include "platform/net/ip_address.h"

namespace engine {

class ServerProbe {
public:
    // A text that is no server address is probed as the window probes it: parsed with the
    // dotted-quad parser (an unparsable one becomes 255.255.255.255).
    static std::unique_ptr<ServerProbe> For(const std::string& address);
    virtual ~ServerProbe() = default;

    // One query and what came back: a reply (with its response code) even without an
    // address, each wait bounded by timeoutMs.
    virtual DnsQueryResult Query(const std::string& hostName, unsigned timeoutMs) = 0;
    // True with the site's address and the query's time in milliseconds (the probe's
    // time-out).
    bool Resolve(const std::string& hostName, platform::IpAddress* answer, float* elapsedMs);
    // Set-up time of an encrypted server's first connection; negative for UDP servers
    // and while no connection was made.
    virtual float HandshakeMs() const { return -1.0f; }
    // Why the last Resolve failed, as far as is known; empty after a success.
    virtual std::string Failure() const = 0;

    DnsProtocol Protocol() const { return protocol_; }

protected:
    explicit ServerProbe(DnsProtocol protocol) : protocol_(protocol) {}

private:
    DnsProtocol protocol_;
};

}  // namespace engine
