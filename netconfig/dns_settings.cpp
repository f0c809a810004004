#include "netconfig/dns_settings.h"

#include <vector>

#include "platform/text/text_helpers.h"
#include "netconfig/adapter_discovery.h"
#include "platform/net/inet.h"
#include "platform/net/ip_helper.h"
#include "platform/registry/registry.h"
#include "platform/process/shell.h"

namespace netconfig {
namespace {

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

}  // namespace

std::wstring AdapterGuidWide() { return platform::AnsiToWide(ActiveAdapter().adapterName); }

std::wstring InterfaceKeyPath() { return InterfacesKeyPath + AdapterGuidWide(); }

bool ReadStaticDns(std::string* primary, std::string* secondary) {
    if (!AdapterKnown) return false;
    std::wstring value;
    if (!platform::GetRegistry().GetText(platform::Hive::LocalMachine, InterfaceKeyPath(),
                                         NameServerValue, NameServerBytes, &value)) {
        return false;
    }
    const std::string text = platform::WideToAnsi(value);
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

bool ReadAutomaticDns(std::string* primary, std::string* secondary) {
    if (!AdapterKnown) return false;
    std::vector<std::string> servers;
    if (!platform::GetIpHelper().GetPerAdapterDnsServers(ActiveAdapter().index, &servers)) {
        return false;
    }
    *primary = servers.empty() ? std::string() : servers[0];
    if (servers.size() > 1) *secondary = servers[1];
    return true;
}

bool WriteStaticDns(const std::string& primary, const std::string& secondary) {
    if (!AdapterKnown || primary.empty()) return false;
    if (!WritableServers(primary, secondary)) return false;
    std::wstring value = platform::AnsiToWide(primary);
    if (!secondary.empty()) value += L"," + platform::AnsiToWide(secondary);
    const bool written = platform::GetRegistry().SetText(
        platform::Hive::LocalMachine, InterfaceKeyPath(), NameServerValue, value);
    FlushResolverCache();
    return written;
}

bool ClearStaticDns() {
    if (!AdapterKnown) return false;
    const bool deleted = platform::GetRegistry().DeleteValue(platform::Hive::LocalMachine,
                                                             InterfaceKeyPath(), NameServerValue);
    FlushResolverCache();
    return deleted;
}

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
    const platform::AdapterInfo adapter = ActiveAdapter();
    const platform::Ipv4Address address = platform::ParseDottedQuad(adapter.ipAddress);
    const platform::Ipv4Address gateway = platform::ParseDottedQuad(adapter.gateway);
    const platform::Ipv4Address mask = platform::ParseDottedQuad(adapter.ipMask);
    if (gateway == address || (gateway & mask) != (address & mask)) return false;
    return platform::GetIpHelper().SendArp(gateway, address);
}

}  // namespace netconfig
