// engine/server_address: what a server text names: a plain DNS server over UDP (IPv4 or
// IPv6), DNS over TLS or DNS over HTTPS, and where to reach it.
//
//   192.0.2.53  192.0.2.53:5353         UDP, IPv4
//   2001:db8::53  [2001:db8::53]:5353   UDP, IPv6
//   tls://ADDRESS[:PORT]#NAME           DNS over TLS; NAME is the certificate name and
//                                       SNI; an IPv6 ADDRESS with a port in brackets
//   https://HOST[:PORT]/PATH[@ADDRESS]  DNS over HTTPS (POST); ADDRESS is where HOST is
//                                       reached, required unless HOST is an address
//
// Parsing checks everything a probe or a resolver manager would later rely on, so a
// text that passes can be sent and stored as it is; a text that fails says why. The
// text itself stays the server's name everywhere (cache key, report, history).
//
//   ServerAddress parsed;
//   std::string why;
//   if (!ParseServerAddress(text, &parsed, &why)) { ... usage error: why ... }
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/ip_address.h"

namespace engine {

enum class DnsProtocol { Udp, Tls, Https };

// "udp", "tls", "https".
const char* ProtocolName(DnsProtocol protocol);

inline constexpr uint16_t DefaultTlsPort = 853;
inline constexpr uint16_t DefaultHttpsPort = 443;

struct ServerAddress {
    DnsProtocol protocol = DnsProtocol::Udp;
    // The server (UDP, TLS) or the address HOST is reached at (HTTPS).
    platform::IpAddress address;
    uint16_t port = 0;    // 0: the protocol's default
    std::string tlsName;  // TLS: the certificate name and SNI
    std::string host;     // HTTPS: the URL's host (a bracketed IPv6 literal kept bare)
    std::string path;     // HTTPS: starts with "/"

    // The given port, else the dnsPort setting, 853 or 443.
    uint16_t Port() const;
    // HTTPS: "https://HOST[:PORT]/PATH", IPv6 hosts in brackets.
    std::string Url() const;
    // A plain IPv4 server on the DNS port: the text is a dotted quad and nothing more.
    bool IsPlainIpv4() const { return protocol == DnsProtocol::Udp && !address.v6 && port == 0; }
};

bool ParseServerAddress(const std::string& text, ServerAddress* out, std::string* why);

// The protocol a text names, without checking the rest: Udp unless it starts with
// "tls://" or "https://".
DnsProtocol ProtocolOf(const std::string& text);

// The address a server text names, canonical ("2001:db8::53" for "[2001:DB8::53]:53",
// "192.0.2.53" for "tls://192.0.2.53#dns.example"); the text itself when it is no
// server address.
std::string AddressOfServer(const std::string& text);

// A host name a DNS query can carry: dot-separated labels of 1 to 63 letters, digits,
// '-' or '_', 253 characters at most, an optional final dot.
bool IsHostName(const std::string& text);

}  // namespace engine
