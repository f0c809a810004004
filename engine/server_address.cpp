/*
 * Reads a server text into a ServerAddress or says why it cannot. ParseServerAddress picks the
 * protocol from the prefix and passes the remainder to ParseTls, ParseHttps or ParseEndpoint,
 * which share AddressOf for literals and ParsePort for ports. They fill a local ServerAddress that
 * reaches the caller only after everything has passed. Port and Url later derive what a connection
 * needs from those fields, with port 0 standing for the protocol's default.
 */
#include "engine/server_address.h"

#include <cctype>
#include <charconv>

#include "app/settings.h"
#include "platform/text/text_helpers.h"

namespace engine {
namespace {

constexpr std::string_view TlsScheme = "tls://";
constexpr std::string_view HttpsScheme = "https://";

// Returns false so that a caller can report and leave in one statement. AddressOfServer passes a
// null why because it needs no reason.
bool Fail(std::string* why, const std::string& message) {
    if (why) *why = message;
    return false;
}

// Reads into an unsigned first, so 70000 fails the range check and is not cut to 4464. The end
// check refuses "53x", the leading zero check "053". The output is written only on success.
bool ParsePort(const std::string& text, uint16_t* port) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 65535 || text[0] == '0') {
        return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

// Four decimal pieces that the classic parser reads, without leading zeros (which
// other readers take for octal): the form the adapter's setting holds.
bool IsDottedQuadText(const std::string& text) {
    const std::vector<std::string> pieces = platform::SplitText(text, ".");
    if (pieces.size() != 4) return false;
    for (const std::string& piece : pieces) {
        if (piece.empty() || piece.size() > 3 || (piece.size() > 1 && piece[0] == '0')) return false;
        for (const unsigned char c : piece) {
            if (!std::isdigit(c)) return false;
        }
    }
    // Three digits still allow 999, so the parser has the last word on the range.
    return platform::ParseDottedQuad(text) != platform::kAddressNone;
}

// A colon alone decides the family: without one the text must be a dotted quad, with one the
// result must be IPv6. ParseEndpoint relies on this when it splits at a single colon.
std::optional<platform::IpAddress> AddressOf(const std::string& text) {
    if (text.find(':') == std::string::npos) {
        if (!IsDottedQuadText(text)) return std::nullopt;
        return platform::IpAddress::FromIpv4(platform::ParseDottedQuad(text));
    }
    auto address = platform::ParseIpAddress(text);
    if (!address || !address->v6) return std::nullopt;
    return address;
}

// "[IPV6]" or "[IPV6]:PORT": the address between the brackets and the port text after
// them (hasPort tells whether a ':' followed).
bool SplitBracketed(const std::string& text, platform::IpAddress* address, std::string* portText,
                    bool* hasPort, std::string* why) {
    const size_t close = text.find(']');
    if (close == std::string::npos) return Fail(why, "'[' without ']'");
    // For "[::1]:53" close is 4, the host is "::1" and the rest ":53". The text must start with
    // '[', which both callers check.
    const std::string host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    *hasPort = !rest.empty();
    if (*hasPort && rest[0] != ':') return Fail(why, "only ':PORT' may follow ']'");
    *portText = *hasPort ? rest.substr(1) : std::string();
    const auto parsed = AddressOf(host);
    if (!parsed || !parsed->v6) return Fail(why, "'" + host + "' is not an IPv6 address");
    *address = *parsed;
    return true;
}

// "IPV4", "IPV4:PORT", "IPV6", "[IPV6]" or "[IPV6]:PORT". A port after a bare IPv6
// address cannot be told from its last group: brackets are needed for one.
bool ParseEndpoint(const std::string& text, platform::IpAddress* address, uint16_t* port,
                   std::string* why) {
    std::string host = text, portText;
    bool hasPort = false;
    if (!text.empty() && text[0] == '[') {
        if (!SplitBracketed(text, address, &portText, &hasPort, why)) return false;
    } else if (const size_t colon = text.find(':');
               colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        // Exactly one colon can only be IPV4:PORT, since an IPv6 text has at least two.
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        hasPort = true;
        const auto parsed = AddressOf(host);
        if (!parsed) return Fail(why, "'" + host + "' is not a dotted-quad IPv4 address");
        *address = *parsed;
    } else {
        const auto parsed = AddressOf(host);
        if (!parsed) {
            return Fail(why, "'" + text + "' is not a dotted-quad IPv4 or an IPv6 address");
        }
        *address = *parsed;
    }
    *port = 0;
    if (hasPort && !ParsePort(portText, port)) {
        return Fail(why, "'" + portText + "' is not a port (1 to 65535)");
    }
    return true;
}

// Characters a path may carry without any encoding being needed on the way to the
// server or into a resolver manager's setting; no comma, which separates servers in
// lists.
bool IsPathText(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (const unsigned char c : path) {
        // Leaves printable ASCII without the space; the unsigned type puts bytes from 0x80 up
        // above the limit instead of below zero.
        if (c <= 0x20 || c >= 0x7F) return false;
        if (std::string_view("\"<>\\^`{|}#?,").find(static_cast<char>(c)) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool ParseTls(const std::string& rest, ServerAddress* parsed, std::string* why) {
    const size_t hash = rest.find('#');
    if (hash == std::string::npos) {
        return Fail(why, "DNS over TLS needs the certificate name: tls://ADDRESS[:PORT]#NAME");
    }
    const std::string name = rest.substr(hash + 1);
    if (!IsHostName(name)) return Fail(why, "'" + name + "' is not a host name");
    if (!ParseEndpoint(rest.substr(0, hash), &parsed->address, &parsed->port, why)) return false;
    parsed->tlsName = name;
    // IsHostName allows a final dot, but SNI names are sent without one. The name is not empty
    // here, so back() is valid.
    if (parsed->tlsName.back() == '.') parsed->tlsName.pop_back();
    return true;
}

bool ParseHttps(const std::string& rest, ServerAddress* parsed, std::string* why) {
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return Fail(why, "DNS over HTTPS needs a path: https://HOST/PATH");
    const std::string authority = rest.substr(0, slash);
    std::string path = rest.substr(slash);
    std::string bootstrap;
    if (const size_t at = path.rfind('@'); at != std::string::npos) {
        bootstrap = path.substr(at + 1);
        path.erase(at);
    }
    if (!IsPathText(path) || path == "/") {
        return Fail(why, "'" + path + "' is not a usable path (like /dns-query)");
    }
    parsed->path = path;

    // HOST[:PORT], or a bracketed IPv6 literal.
    std::string host = authority, portText;
    bool literal = false, hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
        if (!SplitBracketed(authority, &parsed->address, &portText, &hasPort, why)) return false;
        // Kept in canonical form without brackets; Url() sees the colon and puts them back.
        host = platform::FormatIpAddress(parsed->address);
        literal = true;
    } else {
        // An unbracketed IPv6 host is cut at its first colon: "2001:db8::53" leaves "db8::53" as
        // the port text, which ParsePort refuses.
        if (const size_t colon = authority.find(':'); colon != std::string::npos) {
            host = authority.substr(0, colon);
            portText = authority.substr(colon + 1);
            hasPort = true;
        }
        if (const auto address = AddressOf(host)) {
            parsed->address = *address;
            literal = true;
        } else if (!IsHostName(host)) {
            return Fail(why, "'" + host + "' is not a host name or an address");
        }
    }
    if (hasPort && !ParsePort(portText, &parsed->port)) {
        return Fail(why, "'" + portText + "' is not a port (1 to 65535)");
    }
    parsed->host = host;
    if (!literal && parsed->host.back() == '.') parsed->host.pop_back();

    if (literal) {
        if (!bootstrap.empty()) return Fail(why, "'" + host + "' is an address already; drop '@" + bootstrap + "'");
        return true;
    }
    if (bootstrap.empty()) {
        return Fail(why, "give the address of " + host + ": https://HOST/PATH@ADDRESS");
    }
    std::string bare = bootstrap;
    // Brackets around the address are optional, as in "@[2001:db8::53]". No port is read here; it
    // belongs to HOST.
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    const auto address = AddressOf(bare);
    if (!address) return Fail(why, "'" + bootstrap + "' is not a dotted-quad IPv4 or an IPv6 address");
    parsed->address = *address;
    return true;
}

}  // namespace

const char* ProtocolName(DnsProtocol protocol) {
    switch (protocol) {
        case DnsProtocol::Tls: return "tls";
        case DnsProtocol::Https: return "https";
        case DnsProtocol::Udp: break;
    }
    return "udp";
}

// The UDP default is read from the settings on each call, not stored when the text is parsed.
uint16_t ServerAddress::Port() const {
    if (port != 0) return port;
    switch (protocol) {
        case DnsProtocol::Tls: return DefaultTlsPort;
        case DnsProtocol::Https: return DefaultHttpsPort;
        case DnsProtocol::Udp: break;
    }
    return app::Settings().dnsPort;
}

std::string ServerAddress::Url() const {
    const bool bracket = host.find(':') != std::string::npos;
    std::string url = "https://" + (bracket ? "[" + host + "]" : host);
    if (port != 0) url += ":" + std::to_string(port);
    return url + path;
}

DnsProtocol ProtocolOf(const std::string& text) {
    if (text.starts_with(TlsScheme)) return DnsProtocol::Tls;
    if (text.starts_with(HttpsScheme)) return DnsProtocol::Https;
    return DnsProtocol::Udp;
}

bool ParseServerAddress(const std::string& text, ServerAddress* out, std::string* why) {
    ServerAddress parsed;
    parsed.protocol = ProtocolOf(text);
    bool ok = false;
    switch (parsed.protocol) {
        case DnsProtocol::Tls: ok = ParseTls(text.substr(TlsScheme.size()), &parsed, why); break;
        case DnsProtocol::Https: ok = ParseHttps(text.substr(HttpsScheme.size()), &parsed, why); break;
        case DnsProtocol::Udp:
            if (text.find("://") != std::string::npos) {
                return Fail(why, "'" + text + "': only tls:// and https:// name encrypted servers");
            }
            ok = ParseEndpoint(text, &parsed.address, &parsed.port, why);
            break;
    }
    if (!ok) return false;
    *out = parsed;
    return true;
}

// Drops the protocol, port and names, so different texts for one address compare equal.
std::string AddressOfServer(const std::string& text) {
    ServerAddress parsed;
    if (!ParseServerAddress(text, &parsed, nullptr)) return text;
    return platform::FormatIpAddress(parsed.address);
}

bool IsHostName(const std::string& text) {
    std::string name = text;
    // The final dot goes first so that it does not count towards the 253 characters; "." alone
    // becomes empty and fails.
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > 253) return false;
    for (const std::string& label : platform::SplitText(name, ".")) {
        if (label.empty() || label.size() > 63) return false;
        for (const unsigned char c : label) {
            if (!std::isalnum(c) && c != '-' && c != '_') return false;
        }
    }
    return true;
}

}  // namespace engine
