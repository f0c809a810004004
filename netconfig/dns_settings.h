// netconfig/dns_settings: the DNS servers of the active adapter, and two network tests.
//
// A static setting is the REG_SZ value "NameServer" under the adapter's TCP/IP key
// (InterfaceKeyPath): one or two dotted-quad addresses joined by a single comma.
// Without it the adapter uses the servers its automatic configuration supplies.
// Writing the value sets static servers, deleting it returns to automatic ones; after
// either the resolver cache is flushed when the change was made. Only dotted quads
// are ever written: the servers may come from outside (the cloud recommendation, a
// backup another program left) and end up in the system's resolver configuration.
//
// Read/Write/Clear do nothing and return false while AdapterKnown is false. Addresses
// are narrow texts; an empty text is an empty slot. Outputs a call does not set are
// left as the caller passed them. All calls run on the user-interface thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/dns_config.h"

namespace netconfig {

inline constexpr const wchar_t* InterfacesKeyPath =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\";
inline constexpr const wchar_t* NameServerValue = L"NameServer";
inline constexpr size_t NameServerBytes = 128;  // 63 characters and the terminator
// The resolver-cache flush, started and never waited for.
inline constexpr const char* FlushCommand[] = {"resolvectl", "flush-caches"};

// The adapter name of ActiveAdapter as wide text.
std::wstring AdapterGuidWide();
// HKEY_LOCAL_MACHINE key of the adapter's TCP/IP parameters.
std::wstring InterfaceKeyPath();

// True when "NameServer" gave a valid primary. Only the comma separates servers, and
// never more than two are read.
bool ReadStaticDns(std::string* primary, std::string* secondary);
// The servers the adapter uses now, from the system; primary may come back empty. With
// withIpv6 every server text the system gives (IPv6 ones, "tls://ADDRESS#NAME" for DNS
// over TLS) for the terminal; else only plain IPv4 addresses, a DNS over TLS server's
// address among them, for the window's rows.
bool ReadAutomaticDns(std::string* primary, std::string* secondary, bool withIpv6 = false);
// Only dotted quads are written (IsDottedQuad; the secondary may join several with
// commas). Anything else, or an empty primary, writes nothing, does not flush and
// returns false.
bool WriteStaticDns(const std::string& primary, const std::string& secondary);
bool ClearStaticDns();
void FlushResolverCache();

// What a change of the adapter's servers did, read back from the system (DnsConfig).
// Where the system cannot tell what is in effect, a change it took counts as in effect.
struct DnsChange {
    bool written = false;   // the system took the change
    bool inEffect = false;  // written, and the adapter uses what was asked for
    bool changed = false;   // the adapter's setting or servers differ from before, even
                            // after a refusal (a part taken, a rollback refused)
    std::optional<std::vector<std::string>> nowInEffect;  // what it uses now, when told
    std::string reason;     // the system's words when it did not take the change
};
// WriteStaticDns and ClearStaticDns, read back: waits a few seconds for the servers to
// be in effect. The plain calls give only written.
DnsChange ChangeStaticDns(const std::string& primary, const std::string& secondary);
DnsChange ChangeToAutomatic();
// Servers the "NameServer" value cannot hold (IPv6 ones, a port, DNS over TLS
// "tls://ADDRESS[:PORT]#NAME") as the adapter's static ones, through the resolver
// manager, read back as ChangeStaticDns does (by address). A text that is no such
// server (DNS over HTTPS among them) changes nothing.
DnsChange ChangeServers(const std::vector<std::string>& servers);
// Where a change of the active adapter's servers goes now, with what it holds there.
platform::DnsPlace CurrentDnsPlace();
// The servers the active adapter uses now, when the system can tell.
std::optional<std::vector<std::string>> ServersInEffect();
// The servers of the active adapter's DHCP lease, used once its setting is automatic;
// none when the system cannot tell.
std::vector<std::string> LeaseServers();
// Waits a few seconds for every one of wanted to be in effect; what is in effect then.
std::optional<std::vector<std::string>> AwaitServersInEffect(const std::vector<std::string>& wanted);
// The system's words for the last change it refused or failed.
std::string LastChangeError();

// Four pieces of decimal digits joined by dots, none with a leading zero, parsable, and
// not 255.255.255.255.
bool IsDottedQuad(const std::string& text);
// The adapter's first address is neither 0.0.0.0 nor 127.0.0.1 (unparsable counts as
// usable, empty does not). Reads the last copy whatever AdapterKnown says.
bool HasUsableAddress();
// The gateway lies on the adapter's subnet, is not the adapter itself and answers an
// ARP request. Reads the last copy whatever AdapterKnown says.
bool GatewayAnswers();

}  // namespace netconfig
