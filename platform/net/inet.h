// platform/net/inet: IPv4 address texts and byte order.
//
// ParseDottedQuad reads an address text with the classic inet_addr rules: one to four
// parts separated by dots, each decimal, octal (leading 0) or hexadecimal (0x); the
// last part fills the remaining bytes (a.b.c puts c in the low 16 bits). An empty or
// unparsable text gives 255.255.255.255 (kAddressNone), as does that address itself.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Addresses are kept in network byte order, as the socket calls take them.
using Ipv4Address = uint32_t;
inline constexpr Ipv4Address kAddressNone = 0xFFFFFFFFu;

Ipv4Address ParseDottedQuad(const std::string& text);

// "a.b.c.d" of an address in network byte order.
std::string FormatDottedQuad(Ipv4Address address);

uint32_t NetworkToHost32(uint32_t value);
uint32_t HostToNetwork32(uint32_t value);
uint16_t NetworkToHost16(uint16_t value);
uint16_t HostToNetwork16(uint16_t value);

}  // namespace platform
