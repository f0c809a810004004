#include "platform/linux/network_manager_client.h"

#include <sstream>

#include "platform/net/inet.h"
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
constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kSettings = "org.freedesktop.NetworkManager.Settings";

std::string ObjectPathProperty(GDBusConnection* c, const std::string& path, const char* iface,
                               const char* name) {
    VariantPtr v = GetProperty(c, kService, path, iface, name);
    if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_OBJECT_PATH)) return "";
    const std::string value = g_variant_get_string(v.get(), nullptr);
    return value == "/" ? "" : value;
}

std::vector<std::string> ServersOfIpv4Section(GVariant* section) {
    std::vector<std::string> servers;
    // Newer daemons describe the servers as texts in dns-data; prefer it when present.
    if (GVariant* data = g_variant_lookup_value(section, "dns-data", G_VARIANT_TYPE("as"))) {
        gsize n = 0;
        const gchar** texts = g_variant_get_strv(data, &n);
        for (gsize i = 0; i < n; ++i)
            if (IsPlainIpv4(texts[i])) servers.emplace_back(texts[i]);
        g_free(texts);
        g_variant_unref(data);
        if (n > 0) return servers;
    }
    if (GVariant* dns = g_variant_lookup_value(section, "dns", G_VARIANT_TYPE("au"))) {
        gsize n = 0;
        const auto* numbers = static_cast<const uint32_t*>(
            g_variant_get_fixed_array(dns, &n, sizeof(uint32_t)));
        for (gsize i = 0; i < n; ++i) servers.push_back(FormatDottedQuad(numbers[i]));  // network byte order
        g_variant_unref(dns);
    }
    return servers;
}

// The settings dictionary with the ipv4 DNS keys replaced: the given servers and
// ignore-auto-dns. A profile without an ipv4 section gets one; the daemon completes it.
GVariant* WithDnsServers(GVariant* settings, const std::vector<std::string>& servers,
                         bool ignoreAutoDns) {
    GVariantBuilder outer;
    g_variant_builder_init(&outer, G_VARIANT_TYPE("a{sa{sv}}"));
    bool hadDnsData = false;
    GVariantIter iter;
    const gchar* sectionName = nullptr;
    GVariant* section = nullptr;

    GVariantBuilder ipv4;
    g_variant_builder_init(&ipv4, G_VARIANT_TYPE("a{sv}"));
    g_variant_iter_init(&iter, settings);
    while (g_variant_iter_next(&iter, "{&s@a{sv}}", &sectionName, &section)) {
        if (std::string(sectionName) != "ipv4") {
            g_variant_builder_add(&outer, "{s@a{sv}}", sectionName, section);
            g_variant_unref(section);
            continue;
        }
        GVariantIter keys;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_iter_init(&keys, section);
        while (g_variant_iter_next(&keys, "{&sv}", &key, &value)) {
            const std::string k = key;
            if (k == "dns-data") hadDnsData = true;
            if (k != "dns" && k != "dns-data" && k != "ignore-auto-dns")
                g_variant_builder_add(&ipv4, "{sv}", key, value);
            g_variant_unref(value);
        }
        g_variant_unref(section);
    }

    GVariantBuilder numbers;
    g_variant_builder_init(&numbers, G_VARIANT_TYPE("au"));
    GVariantBuilder texts;
    g_variant_builder_init(&texts, G_VARIANT_TYPE("as"));
    for (const auto& s : servers) {
        g_variant_builder_add(&numbers, "u", ParseDottedQuad(s));
        g_variant_builder_add(&texts, "s", s.c_str());
    }
    g_variant_builder_add(&ipv4, "{sv}", "dns", g_variant_builder_end(&numbers));
    // Write dns-data only to a daemon that spoke it, older ones refuse unknown keys.
    if (hadDnsData) g_variant_builder_add(&ipv4, "{sv}", "dns-data", g_variant_builder_end(&texts));
    else g_variant_builder_clear(&texts);
    g_variant_builder_add(&ipv4, "{sv}", "ignore-auto-dns", g_variant_new_boolean(ignoreAutoDns));
    g_variant_builder_add(&outer, "{s@a{sv}}", "ipv4", g_variant_builder_end(&ipv4));
    return g_variant_builder_end(&outer);
}

bool IgnoresAutoDns(GVariant* ipv4) {
    VariantPtr value(g_variant_lookup_value(ipv4, "ignore-auto-dns", G_VARIANT_TYPE_BOOLEAN));
    return value && g_variant_get_boolean(value.get());
}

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
    return connection_ && NameHasOwner(connection_.get(), kService);
}

std::optional<NetworkManagerClient::LinkObjects> NetworkManagerClient::FindLink(
    const std::string& name) const {
    // The kernel allows any bytes in a name, a D-Bus text must be UTF-8.
    if (!connection_ || !g_utf8_validate(name.c_str(), -1, nullptr)) return std::nullopt;
    CallResult r = CallMethod(connection_.get(), kService, kPath, kManager, "GetDeviceByIpIface",
                              g_variant_new("(s)", name.c_str()), "(o)", false);
    if (!r) return std::nullopt;
    const gchar* device = nullptr;
    g_variant_get(r.reply.get(), "(&o)", &device);
    LinkObjects objects;
    objects.device = device;
    VariantPtr managed = GetProperty(connection_.get(), kService, objects.device, kDevice, "Managed");
    if (!managed || !g_variant_is_of_type(managed.get(), G_VARIANT_TYPE_BOOLEAN) ||
        !g_variant_get_boolean(managed.get()))
        return std::nullopt;
    const std::string active =
        ObjectPathProperty(connection_.get(), objects.device, kDevice, "ActiveConnection");
    if (active.empty()) return std::nullopt;
    objects.settings = ObjectPathProperty(connection_.get(), active, kActive, "Connection");
    if (objects.settings.empty()) return std::nullopt;
    return objects;
}

bool NetworkManagerClient::ManagesLink(const std::string& name) const {
    return FindLink(name).has_value();
}

std::optional<NetworkManagerClient::ProfileDns> NetworkManagerClient::ActiveProfileDns(
    const std::string& name) const {
    const auto link = FindLink(name);
    if (!link) return std::nullopt;
    CallResult r = CallMethod(connection_.get(), kService, link->settings, kSettingsConnection,
                              "GetSettings", nullptr, "(a{sa{sv}})", false);
    if (!r) return std::nullopt;
    VariantPtr settings(g_variant_get_child_value(r.reply.get(), 0));
    ProfileDns dns;
    dns.uuid = TextSetting(settings.get(), "connection", "uuid");
    if (VariantPtr ipv4{g_variant_lookup_value(settings.get(), "ipv4", G_VARIANT_TYPE("a{sv}"))}) {
        dns.servers = ServersOfIpv4Section(ipv4.get());
        dns.ignoreAutoDns = IgnoresAutoDns(ipv4.get());
    }
    return dns;
}

std::optional<std::vector<std::string>> NetworkManagerClient::StaticServers(
    const std::string& name) const {
    const auto dns = ActiveProfileDns(name);
    if (!dns) return std::nullopt;
    return dns->servers;
}

std::optional<std::vector<std::string>> NetworkManagerClient::DhcpServers(
    const std::string& name) const {
    const auto link = FindLink(name);
    if (!link) return std::nullopt;
    const std::string config = ObjectPathProperty(connection_.get(), link->device, kDevice, "Dhcp4Config");
    if (config.empty()) return std::nullopt;
    VariantPtr options = GetProperty(connection_.get(), kService, config, kDhcp4, "Options");
    if (!options || !g_variant_is_of_type(options.get(), G_VARIANT_TYPE("a{sv}"))) return std::nullopt;
    VariantPtr value(g_variant_lookup_value(options.get(), "domain_name_servers", G_VARIANT_TYPE_STRING));
    if (!value) return std::nullopt;
    std::vector<std::string> servers;
    std::istringstream words(g_variant_get_string(value.get(), nullptr));
    std::string w;
    while (words >> w)
        if (IsPlainIpv4(w)) servers.push_back(w);
    return servers;
}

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

bool NetworkManagerClient::ChangeProfile(const std::string& settingsPath, const std::string& device,
                                         const std::vector<std::string>& servers, bool ignoreAutoDns) {
    CallResult current = CallMethod(connection_.get(), kService, settingsPath, kSettingsConnection,
                                    "GetSettings", nullptr, "(a{sa{sv}})", false);
    if (!current) {
        lastError_ = current.Reason();
        return false;
    }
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
        g_variant_get(got.reply.get(), "(@a{sa{sv}}t)", &connection, &version);
        applied.reset(connection);
    }
    // The daemon keeps the stored secrets when an update carries none.
    GVariant* changed = WithDnsServers(settings.get(), servers, ignoreAutoDns);
    CallResult updated = CallMethod(connection_.get(), kService, settingsPath, kSettingsConnection,
                                    "Update", g_variant_new_tuple(&changed, 1), nullptr, true,
                                    kChangeTimeoutMs);
    if (!updated) {
        lastError_ = updated.Reason();
        return false;
    }
    if (device.empty()) return true;
    CallResult reapplied = CallMethod(
        connection_.get(), kService, device, kDevice, "Reapply",
        g_variant_new("(@a{sa{sv}}tu)", WithDnsServers(applied.get(), servers, ignoreAutoDns), version, 0u),
        nullptr, true, kChangeTimeoutMs);
    if (!reapplied) {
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
    if (servers.empty()) return false;
    for (const auto& s : servers)
        if (!IsPlainIpv4(s)) return false;
    const auto link = FindLink(name);
    if (!link) {
        lastError_ = "NetworkManager does not manage " + name;
        return false;
    }
    return ChangeProfile(link->settings, link->device, servers, true);
}

bool NetworkManagerClient::RevertToAutomatic(const std::string& name) {
    const auto link = FindLink(name);
    if (!link) {
        lastError_ = "NetworkManager does not manage " + name;
        return false;
    }
    return ChangeProfile(link->settings, link->device, {}, false);
}

NetworkManagerClient::ProfileChange NetworkManagerClient::SetProfileDns(const ProfileDns& dns) {
    for (const auto& s : dns.servers)
        if (!IsPlainIpv4(s)) return ProfileChange::Failed;
    if (!connection_ || !g_utf8_validate(dns.uuid.c_str(), -1, nullptr)) return ProfileChange::Failed;
    CallResult found = CallMethod(connection_.get(), kService, kSettingsPath, kSettings, "GetConnectionByUuid",
                                  g_variant_new("(s)", dns.uuid.c_str()), "(o)", false);
    if (!found) {
        lastError_ = found.Reason();
        return found.error == "org.freedesktop.NetworkManager.Settings.InvalidConnection" ? ProfileChange::Gone
                                                                                          : ProfileChange::Failed;
    }
    const gchar* settings = nullptr;
    g_variant_get(found.reply.get(), "(&o)", &settings);
    const std::string path = settings;
    return ChangeProfile(path, DeviceOfProfile(path), dns.servers, dns.ignoreAutoDns) ? ProfileChange::Done
                                                                                      : ProfileChange::Failed;
}

std::optional<std::vector<std::string>> NetworkManagerClient::ServersInEffect(const std::string& name) const {
    const auto link = FindLink(name);
    if (!link) return std::nullopt;
    const std::string config = ObjectPathProperty(connection_.get(), link->device, kDevice, "Ip4Config");
    if (config.empty()) return std::nullopt;
    std::vector<std::string> servers;
    // Newer daemons describe the servers as dictionaries with an address text.
    if (VariantPtr data = GetProperty(connection_.get(), kService, config, kIp4, "NameserverData");
        data && g_variant_is_of_type(data.get(), G_VARIANT_TYPE("aa{sv}"))) {
        GVariantIter iter;
        g_variant_iter_init(&iter, data.get());
        GVariant* entry = nullptr;
        while (g_variant_iter_next(&iter, "@a{sv}", &entry)) {
            VariantPtr address(g_variant_lookup_value(entry, "address", G_VARIANT_TYPE_STRING));
            if (address && IsPlainIpv4(g_variant_get_string(address.get(), nullptr)))
                servers.emplace_back(g_variant_get_string(address.get(), nullptr));
            g_variant_unref(entry);
        }
        return servers;
    }
    VariantPtr numbers = GetProperty(connection_.get(), kService, config, kIp4, "Nameservers");
    if (!numbers || !g_variant_is_of_type(numbers.get(), G_VARIANT_TYPE("au"))) return std::nullopt;
    gsize n = 0;
    const auto* values =
        static_cast<const uint32_t*>(g_variant_get_fixed_array(numbers.get(), &n, sizeof(uint32_t)));
    for (gsize i = 0; i < n; ++i) servers.push_back(FormatDottedQuad(values[i]));  // network byte order
    return servers;
}

}  // namespace platform::lnx
