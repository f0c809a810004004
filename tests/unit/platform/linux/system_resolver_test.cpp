/*
 * Runs SystemResolver and ResolvedClient against mock NetworkManager and resolved services on a
 * private bus, and checks both what they report and what the mocks recorded. The backend is chosen
 * per link: a managed link goes to its NetworkManager profile, others to resolved, and with
 * neither service resolv.conf is edited if the config allows it. Fixture tests pick their options
 * and call Start() before using the resolver. The last tests leave the fixture and steer
 * MachineResolverConfig() by environment variables, which stay set in the process, so each sets or
 * clears those it depends on.
 */
#include "platform/linux/resolved_client.h"
#include "platform/linux/system_resolver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>

#include "mock_resolver_bus.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::lnx;
using Servers = std::vector<std::string>;
using platform::DnsPlace;
using platform::DnsServer;
using platform::PlaceRestore;
using voktest::MockLink;
using voktest::MockOptions;
using voktest::MockResolverServices;
using voktest::PrivateBus;

// The manager lists two automatic servers for eth0 and resolved just the first, so the answer of
// AutomaticServers() shows which service was asked: two addresses from NetworkManager, one from
// resolved.
const MockLink kWired{"eth0", 2, true, {"198.18.0.1", "198.18.0.2"}, {"198.18.0.1"}};
const MockLink kVeth{"veth0", 7, false, {}, {"198.18.7.1"}};

// A private bus with the mock services, a resolv.conf of its own and the resolver over
// both.
class ResolverFixture : public ::testing::Test {
protected:
    // The ASSERTs leave only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
    // stop as well. Empty links mean the two default ones. A test may call it again with other
    // options after TearDown() has taken down the previous services.
    void Start(MockOptions options, bool fileEdits = false) {
        ASSERT_TRUE(bus_.Started()) << "dbus-daemon did not start";
        if (options.links.empty()) options.links = {kWired, kVeth};
        services_ = std::make_unique<MockResolverServices>(bus_, options);
        ASSERT_TRUE(services_->Ready());
        connection_ = bus_.Connect();
        ASSERT_NE(connection_, nullptr);
        // resolv.conf names nothing but the local stub, so when a test falls through to the files,
        // the server it sees must have come from the upstream file.
        vok_test::WriteWholeFile(folder_ / "resolv.conf", "nameserver 127.0.0.53\n");
        vok_test::WriteWholeFile(folder_ / "upstream.conf", "nameserver 198.18.9.9\n");
        SystemResolverConfig config;
        config.bus = connection_;
        config.resolvConf = folder_ / "resolv.conf";
        config.upstreamConf = folder_ / "upstream.conf";
        config.fileEdits = fileEdits;
        resolver_ = std::make_unique<SystemResolver>(config);
    }
    // The resolver was given the raw connection pointer, so it goes before the reference is
    // dropped. connection_ keeps its old value: a test that calls this itself must set it to null
    // or call Start() again before the fixture's own TearDown, or the reference would be dropped
    // twice.
    void TearDown() override {
        resolver_.reset();
        if (connection_) g_object_unref(connection_);
        services_.reset();
    }

    PrivateBus bus_;
    std::unique_ptr<MockResolverServices> services_;
    GDBusConnection* connection_ = nullptr;
    vok_test::TempFolder folder_;
    std::unique_ptr<SystemResolver> resolver_;
};

TEST_F(ResolverFixture, NetworkManagerEditsTheProfileAndReappliesIt) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    EXPECT_EQ(resolver_->BackendFor("eth0"), ResolverBackend::NetworkManager);
    EXPECT_TRUE(resolver_->StaticServers("eth0", 2).empty());
    EXPECT_EQ(resolver_->AutomaticServers("eth0", 2), (Servers{"198.18.0.1", "198.18.0.2"}));

    ASSERT_TRUE(resolver_->SetStaticServers("eth0", 2, {"9.9.9.9", "149.112.112.112"}));
    EXPECT_EQ(services_->ProfileDns("eth0"), (Servers{"9.9.9.9", "149.112.112.112"}));
    // Without the ignore flag the servers from DHCP would be used beside the static ones.
    EXPECT_TRUE(services_->ProfileIgnoresAutoDns("eth0"));
    EXPECT_EQ(services_->ProfileValue("eth0", "connection", "id"), "Profile eth0") << "the rest of the profile stays";
    EXPECT_EQ(services_->ProfileValue("eth0", "ipv4", "method"), "auto");
    // Saving a profile does not change the running device; Reapply does, hence one per change and
    // a count of two after the revert.
    EXPECT_EQ(services_->Reapplies("eth0"), 1);
    EXPECT_EQ(resolver_->StaticServers("eth0", 2), (Servers{"9.9.9.9", "149.112.112.112"}));

    ASSERT_TRUE(resolver_->RevertToAutomatic("eth0", 2));
    EXPECT_TRUE(services_->ProfileDns("eth0").empty());
    EXPECT_FALSE(services_->ProfileIgnoresAutoDns("eth0"));
    EXPECT_EQ(services_->Reapplies("eth0"), 2);
    EXPECT_TRUE(resolver_->StaticServers("eth0", 2).empty());
    // A flush goes to resolved, which runs beside the manager here.
    resolver_->FlushCache();
    // The mock may record the flush after FlushCache() has returned, so the count is polled for up
    // to five seconds and then checked once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (services_->Flushes() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(services_->Flushes(), 1);
}

TEST_F(ResolverFixture, NetworkManagerDnsDataIsKeptInStep) {
    MockOptions options;
    options.dnsData = true;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    ASSERT_TRUE(resolver_->SetStaticServers("eth0", 2, {"1.1.1.1"}));
    // With dnsData the profile holds its servers twice, in dns and as text in dns-data. Both must
    // change together, or the profile would contradict itself.
    EXPECT_EQ(services_->ProfileDnsData("eth0"), (Servers{"1.1.1.1"}));
    EXPECT_EQ(services_->ProfileDns("eth0"), (Servers{"1.1.1.1"}));
    EXPECT_EQ(resolver_->StaticServers("eth0", 2), (Servers{"1.1.1.1"}));
}

// resolved's view of a link: IPv6 servers and ports kept, and with DNS over TLS on (the
// link's setting, else the global one) servers with a name given as DNS over TLS ones.
// A pair with an IPv6 server: each family's servers in its own section, and the
// profile's place holds both (the real-daemon cases restore it). A profile that keeps
// IPv6 off the link refuses before anything is written.
TEST_F(ResolverFixture, NetworkManagerTakesIpv6ServersInIpv6Dns) {
    const auto v6 = [](const char* text) { return DnsServer{*platform::ParseIpAddress(text), 0, ""}; };
    const auto v4 = DnsServer{*platform::ParseIpAddress("198.18.7.53"), 0, ""};
    MockOptions options;
    options.ipv6Method = "auto";
    ASSERT_NO_FATAL_FAILURE(Start(options));
    const DnsPlace before = resolver_->PlaceOf("eth0", 2);
    ASSERT_EQ(before.ipv6, (platform::FamilyDns{{}, false}));

    // The IPv6 server comes first in the list and still lands in its own section: the split is by
    // family, and each section gets its own ignore flag. The device is reapplied once for both.
    ASSERT_TRUE(resolver_->SetServers("eth0", 2, {v6("2001:db8::53"), v4}));
    EXPECT_EQ(services_->ProfileDns("eth0"), (Servers{"198.18.7.53"}));
    EXPECT_TRUE(services_->ProfileIgnoresAutoDns("eth0"));
    EXPECT_EQ(services_->ProfileDns6("eth0"), (Servers{"2001:db8::53"}));
    EXPECT_TRUE(services_->ProfileIgnoresAutoDns6("eth0"));
    EXPECT_EQ(services_->ProfileValue("eth0", "ipv6", "method"), "auto") << "the rest of the section stays";
    EXPECT_EQ(services_->Reapplies("eth0"), 1);
    EXPECT_EQ(resolver_->PlaceOf("eth0", 2).ipv6, (platform::FamilyDns{{"2001:db8::53"}, true}));

    // A pair with no IPv4 server empties the IPv4 list but keeps its ignore flag; clearing it
    // would let the DHCP servers of that family back in beside the pair.
    ASSERT_TRUE(resolver_->SetServers("eth0", 2, {v6("2001:db8::53"), v6("2001:db8::54")}));
    EXPECT_TRUE(services_->ProfileDns("eth0").empty());
    EXPECT_TRUE(services_->ProfileIgnoresAutoDns("eth0")) << "only the pair is used";
    EXPECT_EQ(services_->ProfileDns6("eth0"), (Servers{"2001:db8::53", "2001:db8::54"}));


    // The profile path takes servers on port 53, so 5353 is refused and LastError() says why.
    EXPECT_FALSE(resolver_->SetServers("eth0", 2, {{*platform::ParseIpAddress("2001:db8::53"), 5353, ""}}));
    EXPECT_NE(resolver_->LastError().find("port 53 only"), std::string::npos) << resolver_->LastError();
}

TEST_F(ResolverFixture, NetworkManagerProfileWithoutIpv6RefusesIpv6Servers) {
    // Both methods keep IPv6 off the link, and the error has to name the one found, as in "IPv6
    // disabled (ipv6.method)".
    for (const char* method : {"disabled", "ignore"}) {
        SCOPED_TRACE(method);
        MockOptions options;
        options.ipv6Method = method;
        ASSERT_NO_FATAL_FAILURE(Start(options));
        EXPECT_FALSE(resolver_->SetServers("eth0", 2, {{*platform::ParseIpAddress("2001:db8::53"), 0, ""}}));
        EXPECT_NE(resolver_->LastError().find(std::string("IPv6 ") + method + " (ipv6.method)"), std::string::npos)
            << resolver_->LastError();
        const auto calls = services_->Calls();
        // Update is the call that saves a profile, so zero of them means the check came before the
        // write.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Update"), 0);
        EXPECT_TRUE(services_->ProfileDns("eth0").empty());
        TearDown();  // the next row's services take the names
        // The reference was released by the call above; null keeps the next TearDown() from
        // releasing it again.
        connection_ = nullptr;
    }
}

TEST_F(ResolverFixture, ResolvedLinkServersKeepIpv6AndDnsOverTls) {
    struct Row {
        const char* why;
        std::string linkMode, globalMode;
        Servers expected;
    };
    const Row rows[] = {
        {"DNS over TLS on the link", "yes", "",
         {"tls://198.18.7.1#dns.example", "tls://[2001:db8::53]:8853#dns.example", "198.18.7.2", "[2001:db8::54]:5353"}},
        {"the global setting when the link has none", "", "yes",
         {"tls://198.18.7.1#dns.example", "tls://[2001:db8::53]:8853#dns.example", "198.18.7.2", "[2001:db8::54]:5353"}},
        {"opportunistic falls back to plain DNS", "opportunistic", "yes",
         {"198.18.7.1:853", "[2001:db8::53]:8853", "198.18.7.2", "[2001:db8::54]:5353"}},
        {"off", "no", "", {"198.18.7.1:853", "[2001:db8::53]:8853", "198.18.7.2", "[2001:db8::54]:5353"}},
    };
    for (const Row& row : rows) {
        // Takes down the previous row's services before new ones claim the names; on the first row
        // there is nothing to release. Start() then replaces connection_, so it needs no reset
        // here.
        TearDown();
        MockOptions options;
        MockLink link = kVeth;
        link.linkDns = {"198.18.7.1", "2001:db8::53", "198.18.7.2", "2001:db8::54"};
        options.links = {kWired, link};
        // Names and ports go with linkDns by position: the second server has dns.example and 8853,
        // so it carries the tls prefix, port and name with DNS over TLS on, and address and port
        // otherwise. A default port is left out, 853 for tls and 53 for plain, so the first server
        // shows :853 in the plain form alone. Servers without a name stay plain in all rows, and a
        // link mode, when set, beats the global one.
        options.tls[link.index] = {{"dns.example", "dns.example", "", ""}, {853, 8853, 53, 5353}, row.linkMode};
        options.globalDnsOverTls = row.globalMode;
        ASSERT_NO_FATAL_FAILURE(Start(options)) << row.why;
        EXPECT_EQ(resolver_->AutomaticServers("veth0", 7), row.expected) << row.why;
    }
}

// DNS over TLS servers written to a link with their ports and names, and read back as
// the same server texts; a refusal leaves the link automatic, a name no certificate can
// carry is never sent.
TEST_F(ResolverFixture, ResolvedTakesDnsOverTlsServersWithPortAndName) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ResolvedClient client(connection_);
    const std::vector<platform::DnsServer> servers = {{*platform::ParseIpAddress("198.18.7.53"), 853, "dns.example"},
                                             {*platform::ParseIpAddress("2001:db8::53"), 8853, "dns.example"}};
    ASSERT_TRUE(client.SetStaticLinkServers(7, servers, true)) << client.LastError();
    EXPECT_EQ(services_->ResolvedDns(7), (Servers{"198.18.7.53", "2001:db8::53"}));
    EXPECT_EQ(services_->ResolvedDnsOverTls(7), "yes");
    // "~." is resolved's routing domain for all names: it steers lookups to this link's servers.
    EXPECT_EQ(services_->ResolvedDomains(7), (Servers{"~."}));
    EXPECT_EQ(resolver_->AutomaticServers("veth0", 7),
              (Servers{"tls://198.18.7.53#dns.example", "tls://[2001:db8::53]:8853#dns.example"}));

    // Plain servers hand the link back to the global DNS over TLS setting.
    ASSERT_TRUE(client.SetStaticLinkServers(7, {{*platform::ParseIpAddress("2001:db8::54"), 0, ""}}, false));
    EXPECT_EQ(services_->ResolvedDnsOverTls(7), "");
    EXPECT_EQ(resolver_->AutomaticServers("veth0", 7), (Servers{"2001:db8::54"}));

    const auto calls = services_->Calls().size();
    EXPECT_FALSE(client.SetStaticLinkServers(7, {{*platform::ParseIpAddress("198.18.7.53"), 0, "bad name"}}, true));
    EXPECT_EQ(services_->Calls().size(), calls) << "nothing sent";
}

TEST_F(ResolverFixture, RefusedDnsOverTlsLeavesTheLinkAutomatic) {
    MockOptions options;
    options.refuseDomains = true;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    ResolvedClient client(connection_);
    EXPECT_FALSE(client.SetStaticLinkServers(7, {{*platform::ParseIpAddress("198.18.7.53"), 0, "dns.example"}}, true));
    EXPECT_FALSE(client.LastError().empty());
    // The client reverts the link, so even the server it began with is gone. SystemResolver
    // handles the same refusal differently and puts the old servers back, see
    // ResolvedServersGoBackWhenTheDomainIsRefused.
    EXPECT_TRUE(services_->ResolvedDns(7).empty());
    EXPECT_EQ(services_->ResolvedDnsOverTls(7), "");
    EXPECT_EQ(services_->Reverts(7), 1);
}

TEST_F(ResolverFixture, ResolvedServesLinksTheManagerLeavesAlone) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    // veth0 is unmanaged: resolved takes it, with the routing domain that marks it ours.
    EXPECT_EQ(resolver_->BackendFor("veth0"), ResolverBackend::Resolved);
    EXPECT_TRUE(resolver_->StaticServers("veth0", 7).empty()) << "servers without our domain are automatic";
    EXPECT_EQ(resolver_->AutomaticServers("veth0", 7), (Servers{"198.18.7.1"}));

    ASSERT_TRUE(resolver_->SetStaticServers("veth0", 7, {"9.9.9.9", "149.112.112.112"}));
    EXPECT_EQ(services_->ResolvedDns(7), (Servers{"9.9.9.9", "149.112.112.112"}));
    EXPECT_EQ(services_->ResolvedDomains(7), (Servers{"~."}));
    // StaticServers() now answers because of the "~." domain: the same link with servers but
    // without that domain reported none above.
    EXPECT_EQ(resolver_->StaticServers("veth0", 7), (Servers{"9.9.9.9", "149.112.112.112"}));

    ASSERT_TRUE(resolver_->RevertToAutomatic("veth0", 7));
    EXPECT_EQ(services_->Reverts(7), 1);
    EXPECT_TRUE(resolver_->StaticServers("veth0", 7).empty());
}

// A link's place holds everything it has, whoever set it; restoring the place gives
// the link exactly that back, routing-only domains as such, and a bare link is reverted.
TEST_F(ResolverFixture, ResolvedPlaceGivesTheLinkBackWhatItHad) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    const DnsPlace another{"systemd-resolved", "veth0", {"198.18.7.1"}, false, {"corp.example", "~lab.example"}};
    ASSERT_EQ(resolver_->RestorePlace(another, 7), PlaceRestore::Done);
    EXPECT_EQ(services_->ResolvedDomains(7), (Servers{"corp.example", "~lab.example"}));
    EXPECT_EQ(resolver_->PlaceOf("veth0", 7), another);
    EXPECT_TRUE(resolver_->StaticServers("veth0", 7).empty()) << "no \"~.\": not ours";

    ASSERT_TRUE(resolver_->SetStaticServers("veth0", 7, {"9.9.9.9"}));
    EXPECT_EQ(resolver_->PlaceOf("veth0", 7), (DnsPlace{"systemd-resolved", "veth0", {"9.9.9.9"}, false, {"~."}}));
    ASSERT_EQ(resolver_->RestorePlace(another, 7), PlaceRestore::Done);
    EXPECT_EQ(services_->ResolvedDns(7), (Servers{"198.18.7.1"}));
    EXPECT_EQ(services_->ResolvedDomains(7), (Servers{"corp.example", "~lab.example"}));
    EXPECT_EQ(services_->Reverts(7), 0);

    ASSERT_EQ(resolver_->RestorePlace({"systemd-resolved", "veth0", {}, false}, 7), PlaceRestore::Done);
    EXPECT_EQ(services_->Reverts(7), 1);
    // Index 0 stands for a link that no longer exists; the answer is Gone, which a caller can tell
    // from Done.
    EXPECT_EQ(resolver_->RestorePlace({"systemd-resolved", "gone0", {}, false}, 0), PlaceRestore::Gone);
}

TEST_F(ResolverFixture, ResolvedAloneAndNeitherService) {
    MockOptions resolvedOnly;
    resolvedOnly.networkManager = false;
    ASSERT_NO_FATAL_FAILURE(Start(resolvedOnly));
    EXPECT_EQ(resolver_->BackendFor("eth0"), ResolverBackend::Resolved);
    EXPECT_EQ(resolver_->AutomaticServers("eth0", 2), (Servers{"198.18.0.1"}));
    EXPECT_TRUE(resolver_->SetStaticServers("eth0", 2, {"1.1.1.1"}));
    // An unknown link has neither servers nor a way to set them.
    EXPECT_FALSE(resolver_->SetStaticServers("eth9", 99, {"1.1.1.1"}));
    EXPECT_EQ(resolver_->AutomaticServers("eth9", 99), (Servers{"198.18.9.9"})) << "resolv.conf, past the stub";
}

TEST_F(ResolverFixture, WithoutServicesOnlyRootEditsTheFile) {
    MockOptions none;
    none.networkManager = false;
    none.resolved = false;
    ASSERT_NO_FATAL_FAILURE(Start(none));
    EXPECT_EQ(resolver_->BackendFor("eth0"), ResolverBackend::None);
    EXPECT_FALSE(resolver_->SetStaticServers("eth0", 2, {"1.1.1.1"}));
    EXPECT_FALSE(resolver_->RevertToAutomatic("eth0", 2));
    EXPECT_EQ(resolver_->AutomaticServers("eth0", 2), (Servers{"198.18.9.9"}));
    EXPECT_FALSE(resolver_->FlushCache()) << "nothing to flush, nothing to call";

    SystemResolverConfig config;
    config.bus = connection_;
    config.resolvConf = folder_ / "resolv.conf";
    config.upstreamConf = folder_ / "upstream.conf";
    config.fileEdits = true;
    SystemResolver root(config);
    EXPECT_EQ(root.BackendFor("eth0"), ResolverBackend::File);
    ASSERT_TRUE(root.SetStaticServers("eth0", 2, {"1.1.1.1", "1.0.0.1"}));
    EXPECT_EQ(root.StaticServers("eth0", 2), (Servers{"1.1.1.1", "1.0.0.1"}));
    // resolv.conf now holds the static pair, so the automatic servers come from the copy saved
    // before the edit; that copy names the stub, which leads on to the upstream file.
    EXPECT_EQ(root.AutomaticServers("eth0", 2), (Servers{"198.18.9.9"})) << "the saved file, past its stub";
    ASSERT_TRUE(root.RevertToAutomatic("eth0", 2));
    EXPECT_TRUE(root.StaticServers("eth0", 2).empty());
    for (const auto& call : services_->Calls()) ADD_FAILURE() << "unexpected call " << call;
}

TEST_F(ResolverFixture, RefusedAuthorizationIsAPlainFailure) {
    MockOptions options;
    options.refuse = true;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    EXPECT_FALSE(resolver_->SetStaticServers("eth0", 2, {"1.1.1.1"}));
    EXPECT_TRUE(services_->ProfileDns("eth0").empty());
    EXPECT_EQ(services_->Reapplies("eth0"), 0);
    EXPECT_FALSE(resolver_->RevertToAutomatic("eth0", 2));
    EXPECT_FALSE(resolver_->SetStaticServers("veth0", 7, {"1.1.1.1"}));
    EXPECT_FALSE(resolver_->RevertToAutomatic("veth0", 7));
    EXPECT_EQ(services_->ResolvedDns(7), (Servers{"198.18.7.1"}));
}

// resolved takes the servers and the routing domain in two calls: when the second is
// refused, the link must not keep new servers that no later run would know as set, nor
// lose the servers another program gave it.
TEST_F(ResolverFixture, ResolvedServersGoBackWhenTheDomainIsRefused) {
    MockOptions options;
    options.networkManager = false;
    options.refuseDomains = true;
    // The last field gives eth1 the "~." domain from the start, so its server counts as static
    // before the test, while veth0 begins as automatic. The same refusal is thus tried from both
    // states.
    options.links = {kVeth, {"eth1", 8, false, {}, {"198.18.8.8"}, true}};
    ASSERT_NO_FATAL_FAILURE(Start(options));
    EXPECT_FALSE(resolver_->SetStaticServers("veth0", 7, {"9.9.9.9"}));
    EXPECT_TRUE(resolver_->StaticServers("veth0", 7).empty());
    EXPECT_EQ(services_->ResolvedDns(7), (Servers{"198.18.7.1"})) << "automatic before: its servers stay";
    EXPECT_EQ(services_->Reverts(7), 0) << "a revert would drop them";

    ASSERT_EQ(resolver_->StaticServers("eth1", 8), (Servers{"198.18.8.8"}));
    EXPECT_FALSE(resolver_->SetStaticServers("eth1", 8, {"9.9.9.9"}));
    EXPECT_EQ(services_->ResolvedDns(8), (Servers{"198.18.8.8"})) << "static before: the old servers";
    EXPECT_EQ(services_->Reverts(8), 0);
}

TEST_F(ResolverFixture, BusyLinkFailsAndTheProfileIsPutBack) {
    MockOptions options;
    options.linkBusy = true;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    // The profile was saved but could not be applied: it goes back to what it was.
    EXPECT_FALSE(resolver_->SetStaticServers("eth0", 2, {"1.1.1.1"}));
    EXPECT_TRUE(services_->ProfileDns("eth0").empty());
    EXPECT_FALSE(services_->ProfileIgnoresAutoDns("eth0"));
    EXPECT_FALSE(resolver_->SetStaticServers("veth0", 7, {"1.1.1.1"}));
    EXPECT_FALSE(resolver_->RevertToAutomatic("veth0", 7));
}

TEST_F(ResolverFixture, TextThatIsNoAddressNeverReachesAService) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    // No server at all, a trailing blank, and an IPv6 address, which SetStaticServers() does not
    // take. In the last list the first address is good, but one bad text refuses the whole list.
    for (const Servers& bad : {Servers{}, Servers{"1.1.1.1 "}, Servers{"1.1.1.1", "::1"}}) {
        EXPECT_FALSE(resolver_->SetStaticServers("eth0", 2, bad));
        EXPECT_FALSE(resolver_->SetStaticServers("veth0", 7, bad));
    }
    // Reading calls are allowed, since the backend has to be found out first; no call that writes
    // may appear.
    for (const auto& call : services_->Calls())
        EXPECT_TRUE(call == "GetDeviceByIpIface" || call == "GetSettings") << call;
    // The kernel allows any bytes in a name; D-Bus texts must be UTF-8, and GLib's
    // complaint about one that is not counts as a failure here.
    g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR));
    // The byte 0xff occurs nowhere in UTF-8, so this name cannot be put to a service as text. With
    // index 0 there is no link for resolved either, so nothing is set and the automatic servers
    // come from the files.
    const std::string odd = "eth\xff";
    EXPECT_EQ(resolver_->BackendFor(odd), ResolverBackend::Resolved);
    EXPECT_FALSE(resolver_->SetStaticServers(odd, 0, {"1.1.1.1"}));
    EXPECT_EQ(resolver_->AutomaticServers(odd, 0), (Servers{"198.18.9.9"}));
}

// The system bus as the program reaches it, played by sockets of the test's own: a
// daemon that takes the connection and never answers does not hold the caller for
// good, and one that goes away later ends nothing.
TEST(MachineResolver, ASilentBusDoesNotHoldTheCaller) {
    vok_test::TempFolder folder;
    const std::string path = folder / "silent";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);  // never accepted: the connection waits in the backlog
    // The environment has to be in place before the config is made; a sandbox root would keep the
    // bus from being tried at all.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    unsetenv("VOKDNSOPT_ROOT");
    // If the call hangs, the test must still be able to fail, so the thread is detached and not
    // joined. The promise is shared because such a thread outlives the test body; a plain local
    // would be gone when it finally answers.
    auto answered = std::make_shared<std::promise<bool>>();
    auto future = answered->get_future();
    std::thread([answered] { answered->set_value(MachineResolverConfig().bus == nullptr); }).detach();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "still waiting for the bus";
    EXPECT_TRUE(future.get()) << "no bus to talk to";
}

TEST(MachineResolver, TheBusGoingAwayEndsNothing) {
    auto bus = std::make_unique<PrivateBus>();
    ASSERT_TRUE(bus->Started());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->Address().c_str(), 1);
    unsetenv("VOKDNSOPT_ROOT");
    const SystemResolverConfig config = MachineResolverConfig();
    ASSERT_NE(config.bus, nullptr);
    bus.reset();  // the daemon ends
    // The desktop's main loop runs what the connection leaves for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // GLib ends the process when a shared bus connection closes unless exit-on-close is switched
    // off, and it does so from the main context; that is why the context has to run here. The
    // iteration does not block, so the deadline holds.
    while (!g_dbus_connection_is_closed(config.bus) && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The closed flag can be seen before the closed handlers have run, so ten more rounds, about
    // 100 ms, give them time to take effect.
    for (int i = 0; i < 10; ++i) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(g_dbus_connection_is_closed(config.bus)) << "and the test process is still here";
}

// A sandbox root keeps every change in its own files: no bus, no command.
TEST(SandboxResolver, ActsOnTheRootsFiles) {
    vok_test::TempFolder root;
    vok_test::WriteWholeFile(root / "etc/resolv.conf", "nameserver 198.18.1.1\n");
    setenv("VOKDNSOPT_ROOT", root.path().c_str(), 1);
    const SystemResolverConfig config = MachineResolverConfig();
    EXPECT_EQ(config.bus, nullptr);
    EXPECT_TRUE(config.resolvectl.empty());
    EXPECT_EQ(config.resolvConf, root / "etc/resolv.conf");
    SystemResolver resolver(config);
    EXPECT_EQ(resolver.BackendFor("eth0"), ResolverBackend::File);
    // This server is no stub, so it is reported straight from resolv.conf without a step to an
    // upstream file.
    EXPECT_EQ(resolver.AutomaticServers("eth0", 2), (Servers{"198.18.1.1"}));
    ASSERT_TRUE(resolver.SetStaticServers("eth0", 2, {"9.9.9.9"}));
    EXPECT_EQ(resolver.StaticServers("eth0", 2), (Servers{"9.9.9.9"}));
    // The file as it was before the edit is kept beside it; automatic servers are read from that
    // copy while static ones are in place.
    EXPECT_TRUE(fs::exists(root / "etc/resolv.conf.vokdnsopt-saved"));
}

}  // namespace
