// A private D-Bus daemon with mock NetworkManager and systemd-resolved services, for
// the resolver backends' tests. Nothing here talks to the machine's buses.
//
// PrivateBus starts dbus-daemon on a socket in a temporary folder and stops it at the
// end. MockResolverServices owns the two service names on that bus (as told), serves
// the methods and properties the backends use on its own thread, and keeps the state a
// test looks at afterwards. Every changing call must carry the interactive
// authorization flag; a call without it is refused as the real services would.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace voktest {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    bool Started() const { return !address_.empty(); }
    const std::string& Address() const { return address_; }
    // A new client connection (owned by the caller), null on failure.
    GDBusConnection* Connect() const;

private:
    std::string folder_;
    std::string address_;
    pid_t pid_ = -1;
};

struct MockLink {
    std::string name;
    int index = 0;
    bool managed = true;                 // NetworkManager manages it with an active profile
    std::vector<std::string> dhcp;       // DHCP4 domain_name_servers
    std::vector<std::string> linkDns;    // resolved's servers for the link (IPv4 or IPv6)
    bool routesAll = false;              // resolved: the link has the routing domain "~."
};

// resolved's DNS over TLS view of a link: what DNSEx adds to each server of linkDns,
// and the link's DNSOverTLS.
struct MockLinkTls {
    std::vector<std::string> names;  // each server's TLS name ("" none)
    std::vector<uint16_t> ports;     // each server's port (0 the default)
    std::string dnsOverTls;          // "" unset, "yes", "opportunistic", "no"
};

struct MockOptions {
    bool networkManager = true;
    bool resolved = true;
    bool refuse = false;        // every change: permission denied
    bool linkBusy = false;      // resolved: LinkBusy; NetworkManager: Reapply fails
    bool refuseDomains = false; // resolved: SetLinkDomains alone is refused
    bool dnsData = false;       // the profile speaks ipv4.dns-data
    std::string ipv6Method;     // the profile's ipv6.method ("" no ipv6 section)
    std::vector<MockLink> links;
    std::map<int, MockLinkTls> tls;  // by link index
    std::string globalDnsOverTls;    // resolved's Manager DNSOverTLS
};

class MockResolverServices {
public:
    MockResolverServices(const PrivateBus& bus, MockOptions options);
    ~MockResolverServices();
    bool Ready() const { return ready_; }

    // State, read after the backend's calls have returned.
    std::vector<std::string> ProfileDns(const std::string& name);  // ipv4.dns of the profile
    std::vector<std::string> ProfileDnsData(const std::string& name);
    std::vector<std::string> ProfileDns6(const std::string& name);  // ipv6.dns of the profile
    bool ProfileIgnoresAutoDns6(const std::string& name);
    bool ProfileIgnoresAutoDns(const std::string& name);
    std::string ProfileValue(const std::string& name, const char* section, const char* key);
    int Reapplies(const std::string& name);
    std::vector<std::string> ResolvedDns(int index);
    std::vector<std::string> ResolvedDomains(int index);  // "~." for a routing domain
    std::string ResolvedDnsOverTls(int index);
    int Reverts(int index);
    int Flushes();
    std::vector<std::string> Calls();  // "Method" of every call, in order

    // Called on the service thread.
    void OnMethod(const char* path, const char* interface, const char* method, GVariant* params,
                  GDBusMethodInvocation* invocation);
    GVariant* OnProperty(const char* path, const char* interface, const char* name);

private:
    struct Profile {
        GVariant* settings = nullptr;  // a{sa{sv}}, owned
        int reapplies = 0;
    };
    struct ResolvedLink {
        std::vector<std::string> dns;
        std::vector<std::string> names;
        std::vector<uint16_t> ports;
        std::string dnsOverTls;
        std::vector<std::pair<std::string, bool>> domains;
        int reverts = 0;
    };
    void Run();
    const MockLink* LinkByPath(const std::string& path, const char* prefix) const;
    GVariant* ProfileIpv4(const std::string& name, const char* key);

    MockOptions options_;
    std::string address_;
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    bool ready_ = false;
    std::mutex mutex_;
    std::map<std::string, Profile> profiles_;
    std::map<int, ResolvedLink> resolved_;
    int flushes_ = 0;
    std::vector<std::string> calls_;
};

}  // namespace voktest
