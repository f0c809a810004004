/*
 * Starts a private dbus-daemon and plays NetworkManager and systemd-resolved on it, so that
 * resolver code can be tested over real D-Bus without touching the system's services. The mock
 * fills its profile and link state from the options, then a thread of its own connects, registers
 * the objects, claims the names and runs a GLib main loop. Incoming calls pass through the vtable
 * to OnMethod and OnProperty, which change or read that state. Tests inspect the same state
 * through accessors, and one mutex guards it between the two threads. A bus must have started
 * before the mock is built on it, or no service thread runs.
 */
#include "mock_resolver_bus.h"

#include "platform/net/inet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

// Handed to posix_spawnp, so the daemon inherits the environment of the test.
extern char** environ;

namespace voktest {
namespace {

// Template for the daemon's configuration; the PrivateBus constructor fills in %SOCKET%. The
// policy lets a client own any name, which the mock needs in order to claim the two service names.
const char* const kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%SOCKET%</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// GDBus checks incoming calls against this description and rejects unknown methods or wrong
// argument types before MethodCall runs. The signatures must therefore agree with the format
// strings in OnMethod and OnProperty; a new method needs an entry here as well as a branch there.
const char* const kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.NetworkManager">
    <method name="GetDeviceByIpIface"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.NetworkManager.Device">
    <method name="Reapply"><arg type="a{sa{sv}}" direction="in"/><arg type="t" direction="in"/><arg type="u" direction="in"/></method>
    <method name="GetAppliedConnection"><arg type="u" direction="in"/><arg type="a{sa{sv}}" direction="out"/><arg type="t" direction="out"/></method>
    <property name="Managed" type="b" access="read"/>
    <property name="ActiveConnection" type="o" access="read"/>
    <property name="Dhcp4Config" type="o" access="read"/>
  </interface>
  <interface name="org.freedesktop.NetworkManager.Connection.Active">
    <property name="Connection" type="o" access="read"/>
  </interface>
  <interface name="org.freedesktop.NetworkManager.Settings.Connection">
    <method name="GetSettings"><arg type="a{sa{sv}}" direction="out"/></method>
    <method name="Update"><arg type="a{sa{sv}}" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.NetworkManager.DHCP4Config">
    <property name="Options" type="a{sv}" access="read"/>
  </interface>
  <interface name="org.freedesktop.resolve1.Manager">
    <method name="GetLink"><arg type="i" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SetLinkDNS"><arg type="i" direction="in"/><arg type="a(iay)" direction="in"/></method>
    <method name="SetLinkDomains"><arg type="i" direction="in"/><arg type="a(sb)" direction="in"/></method>
    <method name="SetLinkDNSEx"><arg type="i" direction="in"/><arg type="a(iayqs)" direction="in"/></method>
    <method name="SetLinkDNSOverTLS"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <method name="RevertLink"><arg type="i" direction="in"/></method>
    <method name="FlushCaches"/>
    <property name="DNSOverTLS" type="s" access="read"/>
  </interface>
  <interface name="org.freedesktop.resolve1.Link">
    <property name="DNS" type="a(iay)" access="read"/>
    <property name="DNSEx" type="a(iayqs)" access="read"/>
    <property name="DNSOverTLS" type="s" access="read"/>
    <property name="Domains" type="a(sb)" access="read"/>
  </interface>
</node>)xml";

// The object paths of a link are one of the prefixes below followed by its interface index. For
// index 3 the device is ".../Devices/3" and its profile ".../Settings/3", so a client can go from
// one object to the next.
constexpr const char* kNmRoot = "/org/freedesktop/NetworkManager";
constexpr const char* kDevices = "/org/freedesktop/NetworkManager/Devices/";
constexpr const char* kActive = "/org/freedesktop/NetworkManager/ActiveConnection/";
constexpr const char* kSettings = "/org/freedesktop/NetworkManager/Settings/";
constexpr const char* kDhcp = "/org/freedesktop/NetworkManager/DHCP4Config/";
constexpr const char* kResolvedRoot = "/org/freedesktop/resolve1";
constexpr const char* kResolvedLinks = "/org/freedesktop/resolve1/link/";

std::string Join(const char* prefix, int index) { return prefix + std::to_string(index); }

// Takes the address with its bytes in memory order: OnMethod copies the four wire bytes straight
// into the integer, and ProfileDns passes on the profile's entries without swapping.
std::string FromNumber(uint32_t n) { return platform::FormatDottedQuad(n); }

// GDBus hands back the pointer given at registration, which is the mock itself, so this only
// forwards the call to the object.
void MethodCall(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<MockResolverServices*>(self)->OnMethod(path, interface, method, params, invocation);
}

GVariant* GetPropertyCall(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                          const gchar* name, GError** error, gpointer self) {
    GVariant* v = static_cast<MockResolverServices*>(self)->OnProperty(path, interface, name);
    // GDBus expects an error whenever a getter returns null, so an unknown property has to fill it
    // in here.
    if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no %s", name);
    return v;
}

// There is no setter, matching the description, where every property is read-only.
const GDBusInterfaceVTable kVtable = {MethodCall, GetPropertyCall, nullptr, {}};

}  // namespace

// Gets the daemon running and publishes address_ only once its socket exists. Each earlier return
// leaves address_ empty, which Connect() and the mock's constructor both take as "no bus".
PrivateBus::PrivateBus() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/vok-bus-XXXXXX";
    if (!mkdtemp(name)) return;
    folder_ = name;
    std::string config = kBusConfig;
    const std::string socket = folder_ + "/socket";
    // 8 is the length of "%SOCKET%".
    config.replace(config.find("%SOCKET%"), 8, socket);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the daemon is started.
    std::ofstream(folder_ + "/bus.conf") << config;
    const std::string configArg = "--config-file=" + folder_ + "/bus.conf";
    // The array points into configArg, which therefore has to live until the spawn is done. With
    // --nofork the daemon stays the process recorded in pid_, the one the destructor signals and
    // waits for.
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArg.c_str()),
                    const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and output go to /dev/null; standard error stays shared with the test, so
    // messages from the daemon remain visible.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number directly instead of -1 with errno.
    if (rc != 0) {
        pid_ = -1;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // The daemon creates this file when it binds its socket, so its appearance ends the wait.
        if (std::filesystem::exists(socket)) {
            address_ = "unix:path=" + socket;
            return;
        }
        // The daemon has exited early and this call has reaped it. pid_ is cleared so that the
        // destructor does not signal a number the system may have given to another process.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PrivateBus::~PrivateBus() {
    // Also covers a daemon that ran past the deadline, as pid_ is still set then. The wait reaps
    // the child before its folder is deleted.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

// Opens a separate connection on each call, and the caller owns the returned reference. The
// message-bus flag makes GDBus introduce itself to the daemon and obtain a unique name. A failed
// connection gives null, with the reason discarded.
GDBusConnection* PrivateBus::Connect() const {
    if (address_.empty()) return nullptr;
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

MockResolverServices::MockResolverServices(const PrivateBus& bus, MockOptions options)
    : options_(std::move(options)), address_(bus.Address()) {
    // The state is filled on the calling thread before the service thread exists, so no lock is
    // taken here.
    for (const MockLink& link : options_.links) {
        GVariantBuilder ipv4;
        g_variant_builder_init(&ipv4, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&ipv4, "{sv}", "method", g_variant_new_string("auto"));
        // An empty array has no element to take a type from, so the type is given explicitly;
        // clients see "au" with no servers.
        g_variant_builder_add(&ipv4, "{sv}", "dns", g_variant_new_array(G_VARIANT_TYPE_UINT32, nullptr, 0));
        // Leaving the key out imitates a profile without "dns-data", for which ProfileDnsData
        // returns an empty list.
        if (options_.dnsData)
            g_variant_builder_add(&ipv4, "{sv}", "dns-data", g_variant_new_strv(nullptr, 0));
        g_variant_builder_add(&ipv4, "{sv}", "ignore-auto-dns", g_variant_new_boolean(FALSE));
        GVariantBuilder connection;
        g_variant_builder_init(&connection, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&connection, "{sv}", "id", g_variant_new_string(("Profile " + link.name).c_str()));
        g_variant_builder_add(&connection, "{sv}", "interface-name", g_variant_new_string(link.name.c_str()));
        g_variant_builder_add(&connection, "{sv}", "uuid", g_variant_new_string(("uuid-" + link.name).c_str()));
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
        // The "@" form takes the finished dictionary as it is, and the outer builder takes over
        // its floating reference.
        g_variant_builder_add(&all, "{s@a{sv}}", "connection", g_variant_builder_end(&connection));
        g_variant_builder_add(&all, "{s@a{sv}}", "ipv4", g_variant_builder_end(&ipv4));
        // With an empty method the profile has no "ipv6" section at all; ProfileDns6 then returns
        // nothing and ProfileIgnoresAutoDns6 false.
        if (!options_.ipv6Method.empty()) {
            GVariantBuilder ipv6;
            g_variant_builder_init(&ipv6, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&ipv6, "{sv}", "method", g_variant_new_string(options_.ipv6Method.c_str()));
            g_variant_builder_add(&ipv6, "{sv}", "dns", g_variant_new_array(G_VARIANT_TYPE("ay"), nullptr, 0));
            g_variant_builder_add(&ipv6, "{sv}", "ignore-auto-dns", g_variant_new_boolean(FALSE));
            g_variant_builder_add(&all, "{s@a{sv}}", "ipv6", g_variant_builder_end(&ipv6));
        }
        // Turns the floating value into a reference owned by the profile. Update releases it when
        // replacing the settings, and the destructor releases whatever is left.
        profiles_[link.name].settings = g_variant_ref_sink(g_variant_builder_end(&all));
        // This also creates the map entry by which OnMethod tells a known link index from an
        // unknown one.
        resolved_[link.index].dns = link.linkDns;
        if (const auto tls = options_.tls.find(link.index); tls != options_.tls.end()) {
            resolved_[link.index].names = tls->second.names;
            resolved_[link.index].ports = tls->second.ports;
            resolved_[link.index].dnsOverTls = tls->second.dnsOverTls;
        }
        // A route-only "." means that this link takes all lookups; ResolvedDomains shows it as
        // "~.".
        if (link.routesAll) resolved_[link.index].domains = {{".", true}};
    }
    // Without a bus no thread is started, and the destructor then has only the profiles to
    // release.
    if (address_.empty()) return;
    std::promise<bool> started;
    auto done = started.get_future();
    thread_ = std::thread([this, &started] {
        context_ = g_main_context_new();
        // GDBus delivers calls in the context that was the thread default when the object was
        // registered. This has to precede the connection and the registrations, or the loop below
        // would not dispatch them.
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        bool ok = c != nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // Once one step has failed, ok stays false and later registrations are skipped. A
        // registration id of 0 means failure.
        auto reg = [&](const std::string& path, const char* interface) {
            GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node, interface);
            ok = ok && g_dbus_connection_register_object(c, path.c_str(), info, &kVtable, this,
                                                         nullptr, nullptr) > 0;
        };
        // Used after the objects are registered, so a client that sees the name appear finds its
        // objects in place.
        auto own = [&](const char* name) {
            GVariant* r = g_dbus_connection_call_sync(
                c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            ok = ok && r;
            if (r) g_variant_unref(r);
        };
        // With the option off, neither the objects nor the name appear, and clients meet a bus on
        // which NetworkManager is absent.
        if (ok && options_.networkManager) {
            reg(kNmRoot, "org.freedesktop.NetworkManager");
            for (const MockLink& link : options_.links) {
                reg(Join(kDevices, link.index), "org.freedesktop.NetworkManager.Device");
                reg(Join(kActive, link.index), "org.freedesktop.NetworkManager.Connection.Active");
                reg(Join(kSettings, link.index), "org.freedesktop.NetworkManager.Settings.Connection");
                reg(Join(kDhcp, link.index), "org.freedesktop.NetworkManager.DHCP4Config");
            }
            own("org.freedesktop.NetworkManager");
        }
        if (ok && options_.resolved) {
            reg(kResolvedRoot, "org.freedesktop.resolve1.Manager");
            for (const MockLink& link : options_.links)
                reg(Join(kResolvedLinks, link.index), "org.freedesktop.resolve1.Link");
            own("org.freedesktop.resolve1");
        }
        // Each registration holds its own reference to its interface description, so the parsed
        // tree can go.
        g_dbus_node_info_unref(node);
        // Reported only after names and objects are set up, so that the waiting constructor can
        // take it as ready for calls.
        started.set_value(ok);
        // After a failed setup the loop is not entered, and the thread goes straight on to close
        // its connection and end.
        if (ok) g_main_loop_run(loop_);
        if (c) {
            g_dbus_connection_close_sync(c, nullptr, nullptr);
            g_object_unref(c);
        }
        g_main_context_pop_thread_default(context_);
    });
    // Generous: on a loaded machine the bus and the names can take a while.
    ready_ = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready && done.get();
}

MockResolverServices::~MockResolverServices() {
    if (thread_.joinable()) {
        // The quit is run through the service thread's context rather than called directly. If the
        // loop has not begun yet, the queued call still stops it once it runs, whereas a direct
        // quit would be lost and join() would hang.
        g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop_);
        thread_.join();
        // Released only after the join, because the thread uses both until it ends.
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    for (auto& [name, profile] : profiles_) g_variant_unref(profile.settings);
}

// Finds the link by building each candidate path and comparing it whole, so index 1 does not match
// a path ending in 12. Returns null for any other path, including the "/" used for "none".
const MockLink* MockResolverServices::LinkByPath(const std::string& path, const char* prefix) const {
    for (const MockLink& link : options_.links)
        if (path == Join(prefix, link.index)) return &link;
    return nullptr;
}

// Answers every method of both services on the service thread, holding the lock throughout. Each
// path must reply to the invocation exactly once, or the client would wait until its timeout. The
// order is authorization first, then the NetworkManager methods, then the link checks shared by
// the resolved methods.
void MockResolverServices::OnMethod(const char* path, const char* interface, const char* method,
                                    GVariant* params, GDBusMethodInvocation* invocation) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before any check, so Calls() also lists calls that are refused below.
    calls_.push_back(method);
    const std::string m = method;
    // The methods that modify something; the others are plain reads and skip the authorization
    // checks.
    const bool changes = m == "Update" || m == "Reapply" || m == "SetLinkDNS" || m == "SetLinkDNSEx" ||
                         m == "SetLinkDNSOverTLS" || m == "SetLinkDomains" || m == "RevertLink" ||
                         m == "FlushCaches";
    // A prefix match, so that the Device and Settings.Connection interfaces count too. It only
    // picks which service's error name is returned.
    const bool nm = std::string(interface).rfind("org.freedesktop.NetworkManager", 0) == 0;
    if (changes) {
        GDBusMessage* message = g_dbus_method_invocation_get_message(invocation);
        // A change must carry the flag that permits an interactive authorization prompt. Without
        // it the call fails even when the options refuse nothing, so a client that forgets the
        // flag is noticed.
        if (!(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION)) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "ask first");
            return;
        }
        // refuseDomains fails one step alone, which lets a test see how a client copes when the
        // servers were accepted but the domains were not.
        if (options_.refuse || (options_.refuseDomains && m == "SetLinkDomains")) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, nm ? "org.freedesktop.NetworkManager.PermissionDenied"
                               : "org.freedesktop.DBus.Error.AccessDenied",
                "not authorized");
            return;
        }
    }
    if (m == "GetDeviceByIpIface") {
        const gchar* name = nullptr;
        // "&s" borrows the text from params, so there is nothing to free.
        g_variant_get(params, "(&s)", &name);
        for (const MockLink& link : options_.links)
            if (link.name == name) {
                g_dbus_method_invocation_return_value(
                    invocation, g_variant_new("(o)", Join(kDevices, link.index).c_str()));
                return;
            }
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.NetworkManager.UnknownDevice", "no such device");
        return;
    }
    if (m == "GetSettings" || m == "Update") {
        const MockLink* link = LinkByPath(path, kSettings);
        // The link is not null here: GDBus delivers these methods only at paths registered for a
        // link in the options.
        Profile& profile = profiles_[link->name];
        if (m == "GetSettings") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{sa{sv}})", profile.settings));
        } else {
            g_variant_unref(profile.settings);
            // Replaces the settings as a whole without merging, so a section the client leaves out
            // is gone afterwards. The child value comes with its own reference, which the profile
            // now owns.
            profile.settings = g_variant_get_child_value(params, 0);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        return;
    }
    if (m == "GetAppliedConnection") {
        const Profile& profile = profiles_[LinkByPath(path, kDevices)->name];
        // The version is one more than the number of accepted reapplies: 1 at first, 3 after two.
        // The settings returned are the stored profile, so an Update shows here even before a
        // Reapply.
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@a{sa{sv}}t)", profile.settings, static_cast<guint64>(profile.reapplies + 1)));
        return;
    }
    if (m == "Reapply") {
        if (options_.linkBusy) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.NetworkManager.Device.IncompatibleConnection", "busy");
            return;
        }
        // Only counts the call; the settings and version passed in are not examined.
        profiles_[LinkByPath(path, kDevices)->name].reapplies++;
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    gint32 index = 0;
    if (m == "GetLink" || m == "RevertLink" || m == "SetLinkDNS" || m == "SetLinkDomains" ||
        m == "SetLinkDNSEx" || m == "SetLinkDNSOverTLS") {
        g_variant_get_child(params, 0, "i", &index);
        // count() looks without inserting, so an unknown index is not added to the map by the
        // check itself.
        if (!resolved_.count(index)) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.resolve1.NoSuchLink", "no such link");
            return;
        }
        // A busy link can still be looked up; only changes to it fail.
        if (m != "GetLink" && options_.linkBusy) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.resolve1.LinkBusy", "managed by another service");
            return;
        }
    }
    ResolvedLink& link = resolved_[index];
    if (m == "GetLink") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", Join(kResolvedLinks, index).c_str()));
    } else if (m == "SetLinkDNS") {
        link.dns.clear();
        GVariantIter* iter = nullptr;
        g_variant_get(params, "(ia(iay))", &index, &iter);
        gint32 family = 0;
        GVariant* bytes = nullptr;
        // "@ay" hands out a new reference for each address, which is released at the end of the
        // round.
        while (g_variant_iter_next(iter, "(i@ay)", &family, &bytes)) {
            gsize n = 0;
            const void* data = g_variant_get_fixed_array(bytes, &n, 1);
            uint32_t number = 0;
            // Anything other than a four-byte IPv4 address leaves the number at 0, but the entry
            // is still added, so the list keeps its length.
            if (family == AF_INET && n == 4) memcpy(&number, data, 4);
            link.dns.push_back(FromNumber(number));
            g_variant_unref(bytes);
        }
        g_variant_iter_free(iter);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (m == "SetLinkDNSEx") {
        // All three lists are cleared and refilled together, so that position k in each describes
        // the same server.
        link.dns.clear();
        link.names.clear();
        link.ports.clear();
        GVariantIter* iter = nullptr;
        g_variant_get(params, "(ia(iayqs))", &index, &iter);
        gint32 family = 0;
        GVariant* bytes = nullptr;
        guint16 port = 0;
        const gchar* name = nullptr;
        while (g_variant_iter_next(iter, "(i@ayq&s)", &family, &bytes, &port, &name)) {
            gsize n = 0;
            const void* data = g_variant_get_fixed_array(bytes, &n, 1);
            // Starts out empty, so an address that inet_ntop cannot convert is recorded as empty
            // text.
            char text[INET6_ADDRSTRLEN] = {};
            inet_ntop(family, data, text, sizeof text);
            link.dns.push_back(text);
            link.ports.push_back(port);
            link.names.push_back(name);
            g_variant_unref(bytes);
        }
        g_variant_iter_free(iter);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (m == "SetLinkDNSOverTLS") {
        const gchar* mode = nullptr;
        g_variant_get(params, "(i&s)", &index, &mode);
        link.dnsOverTls = mode;
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (m == "SetLinkDomains") {
        // The new list replaces the old one; an empty list leaves the link without domains.
        link.domains.clear();
        GVariantIter* iter = nullptr;
        g_variant_get(params, "(ia(sb))", &index, &iter);
        const gchar* domain = nullptr;
        gboolean route = FALSE;
        while (g_variant_iter_next(iter, "(&sb)", &domain, &route)) link.domains.emplace_back(domain, route);
        g_variant_iter_free(iter);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (m == "RevertLink") {
        // Clears the link to empty, including what the options had put there, rather than going
        // back to the starting state. The revert count is kept.
        link.dns.clear();
        link.names.clear();
        link.ports.clear();
        link.dnsOverTls.clear();
        link.domains.clear();
        link.reverts++;
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (m == "FlushCaches") {
        flushes_++;
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        // Reached if a method is added to the description without a branch here; the error reply
        // keeps the caller from waiting for its timeout.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

// Builds the value of a property from the current state, under the same lock as the method calls.
// Null means that the object or property is unknown, and GetPropertyCall turns it into a D-Bus
// error.
GVariant* MockResolverServices::OnProperty(const char* path, const char* interface, const char* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string i = interface, n = name;
    if (i == "org.freedesktop.NetworkManager.Device") {
        const MockLink* link = LinkByPath(path, kDevices);
        if (!link) return nullptr;
        if (n == "Managed") return g_variant_new_boolean(link->managed);
        // An object path cannot be empty, so "/" stands for "no active connection" on an unmanaged
        // link. Dhcp4Config does the same when the link has no DHCP servers.
        if (n == "ActiveConnection")
            return g_variant_new_object_path(link->managed ? Join(kActive, link->index).c_str() : "/");
        if (n == "Dhcp4Config")
            return g_variant_new_object_path(link->dhcp.empty() ? "/" : Join(kDhcp, link->index).c_str());
    } else if (i == "org.freedesktop.NetworkManager.Connection.Active") {
        const MockLink* link = LinkByPath(path, kActive);
        if (link && n == "Connection") return g_variant_new_object_path(Join(kSettings, link->index).c_str());
    } else if (i == "org.freedesktop.NetworkManager.DHCP4Config") {
        const MockLink* link = LinkByPath(path, kDhcp);
        if (!link || n != "Options") return nullptr;
        std::string servers;
        for (const auto& s : link->dhcp) servers += (servers.empty() ? "" : " ") + s;
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "domain_name_servers", g_variant_new_string(servers.c_str()));
        g_variant_builder_add(&options, "{sv}", "routers", g_variant_new_string("198.18.0.1"));
        return g_variant_builder_end(&options);
    } else if (i == "org.freedesktop.resolve1.Manager" && n == "DNSOverTLS") {
        // The service-wide mode from the options; the property of the same name on a link object
        // comes from that link's own state.
        return g_variant_new_string(options_.globalDnsOverTls.c_str());
    } else if (i == "org.freedesktop.resolve1.Link") {
        const MockLink* link = LinkByPath(path, kResolvedLinks);
        if (!link) return nullptr;
        const ResolvedLink& r = resolved_[link->index];
        if (n == "DNS" || n == "DNSEx") {
            const bool ex = n == "DNSEx";
            GVariantBuilder list;
            // The element type is set up front, so a link without servers still yields a correctly
            // typed empty array.
            g_variant_builder_init(&list, G_VARIANT_TYPE(ex ? "a(iayqs)" : "a(iay)"));
            for (size_t k = 0; k < r.dns.size(); ++k) {
                // A colon occurs only in IPv6 text, and this decides both the family and whether
                // 16 or 4 bytes are sent.
                const bool v6 = r.dns[k].find(':') != std::string::npos;
                unsigned char bytes[16] = {};
                inet_pton(v6 ? AF_INET6 : AF_INET, r.dns[k].c_str(), bytes);
                // Copies the bytes, so the local buffer may go out of scope. The floating result
                // is taken over by the "@ay" in the builder call.
                GVariant* address = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes, v6 ? 16 : 4, 1);
                const int family = v6 ? AF_INET6 : AF_INET;
                if (ex) {
                    // Ports and names can be shorter than the server list, as when only plain
                    // servers were given for the link. Missing entries are sent as port 0 and an
                    // empty name.
                    const uint16_t port = k < r.ports.size() ? r.ports[k] : 0;
                    const std::string name = k < r.names.size() ? r.names[k] : "";
                    g_variant_builder_add(&list, "(i@ayqs)", family, address, port, name.c_str());
                } else {
                    g_variant_builder_add(&list, "(i@ay)", family, address);
                }
            }
            return g_variant_builder_end(&list);
        }
        if (n == "DNSOverTLS") return g_variant_new_string(r.dnsOverTls.c_str());
        if (n == "Domains") {
            GVariantBuilder list;
            g_variant_builder_init(&list, G_VARIANT_TYPE("a(sb)"));
            for (const auto& [domain, route] : r.domains) g_variant_builder_add(&list, "(sb)", domain.c_str(), route);
            return g_variant_builder_end(&list);
        }
    }
    return nullptr;
}

// Takes no lock, because its callers already hold mutex_ and locking it a second time on the same
// thread is not allowed. A non-null result is a new reference that the caller must release.
GVariant* MockResolverServices::ProfileIpv4(const std::string& name, const char* key) {
    GVariant* ipv4 = g_variant_lookup_value(profiles_[name].settings, "ipv4", G_VARIANT_TYPE("a{sv}"));
    if (!ipv4) return nullptr;
    // No type is demanded here, so the callers have to read the value according to the key they
    // asked for.
    GVariant* value = g_variant_lookup_value(ipv4, key, nullptr);
    g_variant_unref(ipv4);
    return value;
}

std::vector<std::string> MockResolverServices::ProfileDns(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    GVariant* dns = ProfileIpv4(name, "dns");
    if (!dns) return out;
    gsize n = 0;
    // The element size of 4 has to match the "au" array; the returned pointer belongs to dns, so
    // the numbers are converted before it is released.
    const auto* numbers = static_cast<const uint32_t*>(g_variant_get_fixed_array(dns, &n, 4));
    for (gsize i = 0; i < n; ++i) out.push_back(FromNumber(numbers[i]));
    g_variant_unref(dns);
    return out;
}

std::vector<std::string> MockResolverServices::ProfileDns6(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    GVariant* ipv6 = g_variant_lookup_value(profiles_[name].settings, "ipv6", G_VARIANT_TYPE("a{sv}"));
    if (!ipv6) return out;
    // IPv6 servers are stored as one byte array per address, unlike the integers of the IPv4
    // section.
    if (GVariant* dns = g_variant_lookup_value(ipv6, "dns", G_VARIANT_TYPE("aay"))) {
        GVariantIter iter;
        g_variant_iter_init(&iter, dns);
        GVariant* bytes = nullptr;
        while (g_variant_iter_next(&iter, "@ay", &bytes)) {
            gsize n = 0;
            const void* data = g_variant_get_fixed_array(bytes, &n, 1);
            char text[INET6_ADDRSTRLEN] = "";
            // Entries that are not 16 bytes long are left out of the result.
            if (n == 16 && inet_ntop(AF_INET6, data, text, sizeof text)) out.emplace_back(text);
            g_variant_unref(bytes);
        }
        g_variant_unref(dns);
    }
    g_variant_unref(ipv6);
    return out;
}

bool MockResolverServices::ProfileIgnoresAutoDns6(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    GVariant* ipv6 = g_variant_lookup_value(profiles_[name].settings, "ipv6", G_VARIANT_TYPE("a{sv}"));
    if (!ipv6) return false;
    GVariant* v = g_variant_lookup_value(ipv6, "ignore-auto-dns", G_VARIANT_TYPE_BOOLEAN);
    // A missing key counts as false.
    const bool ignores = v && g_variant_get_boolean(v);
    if (v) g_variant_unref(v);
    g_variant_unref(ipv6);
    return ignores;
}

std::vector<std::string> MockResolverServices::ProfileDnsData(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    GVariant* data = ProfileIpv4(name, "dns-data");
    if (!data) return out;
    gsize n = 0;
    // Only the array is newly allocated; the strings still belong to data. They are copied first,
    // then the array is freed, then data is released.
    const gchar** texts = g_variant_get_strv(data, &n);
    for (gsize i = 0; i < n; ++i) out.emplace_back(texts[i]);
    g_free(texts);
    g_variant_unref(data);
    return out;
}

bool MockResolverServices::ProfileIgnoresAutoDns(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    GVariant* v = ProfileIpv4(name, "ignore-auto-dns");
    const bool ignores = v && g_variant_get_boolean(v);
    if (v) g_variant_unref(v);
    return ignores;
}

// Reads string values only: a missing section, a missing key or a value of another type all give
// an empty string.
std::string MockResolverServices::ProfileValue(const std::string& name, const char* section, const char* key) {
    std::lock_guard<std::mutex> lock(mutex_);
    GVariant* s = g_variant_lookup_value(profiles_[name].settings, section, G_VARIANT_TYPE("a{sv}"));
    if (!s) return "";
    GVariant* v = g_variant_lookup_value(s, key, G_VARIANT_TYPE_STRING);
    // Copied before the value is released, since the pointer is owned by v.
    std::string out = v ? g_variant_get_string(v, nullptr) : "";
    if (v) g_variant_unref(v);
    g_variant_unref(s);
    return out;
}

// Counts accepted calls alone; refused and busy ones return before the counter is raised.
int MockResolverServices::Reapplies(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return profiles_[name].reapplies;
}

std::vector<std::string> MockResolverServices::ResolvedDns(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return resolved_[index].dns;
}

std::string MockResolverServices::ResolvedDnsOverTls(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return resolved_[index].dnsOverTls;
}

// Writes route-only domains with a leading "~", so ("example", true) becomes "~example" while a
// search domain stays as it is.
std::vector<std::string> MockResolverServices::ResolvedDomains(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [domain, route] : resolved_[index].domains) out.push_back((route ? "~" : "") + domain);
    return out;
}

int MockResolverServices::Reverts(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return resolved_[index].reverts;
}

int MockResolverServices::Flushes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return flushes_;
}

// Returns a copy in order of arrival, so a test can go through it while further calls come in.
std::vector<std::string> MockResolverServices::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

}  // namespace voktest
