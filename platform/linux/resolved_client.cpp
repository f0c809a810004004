/*
 * Reads and changes the DNS settings that systemd-resolved holds for one network link, over a
 * shared D-Bus connection. Reads first turn the interface index into the link's object path and
 * then fetch properties of that object; changes go to the manager object and carry the index
 * itself. Property values are checked for their type before they are unpacked, and reads answer
 * nullopt, -1 or an empty path when there is nothing usable. A change that takes several calls
 * undoes the earlier ones when a later one fails. The reason of a failed call is kept in
 * lastError_, which undo steps may overwrite, so it is copied before they run.
 */
#include "platform/linux/resolved_client.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>

#include "platform/linux/resolv_conf.h"

namespace platform::lnx {
namespace {

constexpr const char* kService = "org.freedesktop.resolve1";
// The manager object answers for global settings and takes the changes; the Link interface is only
// used on the paths that GetLink returns.
constexpr const char* kPath = "/org/freedesktop/resolve1";
constexpr const char* kManager = "org.freedesktop.resolve1.Manager";
constexpr const char* kLink = "org.freedesktop.resolve1.Link";

}  // namespace

ResolvedClient::ResolvedClient(GDBusConnection* connection)
    : connection_(ShareConnection(connection)) {}

bool ResolvedClient::IsRunning() const {
    return connection_ && NameHasOwner(connection_.get(), kService);
}

// Callers take an empty path to mean an unknown link. It also covers a missing connection, which
// is why they use connection_ afterwards without a check of their own.
std::string ResolvedClient::LinkPath(int index) const {
    if (!connection_ || index <= 0) return "";
    CallResult r = CallMethod(connection_.get(), kService, kPath, kManager, "GetLink",
                              g_variant_new("(i)", index), "(o)", false);
    if (!r) return "";
    const gchar* path = nullptr;
    // "&o" borrows the text from the reply instead of copying it, so the returned string has to be
    // built while r is still alive.
    g_variant_get(r.reply.get(), "(&o)", &path);
    return path;
}

std::optional<std::vector<std::string>> ResolvedClient::LinkServers(int index) const {
    const std::string path = LinkPath(index);
    if (path.empty()) return std::nullopt;
    VariantPtr dns = GetProperty(connection_.get(), kService, path, kLink, "DNS");
    // Unpacking a variant with a format that does not match its type is a programming error in
    // GLib, so the type is checked first.
    if (!dns || !g_variant_is_of_type(dns.get(), G_VARIANT_TYPE("a(iay)"))) return std::nullopt;
    std::vector<std::string> servers;
    GVariantIter iter;
    g_variant_iter_init(&iter, dns.get());
    gint32 family = 0;
    GVariant* bytes = nullptr;
    // "@ay" hands out a new reference in each round, so each pass must reach the unref below, also
    // for entries that are skipped.
    while (g_variant_iter_next(&iter, "(i@ay)", &family, &bytes)) {
        gsize n = 0;
        const void* data = g_variant_get_fixed_array(bytes, &n, 1);
        if (family == AF_INET && n == 4) {
            char text[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, data, text, sizeof text)) servers.emplace_back(text);
        }
        g_variant_unref(bytes);
    }
    return servers;
}

namespace {

constexpr uint16_t kTlsPort = 853;
constexpr uint16_t kDnsPort = 53;

// One entry of the link's DNSEx list as a server text.
std::string ServerText(int family, const void* bytes, uint16_t port, const std::string& name, bool tls) {
    char text[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(family, bytes, text, sizeof text)) return {};
    const bool v6 = family == AF_INET6;
    // The brackets keep a port apart from the colons of an IPv6 address.
    const std::string host = v6 ? "[" + std::string(text) + "]" : text;
    if (tls && !name.empty()) {
        return "tls://" + host + (port != 0 && port != kTlsPort ? ":" + std::to_string(port) : "") + "#" + name;
    }
    // 2001:db8::1 with port 5353 becomes "[2001:db8::1]:5353"; with port 0 or 53 it stays bare,
    // without brackets.
    if (port != 0 && port != kDnsPort) return host + ":" + std::to_string(port);
    return text;
}

}  // namespace

std::optional<std::vector<std::string>> ResolvedClient::LinkServerTexts(int index, bool addressesOnly) const {
    const std::string path = LinkPath(index);
    if (path.empty()) return std::nullopt;
    // The link's own mode, else the global one ("" stands for "not set here").
    std::string mode;
    if (VariantPtr link = GetProperty(connection_.get(), kService, path, kLink, "DNSOverTLS");
        link && g_variant_is_of_type(link.get(), G_VARIANT_TYPE_STRING)) {
        mode = g_variant_get_string(link.get(), nullptr);
    }
    if (mode.empty()) {
        if (VariantPtr global = GetProperty(connection_.get(), kService, kPath, kManager, "DNSOverTLS");
            global && g_variant_is_of_type(global.get(), G_VARIANT_TYPE_STRING)) {
            mode = g_variant_get_string(global.get(), nullptr);
        }
    }
    // Opportunistic mode falls back to plain DNS: the servers are not DNS over TLS ones.
    const bool tls = mode == "yes";
    VariantPtr dns = GetProperty(connection_.get(), kService, path, kLink, "DNSEx");
    // Without a usable DNSEx property the plain DNS list has to do, which gives IPv4 addresses
    // with no port or name.
    if (!dns || !g_variant_is_of_type(dns.get(), G_VARIANT_TYPE("a(iayqs)"))) return LinkServers(index);
    std::vector<std::string> servers;
    GVariantIter iter;
    g_variant_iter_init(&iter, dns.get());
    gint32 family = 0;
    GVariant* bytes = nullptr;
    guint16 port = 0;
    const gchar* name = nullptr;
    // The name is borrowed from the entry ("&s") and needs no release, unlike the address bytes.
    while (g_variant_iter_next(&iter, "(i@ayq&s)", &family, &bytes, &port, &name)) {
        gsize n = 0;
        const void* data = g_variant_get_fixed_array(bytes, &n, 1);
        // inet_ntop trusts the family for how many bytes to read, so the length must match it
        // exactly.
        if ((family == AF_INET && n == 4) || (family == AF_INET6 && n == 16)) {
            // Port 0, no name and tls off lead ServerText to its last return, the bare address.
            if (std::string text = addressesOnly ? ServerText(family, data, 0, "", false)
                                                 : ServerText(family, data, port, name ? name : "", tls);
                !text.empty()) {
                servers.push_back(std::move(text));
            }
        }
        g_variant_unref(bytes);
    }
    return servers;
}

std::optional<std::vector<std::string>> ResolvedClient::LinkDomains(int index) const {
    const std::string path = LinkPath(index);
    if (path.empty()) return std::nullopt;
    VariantPtr domains = GetProperty(connection_.get(), kService, path, kLink, "Domains");
    if (!domains || !g_variant_is_of_type(domains.get(), G_VARIANT_TYPE("a(sb)"))) return std::nullopt;
    std::vector<std::string> list;
    GVariantIter iter;
    g_variant_iter_init(&iter, domains.get());
    const gchar* domain = nullptr;
    gboolean routeOnly = FALSE;
    // The pair (".", true) becomes "~." and ("corp.example", false) stays "corp.example";
    // SetDomains takes the same form back.
    while (g_variant_iter_next(&iter, "(&sb)", &domain, &routeOnly))
        list.push_back((routeOnly ? "~" : "") + std::string(domain));
    return list;
}

std::optional<std::vector<std::string>> ResolvedClient::StaticServers(int index) const {
    const auto domains = LinkDomains(index);
    if (!domains) return std::nullopt;
    // An empty list says that the link is readable but its servers were not set as static ones;
    // nullopt is kept for a link that cannot be read.
    if (std::find(domains->begin(), domains->end(), "~.") == domains->end()) return std::vector<std::string>{};
    return LinkServers(index);
}

// Callers check the connection and the index. An empty list is sent as an empty array, which
// putting a link back needs when it had no servers before.
bool ResolvedClient::SetLinkDns(int index, const std::vector<std::string>& servers) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iay)"));
    for (const auto& s : servers) {
        in_addr a{};
        if (!IsPlainIpv4(s) || inet_pton(AF_INET, s.c_str(), &a) != 1) {
            // A builder that is given up must be cleared, or the entries added so far leak.
            g_variant_builder_clear(&list);
            return false;
        }
        // s_addr is already in network order, so its bytes go out unchanged.
        g_variant_builder_add(&list, "(i@ay)", AF_INET,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, &a.s_addr, 4, 1));
    }
    // g_variant_new ends the builder and takes over its content, so list needs no clearing after
    // this.
    CallResult dns = CallMethod(connection_.get(), kService, kPath, kManager, "SetLinkDNS",
                                g_variant_new("(ia(iay))", index, &list), nullptr, true,
                                kChangeTimeoutMs);
    if (!dns) lastError_ = dns.Reason();
    return static_cast<bool>(dns);
}

bool ResolvedClient::SetStaticServers(int index, const std::vector<std::string>& servers) {
    // StaticServers gives an empty list for a link that is not static, so an empty static setting
    // could not be told from none.
    if (servers.empty()) return false;
    return SetLinkServersAndDomains(index, servers, {"~."});
}

bool ResolvedClient::SetLinkServersAndDomains(int index, const std::vector<std::string>& servers,
                                              const std::vector<std::string>& domains) {
    if (!connection_ || index <= 0) return false;
    // All addresses are checked before the first call, so a bad one leaves the link untouched.
    for (const auto& s : servers)
        if (!IsPlainIpv4(s)) return false;
    // Servers and domains are two calls; if the second fails, the link goes back to what
    // it had, so that it never holds servers a later run would not know as set.
    // Its servers are put back as they were, whoever set them: a revert would also drop
    // the servers and domains another program (a DHCP client's hook, say) gave the link.
    const auto before = LinkServers(index);
    if (!SetLinkDns(index, servers)) return false;
    if (!SetDomains(index, domains)) {
        // Putting the servers back may overwrite lastError_, and the caller should first learn why
        // the domains were refused.
        const std::string error = lastError_;
        // The domains did not change: only the servers go back.
        const bool back = before ? SetLinkDns(index, *before) : RevertToAutomatic(index);
        lastError_ = back ? error : error + "; putting the link back failed too: " + lastError_;
        return false;
    }
    return true;
}

bool ResolvedClient::SetDomains(int index, const std::vector<std::string>& domains) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sb)"));
    for (const auto& d : domains) {
        // "~corp.example" is sent as ("corp.example", true): the "~" is only our notation and must
        // not reach resolved as part of the name.
        const bool routeOnly = d.starts_with('~');
        g_variant_builder_add(&list, "(sb)", routeOnly ? d.c_str() + 1 : d.c_str(), routeOnly);
    }
    CallResult routing = CallMethod(connection_.get(), kService, kPath, kManager, "SetLinkDomains",
                                    g_variant_new("(ia(sb))", index, &list), nullptr, true,
                                    kChangeTimeoutMs);
    if (!routing) lastError_ = routing.Reason();
    return static_cast<bool>(routing);
}

bool ResolvedClient::SetStaticLinkServers(int index, const std::vector<DnsServer>& servers,
                                          bool dnsOverTls) {
    if (!connection_ || index <= 0 || servers.empty()) return false;
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iayqs)"));
    for (const DnsServer& s : servers) {
        // Only a name a certificate can carry goes to resolved (and on into its files).
        for (const unsigned char c : s.name) {
            if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') {
                g_variant_builder_clear(&list);
                return false;
            }
        }
        g_variant_builder_add(&list, "(i@ayqs)", s.address.v6 ? AF_INET6 : AF_INET,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, s.address.bytes.data(),
                                                        s.address.v6 ? 16 : 4, 1),
                              s.port, s.name.c_str());
    }
    // For a refused call: its reason is taken first, then the link is reverted. Both texts are
    // joined only when the revert fails as well.
    const auto failed = [&](const CallResult& call) {
        const std::string error = call.Reason();
        lastError_ = RevertToAutomatic(index) ? error : error + "; putting the link back failed too: " + lastError_;
        return false;
    };
    CallResult dns = CallMethod(connection_.get(), kService, kPath, kManager, "SetLinkDNSEx",
                                g_variant_new("(ia(iayqs))", index, &list), nullptr, true, kChangeTimeoutMs);
    if (!dns) return failed(dns);
    // "" hands the link back to the global setting.
    CallResult mode = CallMethod(connection_.get(), kService, kPath, kManager, "SetLinkDNSOverTLS",
                                 g_variant_new("(is)", index, dnsOverTls ? "yes" : ""), nullptr, true,
                                 kChangeTimeoutMs);
    if (!mode) return failed(mode);
    // The routing domain comes last because StaticServers recognises a static link by it; servers
    // and mode should be in place by then. SetDomains has already stored its reason in lastError_,
    // so that is copied here instead of using the lambda.
    if (!SetDomains(index, {"~."})) {
        const std::string error = lastError_;
        lastError_ = RevertToAutomatic(index) ? error : error + "; putting the link back failed too: " + lastError_;
        return false;
    }
    return true;
}

namespace {
// The position is the mode number that LinkDnsOverTls returns and SetLinkDnsOverTls takes, so the
// order must not change.
constexpr const char* kModes[] = {"no", "opportunistic", "yes"};
}  // namespace

int ResolvedClient::LinkDnsOverTls(int index) const {
    const std::string path = LinkPath(index);
    if (path.empty()) return -1;
    VariantPtr link = GetProperty(connection_.get(), kService, path, kLink, "DNSOverTLS");
    if (!link || !g_variant_is_of_type(link.get(), G_VARIANT_TYPE_STRING)) return -1;
    const std::string mode = g_variant_get_string(link.get(), nullptr);
    for (int i = 0; i < 3; ++i)
        if (mode == kModes[i]) return i;
    // An unknown link, an unreadable property and any text outside kModes end in -1 too.
    return -1;
}

bool ResolvedClient::SetLinkDnsOverTls(int index, int mode) {
    if (!connection_ || index <= 0) return false;
    // Numbers outside the table send "", so a -1 from LinkDnsOverTls can be passed back as it is.
    const char* text = mode >= 0 && mode <= 2 ? kModes[mode] : "";
    CallResult r = CallMethod(connection_.get(), kService, kPath, kManager, "SetLinkDNSOverTLS",
                              g_variant_new("(is)", index, text), nullptr, true, kChangeTimeoutMs);
    if (!r) lastError_ = r.Reason();
    return static_cast<bool>(r);
}

bool ResolvedClient::RevertToAutomatic(int index) {
    if (!connection_ || index <= 0) return false;
    CallResult r = CallMethod(connection_.get(), kService, kPath, kManager, "RevertLink",
                              g_variant_new("(i)", index), nullptr, true, kChangeTimeoutMs);
    if (!r) lastError_ = r.Reason();
    return static_cast<bool>(r);
}

void ResolvedClient::FlushCachesAsync() {
    // Nobody hears of a failed flush: the method returns nothing and leaves lastError_ alone.
    if (!connection_) return;
    // Without a callback GDBus sends the call as needing no reply.
    g_dbus_connection_call(connection_.get(), kService, kPath, kManager, "FlushCaches", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, -1, nullptr,
                           nullptr, nullptr);
}

}  // namespace platform::lnx
