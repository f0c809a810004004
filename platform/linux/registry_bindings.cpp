/*
 * Answers registry reads and writes from the live network configuration, so callers written for
 * registry keys work on Linux links. A name server request first turns the key's wildcard match
 * into an adapter name, then into a link name and index, and only then asks the resolver, which
 * the binding shares with its other owners. Network class keys are built afresh from sysfs on each
 * enumeration. Text crosses between wide and narrow strings as ASCII only, and input that doesn't
 * fit is refused or skipped.
 */
#include "platform/linux/registry_bindings.h"

#include <cstdio>

#include "platform/linux/linux_dns_config.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/resolv_conf.h"
#include "platform/linux/sysfs_links.h"

namespace platform::lnx {
namespace {

// Interface names are ASCII; anything else names no interface.
bool ToAscii(const std::wstring& wide, std::string* narrow) {
    narrow->clear();
    for (wchar_t c : wide) {
        // The lower bound refuses an embedded zero as well as negative values, which a signed
        // wchar_t can hold. On failure the output keeps the characters converted so far, so
        // callers must check the result before using it.
        if (c <= 0 || c > 0x7E) return false;
        narrow->push_back(static_cast<char>(c));
    }
    return true;
}

bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c == 0 || c > 0x7E) return false;
    return true;
}

// Widens char by char without decoding, so the input must already be ASCII: where char is signed,
// a higher byte would turn into a negative wchar_t.
std::wstring FromAscii(const std::string& narrow) { return std::wstring(narrow.begin(), narrow.end()); }

std::string JoinServers(const std::vector<std::string>& servers) {
    std::string text;
    for (const auto& s : servers) text += (text.empty() ? "" : ",") + s;
    return text;
}

}  // namespace

NameServerBinding::NameServerBinding(std::string sysfsRoot, std::shared_ptr<SystemResolver> resolver)
    : sysfsRoot_(std::move(sysfsRoot)), resolver_(std::move(resolver)) {}

bool NameServerBinding::Link(const std::vector<std::wstring>& matches, std::string* name,
                             int* index) const {
    std::string adapter;
    if (matches.size() != 1 || !ToAscii(matches[0], &adapter)) return false;
    return AdapterLink(sysfsRoot_, adapter, name, index);
}

bool NameServerBinding::Get(const std::vector<std::wstring>& matches, RegistryValue* value) {
    std::string name;
    int index = 0;
    if (!Link(matches, &name, &index)) return false;
    // Automatic servers: the value is absent, as it is on a link without static ones.
    const auto servers = resolver_->StaticServers(name, index);
    if (servers.empty()) return false;
    *value = RegistryText(FromAscii(JoinServers(servers)));
    return true;
}

bool NameServerBinding::Set(const std::vector<std::wstring>& matches, const RegistryValue& value) {
    std::string name;
    int index = 0;
    if (!Link(matches, &name, &index) || value.type != REG_SZ) return false;
    std::string text;
    if (!ToAscii(RegistryBytesText(value.data), &text)) return false;
    // Empty text takes the same way back as Delete, but without first asking whether static
    // servers exist.
    if (text.empty()) return resolver_->RevertToAutomatic(name, index);
    // The comma form; every piece must be a plain address, so that no text other than
    // an address ever reaches the resolver's configuration.
    std::vector<std::string> servers;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        servers.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!IsPlainIpv4(servers.back())) return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return resolver_->SetStaticServers(name, index, servers);
}

bool NameServerBinding::Delete(const std::vector<std::wstring>& matches) {
    std::string name;
    int index = 0;
    if (!Link(matches, &name, &index)) return false;
    if (resolver_->StaticServers(name, index).empty()) return false;  // nothing to delete
    return resolver_->RevertToAutomatic(name, index);
}

NetworkClassProvider::NetworkClassProvider(std::string sysfsRoot) : sysfsRoot_(std::move(sysfsRoot)) {}

std::vector<SynthesisedKey> NetworkClassProvider::Subkeys() {
    std::vector<SynthesisedKey> keys;
    for (const SysfsLink& link : ReadSysfsLinks(sysfsRoot_)) {
        char name[16];
        // Four digits are a minimum width: index 2 gives "0002", 12345 gives "12345". Sixteen
        // bytes hold any 32-bit int with its terminator.
        std::snprintf(name, sizeof name, "%04d", link.index);
        SynthesisedKey key;
        key.name = FromAscii(name);
        const std::string adapter = AdapterNameOf(link.name);
        // Must come before FromAscii below; an adapter with any other name loses its whole key,
        // not just this value.
        if (!IsAscii(adapter)) continue;
        key.values.emplace_back(L"NetCfgInstanceId", RegistryText(FromAscii(adapter)));
        key.values.emplace_back(L"Characteristics",
                                RegistryDword(link.hasDevice ? kCharacteristicsPhysical : kCharacteristicsVirtual));
        keys.push_back(std::move(key));
    }
    return keys;
}

void BindLinuxRegistry(FileRegistry& registry, const std::string& sysfsRoot,
                       std::shared_ptr<SystemResolver> resolver) {
    registry.Bind(Hive::LocalMachine, kInterfacesKeyPattern, L"NameServer",
                  std::make_shared<NameServerBinding>(sysfsRoot, std::move(resolver)));
    registry.ProvideSubkeys(Hive::LocalMachine, kNetworkClassKeyPath,
                            std::make_shared<NetworkClassProvider>(sysfsRoot));
}

}  // namespace platform::lnx
