#include "platform/net/ip_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace platform {

IpAddress IpAddress::FromIpv4(Ipv4Address address) {
    IpAddress a;
    std::memcpy(a.bytes.data(), &address, 4);
    return a;
}

Ipv4Address IpAddress::Ipv4() const {
    if (v6) return kAddressNone;
    Ipv4Address address = 0;
    std::memcpy(&address, bytes.data(), 4);
    return address;
}

std::optional<IpAddress> ParseIpAddress(const std::string& text) {
    // An embedded NUL would make the parser read a shorter text than the one given.
    if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
    IpAddress a;
    // inet_pton takes four decimal parts without leading zeros, unlike the classic rules.
    if (inet_pton(AF_INET, text.c_str(), a.bytes.data()) == 1) return a;
    a.v6 = true;
    if (inet_pton(AF_INET6, text.c_str(), a.bytes.data()) == 1) return a;
    return std::nullopt;
}

std::string FormatIpAddress(const IpAddress& address) {
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), buffer, sizeof buffer);
    return buffer;
}

}  // namespace platform
