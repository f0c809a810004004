/*
 * Reads, writes and verifies the DNS servers of the adapter that the last discovery chose. The
 * plain calls touch the registry value and flush the resolver cache; the Change calls wrap a write
 * between two readings of the system's state, and ReadBack compares these to tell what really
 * happened. A change therefore has to read its "before" state ahead of the write. Every call asks
 * ActiveAdapter anew, so a discovery in between moves later calls to another adapter.
 */
#include "netconfig/dns_settings.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/text/text_helpers.h"
#include "engine/server_address.h"
#include "netconfig/adapter_discovery.h"
#include "platform/net/inet.h"
#include "platform/net/ip_helper.h"
#include "platform/registry/registry.h"
#include "platform/process/shell.h"

namespace netconfig {
namespace {

// An empty piece is refused, which is how IsDottedQuad rejects "1..2.3".
bool IsDigits(const std::string& piece) {
    if (piece.empty()) return false;
    for (char c : piece) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The text itself when it is a dotted quad, else empty.
std::string DottedQuadOrEmpty(const std::string& text) {
    return IsDottedQuad(text) ? text : std::string();
}

// Only dotted quads pass. The secondary may hold further servers joined by commas, as
// a restored backup does.
bool WritableServers(const std::string& primary, const std::string& secondary) {
    if (!IsDottedQuad(primary)) return false;
    if (secondary.empty()) return true;
    for (const std::string& piece : platform::SplitText(secondary, ",")) {
        if (!IsDottedQuad(piece)) return false;
    }
    return true;
}

// Daemons put a change in effect a moment after they took it.
constexpr int kEffectPolls = 30;
// Thirty readings with 29 pauses between them: about 2.9 seconds at most, plus the time the
// readings take.
constexpr auto kEffectPollInterval = std::chrono::milliseconds(100);

bool AllIn(const std::vector<std::string>& wanted, const std::vector<std::string>& servers) {
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
        return std::find(servers.begin(), servers.end(), w) != servers.end();
    });
}

std::vector<std::string> ServerList(const std::string& primary, const std::string& secondary) {
    std::vector<std::string> servers{primary};
    if (!secondary.empty()) {
        for (const std::string& piece : platform::SplitText(secondary, ",")) servers.push_back(piece);
    }
    return servers;
}

// The setting and servers before a change, to tell afterwards whether it changed them.
struct DnsState {
    platform::DnsPlace place;
    std::optional<std::vector<std::string>> inEffect;
};

DnsState ReadDnsState() { return DnsState{CurrentDnsPlace(), ServersInEffect()}; }

// written: the system's word on the change; wanted: the servers asked for (none: the
// automatic ones, where no static server may stay).
DnsChange ReadBack(bool written, const DnsState& before, const std::vector<std::string>& wanted) {
    DnsChange change;
    change.written = written;
    if (!written) change.reason = LastChangeError();
    const platform::DnsPlace place = CurrentDnsPlace();
    // Back to automatic, the adapter uses its lease's servers again.
    const std::vector<std::string> awaited = wanted.empty() ? LeaseServers() : wanted;
    // Waiting makes sense only for a change that was taken and whose servers are known. A refusal,
    // or a lease that cannot be told, gets a single reading.
    change.nowInEffect = written && !awaited.empty() ? AwaitServersInEffect(awaited) : ServersInEffect();
    // After a refusal the change counts only with evidence: a setting that differs from a known
    // earlier one, or two successful readings of the servers that disagree. An unknown state on
    // either side is not taken for a difference.
    if (!written && !(place == before.place) && !before.place.backend.empty()) change.changed = true;
    if (!written && change.nowInEffect && before.inEffect && *change.nowInEffect != *before.inEffect)
        change.changed = true;
    if (!written) return change;
    // A change that was taken counts as changed even when it wrote the servers already set.
    change.changed = true;
    change.inEffect = (!wanted.empty() || place.backend.empty() || place.servers.empty()) &&
                      (!change.nowInEffect || AllIn(awaited, *change.nowInEffect));
    return change;
}

}  // namespace

std::wstring AdapterGuidWide() { return platform::AnsiToWide(ActiveAdapter().adapterName); }

// Before the first successful discovery the adapter name is empty and the result is the bare
// InterfacesKeyPath, naming no adapter. Callers here test AdapterKnown first.
std::wstring InterfaceKeyPath() { return InterfacesKeyPath + AdapterGuidWide(); }

bool ReadStaticDns(std::string* primary, std::string* secondary) {
    if (!AdapterKnown) return false;
    std::wstring value;
    if (!platform::GetRegistry().GetText(platform::Hive::LocalMachine, InterfaceKeyPath(),
                                         NameServerValue, NameServerBytes, &value)) {
        return false;
    }
    const std::string text = platform::WideToAnsi(value);
    // An existing but empty value means the same as a missing one: no static servers.
    if (text.empty()) return false;

    const size_t comma = text.find(',');
    if (comma == std::string::npos) {
        *primary = DottedQuadOrEmpty(text);
    } else if (const std::string first = text.substr(0, comma); IsDottedQuad(first)) {
        *primary = first;
        *secondary = DottedQuadOrEmpty(text.substr(comma + 1));
    } else {
        *primary = DottedQuadOrEmpty(text.substr(comma + 1));
    }
    return !primary->empty();
}

bool ReadAutomaticDns(std::string* primary, std::string* secondary, bool withIpv6) {
    if (!AdapterKnown) return false;
    std::vector<std::string> servers;
    if (!platform::GetIpHelper().GetPerAdapterDnsServers(ActiveAdapter().index, &servers)) {
        return false;
    }
    if (!withIpv6) {
        // The window's rows: a DNS over TLS server shows as its plain IPv4 address, as
        // it did before, and IPv6 servers are left out.
        for (std::string& s : servers) {
            if (s.starts_with("tls://")) s = s.substr(6, s.find_first_of(":#", 6) - 6);
        }
        std::erase_if(servers, [](const std::string& s) { return !IsDottedQuad(s); });
    }
    *primary = servers.empty() ? std::string() : servers[0];
    if (servers.size() > 1) *secondary = servers[1];
    // True says that the system answered, not that there is a server: an empty list gives true
    // with an empty primary.
    return true;
}

bool WriteStaticDns(const std::string& primary, const std::string& secondary) {
    if (!AdapterKnown || primary.empty()) return false;
    if (!WritableServers(primary, secondary)) return false;
    std::wstring value = platform::AnsiToWide(primary);
    // No blank follows the comma, because ReadStaticDns would refuse the second address with one
    // in front.
    if (!secondary.empty()) value += L"," + platform::AnsiToWide(secondary);
    const bool written = platform::GetRegistry().SetText(
        platform::Hive::LocalMachine, InterfaceKeyPath(), NameServerValue, value);
    // A refused write changed nothing the cache could disagree with.
    if (written) FlushResolverCache();
    return written;
}

bool ClearStaticDns() {
    if (!AdapterKnown) return false;
    const bool deleted = platform::GetRegistry().DeleteValue(platform::Hive::LocalMachine,
                                                             InterfaceKeyPath(), NameServerValue);
    // Answers cached from the former servers would otherwise go on being used after the switch.
    if (deleted) FlushResolverCache();
    return deleted;
}

DnsChange ChangeStaticDns(const std::string& primary, const std::string& secondary) {
    // Bad input is turned away before any reading or waiting, and yields a DnsChange with
    // everything false and no reason. WriteStaticDns applies the same test itself, for its direct
    // callers.
    if (!AdapterKnown || !WritableServers(primary, secondary)) return {};
    const DnsState before = ReadDnsState();
    return ReadBack(WriteStaticDns(primary, secondary), before, ServerList(primary, secondary));
}

DnsChange ChangeServers(const std::vector<std::string>& servers) {
    if (!AdapterKnown || servers.empty()) return {};
    std::vector<platform::DnsServer> list;
    std::vector<std::string> wanted;
    for (const std::string& text : servers) {
        engine::ServerAddress parsed;
        // The whole list is parsed before anything is written, so one bad text leaves the adapter
        // untouched.
        if (!engine::ParseServerAddress(text, &parsed, nullptr) || parsed.protocol == engine::DnsProtocol::Https) return {};
        list.push_back({parsed.address, parsed.port, parsed.tlsName});
        wanted.push_back(platform::FormatIpAddress(parsed.address));
    }
    const DnsState before = ReadDnsState();
    const bool written = platform::GetDnsConfig().SetServers(ActiveAdapter().adapterName, list);
    if (written) FlushResolverCache();
    return ReadBack(written, before, wanted);
}

DnsChange ChangeToAutomatic() {
    if (!AdapterKnown) return {};
    const DnsState before = ReadDnsState();
    // The empty list tells ReadBack that automatic servers were asked for, so it awaits those of
    // the lease.
    return ReadBack(ClearStaticDns(), before, {});
}

platform::DnsPlace CurrentDnsPlace() {
    if (!AdapterKnown) return {};
    return platform::GetDnsConfig().PlaceOf(ActiveAdapter().adapterName);
}

std::optional<std::vector<std::string>> ServersInEffect() {
    // No value means that nothing can be told, whereas an empty list means no servers. ReadBack
    // and AwaitServersInEffect depend on the difference.
    if (!AdapterKnown) return std::nullopt;
    return platform::GetDnsConfig().ServersInEffect(ActiveAdapter().adapterName);
}

std::vector<std::string> LeaseServers() {
    if (!AdapterKnown) return {};
    // An unknown lease becomes an empty list, which makes ReadBack skip the waiting.
    return platform::GetDnsConfig().LeaseServers(ActiveAdapter().adapterName).value_or(std::vector<std::string>{});
}

// Blocks the calling thread while it polls. It ends early when all wanted servers appear or the
// system cannot tell; when time runs out it returns the last reading, so the caller must compare
// for itself.
std::optional<std::vector<std::string>> AwaitServersInEffect(const std::vector<std::string>& wanted) {
    auto servers = ServersInEffect();
    for (int i = 1; i < kEffectPolls && servers && !AllIn(wanted, *servers); ++i) {
        std::this_thread::sleep_for(kEffectPollInterval);
        servers = ServersInEffect();
    }
    return servers;
}

std::string LastChangeError() { return platform::GetDnsConfig().LastChangeError(); }

void FlushResolverCache() {
    platform::GetShell().StartHidden(
        std::vector<std::string>(std::begin(FlushCommand), std::end(FlushCommand)));
}

bool IsDottedQuad(const std::string& text) {
    if (platform::ParseDottedQuad(text) == platform::kAddressNone) return false;
    const std::vector<std::string> pieces = platform::SplitText(text, ".");
    if (pieces.size() != 4) return false;
    for (const auto& piece : pieces) {
        // "010" reads as octal 8 to the dotted-quad parser but as ten to a person: no
        // leading zeros, so that the address probed, shown and written is the one typed.
        if (!IsDigits(piece) || (piece.size() > 1 && piece[0] == '0')) return false;
    }
    return true;
}

bool HasUsableAddress() {
    const std::string text = ActiveAdapter().ipAddress;
    if (text.empty()) return false;
    const platform::Ipv4Address address = platform::ParseDottedQuad(text);
    return address != 0 && address != platform::ParseDottedQuad("127.0.0.1");
}

bool GatewayAnswers() {
    // One copy serves all three addresses, so they belong to the same adapter even if a discovery
    // replaces the record meanwhile.
    const platform::AdapterInfo adapter = ActiveAdapter();
    const platform::Ipv4Address address = platform::ParseDottedQuad(adapter.ipAddress);
    const platform::Ipv4Address gateway = platform::ParseDottedQuad(adapter.gateway);
    const platform::Ipv4Address mask = platform::ParseDottedQuad(adapter.ipMask);
    if (gateway == address || (gateway & mask) != (address & mask)) return false;
    return platform::GetIpHelper().SendArp(gateway, address);
}

}  // namespace netconfig
