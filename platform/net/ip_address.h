// platform/net/ip_address: an IPv4 or IPv6 address, and its literal texts.
//
// ParseIpAddress takes only strict literals: a dotted quad of four decimal parts, or an
// IPv6 text (the RFC 4291 forms, no zone index). FormatIpAddress writes the canonical
// form (RFC 5952 for IPv6). The bytes are in network order; an IPv4 address fills the
// first four.
//
//   if (auto a = platform::ParseIpAddress("2001:db8::53")) { ... a->v6 ... }
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/inet.h"

namespace platform {

struct IpAddress {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};

    static IpAddress FromIpv4(Ipv4Address address);
    // The IPv4 address in network byte order; kAddressNone for an IPv6 address.
    Ipv4Address Ipv4() const;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

std::optional<IpAddress> ParseIpAddress(const std::string& text);
std::string FormatIpAddress(const IpAddress& address);

}  // namespace platform
