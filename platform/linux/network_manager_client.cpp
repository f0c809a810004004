/*
 * Reads and changes the DNS settings of NetworkManager profiles over D-Bus. An interface name is
 * resolved by FindLink to its device and the saved profile behind the active connection. The
 * setters check their server texts first and then go through ChangeProfile, which writes the saved
 * profile and afterwards reapplies the same DNS keys to the running device. What a profile sets
 * and what the device uses now are read separately, from the settings and from the device's IP
 * configuration. A daemon call that fails in ChangeProfile leaves its reason in lastError_.
 */
#include "platform/linux/network_manager_client.h"

#include <cctype>
#include <sstream>

#include "platform/net/inet.h"
#include "platform/net/ip_address.h"
#include "platform/linux/resolv_conf.h"

namespace platform::lnx {
namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kPath = "/org/freedesktop/NetworkManager";
constexpr const char* kManager = "org.freedesktop.NetworkManager";
constexpr const char* kDevice = "org.freedesktop.NetworkManager.Device";
constexpr const char* kActive = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kSettingsConnection = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kDhcp4 = "org.freedesktop.NetworkManager.DHCP4Config";
constexpr const char* kIp4 = "org.freedesktop.NetworkManager.IP4Config";
constexpr const char* kIp6 = "org.freedesktop.NetworkManager.IP6Config";
constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kSettings = "org.freedesktop.NetworkManager.Settings";

// Gives "" for a missing property, for one of another type and for "/", the path NetworkManager
// uses for no object, so callers need to test for an empty text only.
std::string ObjectPathProperty(GDBusConnection* c, const std::string& path, const char* iface,
                               const char* name) {
    VariantPtr v = GetProperty(c, kService, path, iface, name);
    if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_OBJECT_PATH)) return "";
    const std::string value = g_variant_get_string(v.get(), nullptr);
    return value == "/" ? "" : value;
}

// The address of a dns-data text: "ADDRESS" or "ADDRESS#NAME".
std::string AddressPart(const std::string& text) { return text.substr(0, text.find('#')); }

// A plain IPv4 address, or one with the TLS name a certificate can carry.
bool IsServerText(const std::string& text) {
    const size_t hash = text.find('#');
    // Without a '#' hash is npos, and substr then takes the whole text.
    if (!IsPlainIpv4(text.substr(0, hash))) return false;
    if (hash == std::string::npos) return true;
    const std::string name = text.substr(hash + 1);
    // 253 characters is the longest a DNS name can be in text form. "ADDRESS#" with nothing behind
    // the mark is refused.
    if (name.empty() || name.size() > 253) return false;
    // The loop variable is unsigned because isalnum is undefined for negative values, which a
    // plain char can have.
    for (const unsigned char c : name)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// Reads the servers of an ipv4 section in the form the setters accept. A TLS name can survive only
// through dns-data; the numbers in dns have no place for one.
std::vector<std::string> ServersOfIpv4Section(GVariant* section) {
    std::vector<std::string> servers;
    // Newer daemons describe the servers as texts in dns-data; prefer it when present.
    if (GVariant* data = g_variant_lookup_value(section, "dns-data", G_VARIANT_TYPE("as"))) {
        gsize n = 0;
        const gchar** texts = g_variant_get_strv(data, &n);
        for (gsize i = 0; i < n; ++i)
            if (IsServerText(texts[i])) servers.emplace_back(texts[i]);
        // Only the array is freed: the strings belong to data, which is why they are copied before
        // it is released.
        g_free(texts);
        g_variant_unref(data);
        // An empty dns-data falls through to dns. One with entries decides alone, even when none
        // of them passed the check.
        if (n > 0) return servers;
    }
    if (GVariant* dns = g_variant_lookup_value(section, "dns", G_VARIANT_TYPE("au"))) {
        gsize n = 0;
        // The array points into dns and is valid only until the unref below.
        const auto* numbers = static_cast<const uint32_t*>(
            g_variant_get_fixed_array(dns, &n, sizeof(uint32_t)));
        for (gsize i = 0; i < n; ++i) servers.push_back(FormatDottedQuad(numbers[i]));  // network byte order
        g_variant_unref(dns);
    }
    return servers;
}

// An IPv6 server as the profile and the device name it: a canonical text.
std::optional<std::string> Ipv6Text(const std::string& text) {
    // Parsing and formatting again brings different spellings of one address to the same text, so
    // lists can be compared. IPv4 gives nullopt.
    const auto address = ParseIpAddress(text);
    if (!address || !address->v6) return std::nullopt;
    return FormatIpAddress(*address);
}

std::optional<std::string> Ipv6OfBytes(GVariant* bytes) {
    gsize n = 0;
    const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    // An IPv6 address has exactly 16 bytes; the check also keeps the copy below within the data.
    if (n != 16) return std::nullopt;
    IpAddress address;
    address.v6 = true;
    std::copy(data, data + 16, address.bytes.begin());
    return FormatIpAddress(address);
}

// The servers of an array of 16-byte addresses (aay), as ipv6.dns and IP6Config hold them.
std::vector<std::string> Ipv6Servers(GVariant* list) {
    std::vector<std::string> servers;
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    GVariant* bytes = nullptr;
    // The "@ay" form hands out a new reference in each round, so each one is released here.
    while (g_variant_iter_next(&iter, "@ay", &bytes)) {
        if (auto text = Ipv6OfBytes(bytes)) servers.push_back(*text);
        g_variant_unref(bytes);
    }
    return servers;
}

std::vector<std::string> ServersOfIpv6Section(GVariant* section) {
    std::vector<std::string> servers;
    // Same preference as for IPv4: dns-data decides when it has entries, dns is read otherwise.
    // VariantPtr releases the value on the early return too.
    if (VariantPtr data{g_variant_lookup_value(section, "dns-data", G_VARIANT_TYPE("as"))}) {
        gsize n = 0;
        const gchar** texts = g_variant_get_strv(data.get(), &n);
        for (gsize i = 0; i < n; ++i)
            if (auto text = Ipv6Text(texts[i])) servers.push_back(*text);
        g_free(texts);
        if (n > 0) return servers;
    }
    if (VariantPtr dns{g_variant_lookup_value(section, "dns", G_VARIANT_TYPE("aay"))})
        servers = Ipv6Servers(dns.get());
    return servers;
}

// The DNS keys one family's section gets: servers as "dns" (and as "dns-data" where the
// daemon spoke it or only it can hold a TLS name) and ignore-auto-dns.
using SectionDns = FamilyDns;

// The section's keys without its DNS ones, then the given DNS keys.
GVariant* SectionWithDns(GVariant* section, bool v6, const SectionDns& dns) {
    // section may be null, and the result then holds the DNS keys alone. The returned variant is
    // floating: the builder that takes it in becomes its owner, so callers do not release it.
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("a{sv}"));
    bool hadDnsData = false;
    if (section) {
        GVariantIter iter;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_iter_init(&iter, section);
        // The key is borrowed from the section, while the value is a reference of its own that
        // each round must release.
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            const std::string k = key;
            if (k == "dns-data") hadDnsData = true;
            // The three DNS keys are left out because fresh ones follow below; copying them would
            // put a key into the dictionary twice. All other keys, such as method or addresses,
            // pass through with their types.
            if (k != "dns" && k != "dns-data" && k != "ignore-auto-dns") g_variant_builder_add(&keys, "{sv}", key, value);
            g_variant_unref(value);
        }
    }
    GVariantBuilder texts;
    g_variant_builder_init(&texts, G_VARIANT_TYPE("as"));
    bool named = false;
    // The texts are always collected, although it is decided only further down whether they are
    // written. One server with a '#' is enough to set named.
    for (const auto& s : dns.servers) {
        g_variant_builder_add(&texts, "s", s.c_str());
        named = named || s.find('#') != std::string::npos;
    }
    if (v6) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("aay"));
        for (const auto& s : dns.servers) {
            const auto address = ParseIpAddress(s);
            // A text that is no IPv6 address is left out here; the public setters refuse such a
            // text before it comes this far.
            if (!address || !address->v6) continue;
            g_variant_builder_add_value(&list, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, address->bytes.data(), 16, 1));
        }
        // Written even for an empty list: an explicit empty array replaces the servers the profile
        // had.
        g_variant_builder_add(&keys, "{sv}", "dns", g_variant_builder_end(&list));
    } else {
        GVariantBuilder numbers;
        g_variant_builder_init(&numbers, G_VARIANT_TYPE("au"));
        // The name is cut off first, as the array holds bare addresses in the same number form
        // that ServersOfIpv4Section reads back. For "ADDRESS#NAME" only ADDRESS is converted.
        for (const auto& s : dns.servers) g_variant_builder_add(&numbers, "u", ParseDottedQuad(AddressPart(s)));
        // With names only dns-data can say it all; beside it, dns would win and drop them.
        if (named) g_variant_builder_clear(&numbers);
        else g_variant_builder_add(&keys, "{sv}", "dns", g_variant_builder_end(&numbers));
    }
    // Write dns-data only to a daemon that spoke it, older ones refuse unknown keys; only
    // it holds the TLS names.
    if (hadDnsData || named) g_variant_builder_add(&keys, "{sv}", "dns-data", g_variant_builder_end(&texts));
    else g_variant_builder_clear(&texts);
    // Written for false as well, so that a true from an earlier change does not survive.
    g_variant_builder_add(&keys, "{sv}", "ignore-auto-dns", g_variant_new_boolean(dns.ignoreAutoDns));
    return g_variant_builder_end(&keys);
}

// The settings dictionary with the ipv4 DNS keys replaced and, when given, the ipv6
// ones and connection.dns-over-tls. A profile without such a section gets one; the
// daemon completes it.
GVariant* WithDnsServers(GVariant* settings, const SectionDns& ipv4, const std::optional<SectionDns>& ipv6,
                         std::optional<int> dnsOverTls) {
    // Builds a new dictionary, because a GVariant cannot be changed in place. Used for both the
    // saved and the applied connection, so the two get the same DNS keys. The result is floating,
    // as in SectionWithDns.
    GVariantBuilder outer;
    g_variant_builder_init(&outer, G_VARIANT_TYPE("a{sa{sv}}"));
    GVariantIter iter;
    const gchar* sectionName = nullptr;
    GVariant* section = nullptr;
    bool wroteIpv6 = false;
    g_variant_iter_init(&iter, settings);
    while (g_variant_iter_next(&iter, "{&s@a{sv}}", &sectionName, &section)) {
        const std::string name = sectionName;
        // Only a given mode opens this section. Otherwise it reaches the last branch and is copied
        // whole.
        if (dnsOverTls && name == "connection") {
            // The section as it is, with dns-over-tls given its new value.
            GVariantBuilder connection;
            g_variant_builder_init(&connection, G_VARIANT_TYPE("a{sv}"));
            GVariantIter keys;
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            g_variant_iter_init(&keys, section);
            while (g_variant_iter_next(&keys, "{&sv}", &key, &value)) {
                // The old value is dropped here because the new one is added after the loop, also
                // when the profile had none.
                if (std::string(key) != "dns-over-tls") g_variant_builder_add(&connection, "{sv}", key, value);
                g_variant_unref(value);
            }
            g_variant_builder_add(&connection, "{sv}", "dns-over-tls", g_variant_new_int32(*dnsOverTls));
            g_variant_builder_add(&outer, "{s@a{sv}}", sectionName, g_variant_builder_end(&connection));
        } else if (name == "ipv6" && ipv6) {
            g_variant_builder_add(&outer, "{s@a{sv}}", sectionName, SectionWithDns(section, true, *ipv6));
            wroteIpv6 = true;
        } else if (name != "ipv4") {
            // Sections that do not change are passed on as one packed value, so nothing in them
            // has to be understood or retyped. ipv6 comes here too when no IPv6 change is asked
            // for.
            g_variant_builder_add(&outer, "{s@a{sv}}", sectionName, section);
        }
        g_variant_unref(section);
    }
    // The loop skipped ipv4. Adding it here serves a profile with the section and one without it
    // by the same path, since SectionWithDns accepts null.
    VariantPtr oldIpv4(g_variant_lookup_value(settings, "ipv4", G_VARIANT_TYPE("a{sv}")));
    g_variant_builder_add(&outer, "{s@a{sv}}", "ipv4", SectionWithDns(oldIpv4.get(), false, ipv4));
    // Without an IPv6 change a missing section stays missing; with one, it is added here unless
    // the loop already wrote it.
    if (ipv6 && !wroteIpv6) g_variant_builder_add(&outer, "{s@a{sv}}", "ipv6", SectionWithDns(nullptr, true, *ipv6));
    return g_variant_builder_end(&outer);
}

// The addresses of an IP config's NameserverData (dictionaries with an address text).
std::vector<std::string> AddressesOfNameserverData(GVariant* data, bool v6) {
    std::vector<std::string> servers;
    GVariantIter iter;
    g_variant_iter_init(&iter, data);
    GVariant* entry = nullptr;
    // Entries without an address text, or with one of the other family, are skipped rather than
    // failing the list.
    while (g_variant_iter_next(&iter, "@a{sv}", &entry)) {
        VariantPtr address(g_variant_lookup_value(entry, "address", G_VARIANT_TYPE_STRING));
        if (address) {
            const std::string text = g_variant_get_string(address.get(), nullptr);
            if (!v6 && IsPlainIpv4(text)) servers.push_back(text);
            if (v6)
                if (auto canonical = Ipv6Text(text)) servers.push_back(*canonical);
        }
        g_variant_unref(entry);
    }
    return servers;
}

bool IgnoresAutoDns(GVariant* ipv4) {
    // A missing key counts as false, so automatic servers are taken as in use.
    VariantPtr value(g_variant_lookup_value(ipv4, "ignore-auto-dns", G_VARIANT_TYPE_BOOLEAN));
    return value && g_variant_get_boolean(value.get());
}

// "" stands for a missing section, a missing key and a value that is no text alike.
std::string TextSetting(GVariant* settings, const char* section, const char* key) {
    VariantPtr part(g_variant_lookup_value(settings, section, G_VARIANT_TYPE("a{sv}")));
    if (!part) return "";
    VariantPtr value(g_variant_lookup_value(part.get(), key, G_VARIANT_TYPE_STRING));
    return value ? g_variant_get_string(value.get(), nullptr) : "";
}

}  // namespace

NetworkManagerClient::NetworkManagerClient(GDBusConnection* connection)
    : connection_(ShareConnection(connection)) {}

bool NetworkManagerClient::IsRunning() const {
    // connection_ is tested first because the client can be built without a usable bus connection.
    return connection_ && NameHasOwner(connection_.get(), kService);
}

// Walks from interface name to device, from there to its active connection and on to the saved
// profile. nullopt covers every way this can end early: no bus, no such device, a device the
// daemon leaves alone, or one with no profile in use.
std::optional<NetworkManagerClient::LinkObjects> NetworkManagerClient::FindLink(
    const std::string& name) const {
    // The kernel allows any bytes in a name, a D-Bus text must be UTF-8.
    if (!connection_ || !g_utf8_validate(name.c_str(), -1, nullptr)) return std::nullopt;
    CallResult r = CallMethod(connection_.get(), kService, kPath, kManager, "GetDeviceByIpIface",
                              g_variant_new("(s)", name.c_str()), "(o)", false);
    if (!r) return std::nullopt;
    const gchar* device = nullptr;
    // "&o" borrows the path from the reply; the assignment to objects.device makes the copy that
    // outlives it.
    g_variant_get(r.reply.get(), "(&o)", &device);
    LinkObjects objects;
    objects.device = device;
    // An unmanaged device is known to the daemon as well, so finding it is not enough: a profile
    // change would not reach it.
    VariantPtr managed = GetProperty(connection_.get(), kService, objects.device, kDevice, "Managed");
    if (!managed || !g_variant_is_of_type(managed.get(), G_VARIANT_TYPE_BOOLEAN) ||
        !g_variant_get_boolean(managed.get()))
        return std::nullopt;
    const std::string active =
        ObjectPathProperty(connection_.get(), objects.device, kDevice, "ActiveConnection");
    if (active.empty()) return std::nullopt;
    // The active connection is only the running instance. Its Connection property names the stored
    // settings object, which is the one that can be updated.
    objects.settings = ObjectPathProperty(connection_.get(), active, kActive, "Connection");
    if (objects.settings.empty()) return std::nullopt;
    return objects;
}

bool NetworkManagerClient::ManagesLink(const std::string& name) const {
    return FindLink(name).has_value();
}

// Reads the saved profile, not the state of the device. The result has the form SetProfileDns
// takes, so a caller can keep it and write it back later.
std::optional<NetworkManagerClient::ProfileDns> NetworkManagerClient::ActiveProfileDns(
    const std::string& name) const {
    const auto link = FindLink(name);
    if (!link) return std::nullopt;
    CallResult r = CallMethod(connection_.get(), kService, link->settings, kSettingsConnection,
                              "GetSettings", nullptr, "(a{sa{sv}})", false);
    if (!r) return std::nullopt;
    // The reply is a tuple of one; child 0 is the settings dictionary, with a reference of its
    // own.
    VariantPtr settings(g_variant_get_child_value(r.reply.get(), 0));
    ProfileDns dns;
    dns.uuid = TextSetting(settings.get(), "connection", "uuid");
    if (VariantPtr ipv4{g_variant_lookup_value(settings.get(), "ipv4", G_VARIANT_TYPE("a{sv}"))}) {
        dns.servers = ServersOfIpv4Section(ipv4.get());
        dns.ignoreAutoDns = IgnoresAutoDns(ipv4.get());
    }
    if (VariantPtr ipv6{g_variant_lookup_value(settings.get(), "ipv6", G_VARIANT_TYPE("a{sv}"))}) {
        // Filled whenever the section exists, even without servers. An unset ipv6 therefore means
        // that the profile has no such section, which is different from an empty list.
        dns.ipv6 = FamilyDns{ServersOfIpv6Section(ipv6.get()), IgnoresAutoDns(ipv6.get())};
        dns.ipv6Method = TextSetting(settings.get(), "ipv6", "method");
    }
    if (VariantPtr connection{g_variant_lookup_value(settings.get(), "connection", G_VARIANT_TYPE("a{sv}"))}) {
        // dnsOverTls stays unset when the profile has no such key, which keeps "not set" apart
        // from an explicit value.
        if (VariantPtr mode{g_variant_lookup_value(connection.get(), "dns-over-tls", G_VARIANT_TYPE_INT32)})
            dns.dnsOverTls = g_variant_get_int32(mode.get());
    }
    return dns;
}

std::optional<std::vector<std::string>> NetworkManagerClient::StaticServers(
    const std::string& name) const {
    // nullopt means that no managed link was found or its profile could not be read; a profile
    // without servers of its own gives an empty list.
    const auto dns = ActiveProfileDns(name);
    if (!dns) return std::nullopt;
    // The adapter's setting names addresses; a DNS over TLS server's name stays behind.
    std::vector<std::string> servers;
    for (const auto& s : dns->servers) servers.push_back(AddressPart(s));
    return servers;
}

std::optional<std::vector<std::string>> NetworkManagerClient::DhcpServers(
    const std::string& name) const {
    const auto link = FindLink(name);
    if (!link) return std::nullopt;
    // These come from the DHCP lease and not from the profile, so they can be read while the link
    // uses static servers. A link without a DHCPv4 configuration gives nullopt.
    const std::string config = ObjectPathProperty(connection_.get(), link->device, kDevice, "Dhcp4Config");
    if (config.empty()) return std::nullopt;
    VariantPtr options = GetProperty(connection_.get(), kService, config, kDhcp4, "Options");
    if (!options || !g_variant_is_of_type(options.get(), G_VARIANT_TYPE("a{sv}"))) return std::nullopt;
    VariantPtr value(g_variant_lookup_value(options.get(), "domain_name_servers", G_VARIANT_TYPE_STRING));
    if (!value) return std::nullopt;
    std::vector<std::string> servers;
    // The option is one text with the addresses separated by spaces. Words that are no plain IPv4
    // address are dropped.
    std::istringstream words(g_variant_get_string(value.get(), nullptr));
    std::string w;
    while (words >> w)
        if (IsPlainIpv4(w)) servers.push_back(w);
    return servers;
}

// The way of FindLink in reverse: goes through the devices and returns the first whose active
// connection stands on this settings object. "" means that the profile is not in use. connection_
// must not be null here.
std::string NetworkManagerClient::DeviceOfProfile(const std::string& settings) const {
    VariantPtr devices = GetProperty(connection_.get(), kService, kPath, kManager, "Devices");
    if (!devices || !g_variant_is_of_type(devices.get(), G_VARIANT_TYPE("ao"))) return "";
    GVariantIter iter;
    g_variant_iter_init(&iter, devices.get());
    const gchar* device = nullptr;
    while (g_variant_iter_next(&iter, "&o", &device)) {
        const std::string active = ObjectPathProperty(connection_.get(), device, kDevice, "ActiveConnection");
        if (!active.empty() && ObjectPathProperty(connection_.get(), active, kActive, "Connection") == settings)
            return device;
    }
    return "";
}

// Changes the saved profile and, when device is not empty, the running connection. Both reads come
// before the first write, so that a failing read leaves everything as it was. An unset ipv6 or
// dnsOverTls leaves that part of the profile alone.
bool NetworkManagerClient::ChangeProfile(const std::string& settingsPath, const std::string& device,
                                         const FamilyDns& ipv4, const std::optional<FamilyDns>& ipv6,
                                         std::optional<int> dnsOverTls) {
    CallResult current = CallMethod(connection_.get(), kService, settingsPath, kSettingsConnection,
                                    "GetSettings", nullptr, "(a{sa{sv}})", false);
    if (!current) {
        lastError_ = current.Reason();
        return false;
    }
    // Kept for the whole call: it is the base of the update and also the state to go back to when
    // the reapply fails.
    VariantPtr settings(g_variant_get_child_value(current.reply.get(), 0));
    // What the device runs now, with the version the reapply must name: only the DNS
    // fields change there, the user's other edits of the saved profile stay pending.
    VariantPtr applied;
    guint64 version = 0;
    if (!device.empty()) {
        CallResult got = CallMethod(connection_.get(), kService, device, kDevice, "GetAppliedConnection",
                                    g_variant_new("(u)", 0u), "(a{sa{sv}}t)", false);
        if (!got) {
            lastError_ = got.Reason();
            return false;
        }
        GVariant* connection = nullptr;
        // "@" hands over a new reference, which applied takes over and releases at the end.
        g_variant_get(got.reply.get(), "(@a{sa{sv}}t)", &connection, &version);
        applied.reset(connection);
    }
    // The daemon keeps the stored secrets when an update carries none.
    GVariant* changed = WithDnsServers(settings.get(), ipv4, ipv6, dnsOverTls);
    // The tuple takes over the floating dictionary, so changed is not released separately.
    CallResult updated = CallMethod(connection_.get(), kService, settingsPath, kSettingsConnection,
                                    "Update", g_variant_new_tuple(&changed, 1), nullptr, true,
                                    kChangeTimeoutMs);
    // Nothing has been written at this point, so there is nothing to put back.
    if (!updated) {
        lastError_ = updated.Reason();
        return false;
    }
    // The profile runs on no device: saving it is enough, and it takes effect when it is next
    // activated.
    if (device.empty()) return true;
    // Starts from the applied connection, so edits that were saved but not activated do not slip
    // onto the link. Should that connection have changed since it was read, the version no longer
    // matches and the daemon refuses.
    CallResult reapplied = CallMethod(
        connection_.get(), kService, device, kDevice, "Reapply",
        g_variant_new("(@a{sa{sv}}tu)", WithDnsServers(applied.get(), ipv4, ipv6, dnsOverTls), version, 0u),
        nullptr, true, kChangeTimeoutMs);
    if (!reapplied) {
        // Taken before the restore, so the reason of the reapply stays first and a failed restore
        // only adds to it. The result is false even when the old profile is back, because the
        // requested servers are not in effect.
        lastError_ = reapplied.Reason();
        // Put the saved profile back, so that it does not differ from what the link uses.
        GVariant* original = g_variant_ref(settings.get());
        CallResult back = CallMethod(connection_.get(), kService, settingsPath, kSettingsConnection,
                                     "Update", g_variant_new_tuple(&original, 1), nullptr, true,
                                     kChangeTimeoutMs);
        if (!back) lastError_ += "; the saved profile could not be put back: " + back.Reason();
        return false;
    }
    return true;
}

bool NetworkManagerClient::SetStaticServers(const std::string& name,
                                            const std::vector<std::string>& servers) {
    // An empty list is refused, since going back to automatic servers is the task of
    // RevertToAutomatic. The texts are checked before any D-Bus call, and a TLS name is not
    // accepted here.
    if (servers.empty()) return false;
    for (const auto& s : servers)
        if (!IsPlainIpv4(s)) return false;
    const auto link = FindLink(name);
    if (!link) {
        lastError_ = "NetworkManager does not manage " + name;
        return false;
    }
    // true sets ignore-auto-dns; with false the link would go on using the automatic servers
    // beside these.
    return ChangeProfile(link->settings, link->device, {servers, true});
}

// The empty list replaces the profile's IPv4 servers and false lets the automatic ones in again.
// The IPv6 section is not touched.
bool NetworkManagerClient::RevertToAutomatic(const std::string& name) {
    const auto link = FindLink(name);
    if (!link) {
        lastError_ = "NetworkManager does not manage " + name;
        return false;
    }
    // Automatic servers come without a TLS name: DNS over TLS goes back to the default.
    return ChangeProfile(link->settings, link->device, {{}, false}, std::nullopt, -1);
}

bool NetworkManagerClient::SetTlsServers(const std::string& name, const std::vector<std::string>& servers) {
    // Every server must carry a name here, as "ADDRESS#NAME". SectionWithDns then writes dns-data
    // without dns, which could not hold the names.
    if (servers.empty()) return false;
    for (const auto& s : servers)
        if (!IsServerText(s) || s.find('#') == std::string::npos) return false;
    const auto link = FindLink(name);
    if (!link) {
        lastError_ = "NetworkManager does not manage " + name;
        return false;
    }
    return ChangeProfile(link->settings, link->device, {servers, true}, std::nullopt, 2);
}

bool NetworkManagerClient::SetServerPair(const std::string& name, const std::vector<std::string>& ipv4,
                                         const std::vector<std::string>& ipv6) {
    // One of the two lists may be empty, but not both.
    if (ipv4.empty() && ipv6.empty()) return false;
    for (const auto& s : ipv4)
        if (!IsPlainIpv4(s)) return false;
    for (const auto& s : ipv6)
        if (!Ipv6Text(s)) return false;
    // With IPv4 only, the profile's IPv6 section is left as it is instead of being given an empty
    // list.
    if (ipv6.empty()) return SetStaticServers(name, ipv4);
    const auto link = FindLink(name);
    // Read for the IPv6 method alone; the servers it holds are about to be replaced.
    const auto dns = ActiveProfileDns(name);
    if (!link || !dns) {
        lastError_ = "NetworkManager does not manage " + name;
        return false;
    }
    // There the daemon keeps IPv6 off the link: the server could never be used.
    if (dns->ipv6Method == "disabled" || dns->ipv6Method == "ignore") {
        lastError_ = "the NetworkManager profile has IPv6 " + dns->ipv6Method +
                     " (ipv6.method): it cannot use an IPv6 server";
        return false;
    }
    // Both families ignore automatic servers. An empty ipv4 list therefore leaves the link with
    // the IPv6 servers only.
    return ChangeProfile(link->settings, link->device, {ipv4, true}, FamilyDns{ipv6, true});
}

// Finds the profile by its uuid and not by an interface, so it also works while the profile is
// inactive or after the link has changed to another one. Empty server lists are allowed, because a
// profile read earlier may have had none.
NetworkManagerClient::ProfileChange NetworkManagerClient::SetProfileDns(const ProfileDns& dns) {
    for (const auto& s : dns.servers)
        if (!IsServerText(s)) return ProfileChange::Failed;
    if (dns.ipv6)
        for (const auto& s : dns.ipv6->servers)
            if (!Ipv6Text(s)) return ProfileChange::Failed;
    if (!connection_ || !g_utf8_validate(dns.uuid.c_str(), -1, nullptr)) return ProfileChange::Failed;
    CallResult found = CallMethod(connection_.get(), kService, kSettingsPath, kSettings, "GetConnectionByUuid",
                                  g_variant_new("(s)", dns.uuid.c_str()), "(o)", false);
    if (!found) {
        lastError_ = found.Reason();
        // Gone tells the caller that the profile no longer exists, so that trying again is
        // pointless; any other error may pass.
        return found.error == "org.freedesktop.NetworkManager.Settings.InvalidConnection" ? ProfileChange::Gone
                                                                                          : ProfileChange::Failed;
    }
    const gchar* settings = nullptr;
    g_variant_get(found.reply.get(), "(&o)", &settings);
    const std::string path = settings;
    // An inactive profile gives an empty device, and ChangeProfile then only saves.
    return ChangeProfile(path, DeviceOfProfile(path), {dns.servers, dns.ignoreAutoDns}, dns.ipv6, dns.dnsOverTls)
               ? ProfileChange::Done
               : ProfileChange::Failed;
}

// Reads the device's IP configuration, so automatic and static servers both appear, IPv4 first and
// IPv6 after them.
std::optional<std::vector<std::string>> NetworkManagerClient::ServersInEffect(const std::string& name) const {
    const auto link = FindLink(name);
    if (!link) return std::nullopt;
    auto servers = Ipv4ServersInEffect(link->device);
    // A device without IPv6 has no IP6Config; one without either tells nothing.
    const std::string config = ObjectPathProperty(connection_.get(), link->device, kDevice, "Ip6Config");
    if (config.empty()) return servers;
    // The IPv4 side had nothing to tell, but an IPv6 configuration exists: from here on the answer
    // is a list, even if it stays empty.
    if (!servers) servers.emplace();
    if (VariantPtr data = GetProperty(connection_.get(), kService, config, kIp6, "NameserverData");
        data && g_variant_is_of_type(data.get(), G_VARIANT_TYPE("aa{sv}"))) {
        for (auto& s : AddressesOfNameserverData(data.get(), true)) servers->push_back(std::move(s));
        return servers;
    }
    // Reached only when NameserverData is missing or of another type; this property holds the same
    // servers as 16-byte arrays.
    VariantPtr list = GetProperty(connection_.get(), kService, config, kIp6, "Nameservers");
    if (list && g_variant_is_of_type(list.get(), G_VARIANT_TYPE("aay")))
        for (auto& s : Ipv6Servers(list.get())) servers->push_back(std::move(s));
    return servers;
}

// nullopt means that the device has no IPv4 configuration or neither property is readable; a
// configuration without servers gives an empty list.
std::optional<std::vector<std::string>> NetworkManagerClient::Ipv4ServersInEffect(const std::string& device) const {
    const std::string config = ObjectPathProperty(connection_.get(), device, kDevice, "Ip4Config");
    if (config.empty()) return std::nullopt;
    std::vector<std::string> servers;
    // Newer daemons describe the servers as dictionaries with an address text.
    if (VariantPtr data = GetProperty(connection_.get(), kService, config, kIp4, "NameserverData");
        data && g_variant_is_of_type(data.get(), G_VARIANT_TYPE("aa{sv}"))) {
        // An empty NameserverData is an answer as well, so the number array is not consulted after
        // it.
        return AddressesOfNameserverData(data.get(), false);
    }
    VariantPtr numbers = GetProperty(connection_.get(), kService, config, kIp4, "Nameservers");
    if (!numbers || !g_variant_is_of_type(numbers.get(), G_VARIANT_TYPE("au"))) return std::nullopt;
    gsize n = 0;
    // Borrowed from numbers, which stays alive until the function returns.
    const auto* values =
        static_cast<const uint32_t*>(g_variant_get_fixed_array(numbers.get(), &n, sizeof(uint32_t)));
    for (gsize i = 0; i < n; ++i) servers.push_back(FormatDottedQuad(values[i]));  // network byte order
    return servers;
}

}  // namespace platform::lnx
