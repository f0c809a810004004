// platform/net/ip_helper: what the program asks the system about its network adapters.
//
// AdapterInfo is our record of one IPv4 adapter, with the fields adapter discovery and
// the DNS settings use. IpHelper answers the questions the program asks:
//   GetAdaptersInfo          every adapter, in the system's list order
//   GetBestInterface         the interface of the best route toward an address
//   GetIfOperStatus          an interface's operational status (kIfOperStatus*)
//   GetPerAdapterDnsServers  the DNS servers an adapter uses now (automatic ones)
//   SendArp                  whether a neighbour answers an ARP request
//   GetHostName, ResolveHostName   the computer's name and the first address of a name
// Addresses in and out are platform::Ipv4Address values in network byte order; every
// call returns false when the system cannot answer.
//
// GetIpHelper() returns the process-wide implementation: the one installed with
// InstallIpHelper(), else the system's (MakeSystemIpHelper). Tests install a
// FakeIpHelper (fake_ip_helper.h). Install before other threads use it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/inet.h"

namespace platform {

// Interface types (IANA ifType numbers).
inline constexpr uint32_t kIfTypeOther = 1;
inline constexpr uint32_t kIfTypeEthernet = 6;
inline constexpr uint32_t kIfTypePpp = 23;
inline constexpr uint32_t kIfTypeSoftwareLoopback = 24;
inline constexpr uint32_t kIfTypeIeee80211 = 71;

// Operational status of an interface row.
inline constexpr uint32_t kIfOperStatusNonOperational = 0;
inline constexpr uint32_t kIfOperStatusUnreachable = 1;
inline constexpr uint32_t kIfOperStatusDisconnected = 2;
inline constexpr uint32_t kIfOperStatusConnecting = 3;
inline constexpr uint32_t kIfOperStatusConnected = 4;
inline constexpr uint32_t kIfOperStatusOperational = 5;

struct AdapterInfo {
    // The adapter's identifier; it names the adapter's registry key of TCP/IP parameters
    // and is matched against NetCfgInstanceId of the network-class keys. Narrow text.
    std::string adapterName;
    // Narrow, human-readable description (driver or product).
    std::string description;
    uint32_t index = 0;  // interface index
    uint32_t type = 0;   // kIfType*
    // Dotted-quad texts of the first entries of the address and gateway lists; empty
    // when the list is empty.
    std::string ipAddress;
    std::string ipMask;
    std::string gateway;

    bool operator==(const AdapterInfo&) const = default;
};

class IpHelper {
  public:
    virtual ~IpHelper() = default;
    // False when the list cannot be read or there is no adapter.
    virtual bool GetAdaptersInfo(std::vector<AdapterInfo>* adapters) = 0;
    virtual bool GetBestInterface(Ipv4Address destination, uint32_t* index) = 0;
    virtual bool GetIfOperStatus(uint32_t index, uint32_t* operStatus) = 0;
    // The adapter's servers as dotted-quad texts, in order; an empty list is a success.
    virtual bool GetPerAdapterDnsServers(uint32_t index, std::vector<std::string>* servers) = 0;
    // True when destination answered a request sent from source.
    virtual bool SendArp(Ipv4Address destination, Ipv4Address source) = 0;
    virtual bool GetHostName(std::string* name) = 0;
    // The first IPv4 address the name resolves to.
    virtual bool ResolveHostName(const std::string& name, Ipv4Address* address) = 0;
};

// The system's implementation.
std::shared_ptr<IpHelper> MakeSystemIpHelper();

IpHelper& GetIpHelper();
// Returns the implementation it replaces (null when none was installed or made yet).
std::shared_ptr<IpHelper> InstallIpHelper(std::shared_ptr<IpHelper> helper);

}  // namespace platform
