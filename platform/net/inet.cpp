#include "platform/net/inet.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace platform {

Ipv4Address ParseDottedQuad(const std::string& text) {
    // inet_aton carries the historic rules (short forms, octal, hex); an embedded NUL
    // would make it read a different text than the one given.
    if (text.empty() || text.find('\0') != std::string::npos) return kAddressNone;
    in_addr parsed{};
    if (inet_aton(text.c_str(), &parsed) == 0) return kAddressNone;
    return parsed.s_addr;
}

std::string FormatDottedQuad(Ipv4Address address) {
    char buffer[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, buffer, sizeof buffer);
    return buffer;
}

uint32_t NetworkToHost32(uint32_t value) { return ntohl(value); }
uint32_t HostToNetwork32(uint32_t value) { return htonl(value); }
uint16_t NetworkToHost16(uint16_t value) { return ntohs(value); }
uint16_t HostToNetwork16(uint16_t value) { return htons(value); }

}  // namespace platform
