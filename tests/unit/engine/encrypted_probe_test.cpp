// The probes of IPv6, DNS over TLS and DNS over HTTPS servers against a real unbound in
// a private network, checked against kdig on the same server; and the IPv6 probe's
// checks of the reply's source, ID and question against a scripted peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "app/settings.h"
#include "engine/dns_probe.h"
#include "engine/measurement.h"
#include "engine/server_probe.h"
#include "engine/tls_probe.h"
#include "online/doh_client.h"
#include "online/http_request.h"
#include "platform/net/udp_socket.h"
#include "platform/process/clock.h"
#include "tests/lab/child_process.h"
#include "tests/lab/dns_lab_server.h"
#include "tests/lab/http_lab_server.h"
#include "tests/lab/private_network.h"
#include "tests/lab/unbound_lab.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// The lab addresses of the server. The tests enter the private network with them before anything
// binds there.
constexpr const char* kV4 = "127.0.0.53";
constexpr const char* kV6 = "2001:db8::53";

// The parse result is used unchecked, so the text must be a valid address.
platform::IpAddress Ip(const std::string& text) { return *platform::ParseIpAddress(text); }

// The lab: unbound on an IPv4 and an IPv6 address with the six test sites' records.
class EncryptedProbe : public ::testing::Test {
protected:
    // The order matters: the addresses must exist before unbound binds them, and its ports and CA
    // file are known only once it runs, so the settings come last. A machine that cannot provide
    // the network or the server skips the tests instead of failing them.
    void SetUp() override {
        std::string why;
        // The server's addresses, and the web sites' that its records name.
        std::vector<std::string> addresses = {kV4, kV6, "2001:db8::54"};
        for (int i = 1; i <= 6; ++i) addresses.push_back(SiteAddress(i, true));
        if (!lab::EnterPrivateNetwork(addresses, &why)) GTEST_SKIP() << why;
        lab::UnboundLab::Options options;
        options.addresses = {kV4, kV6};
        for (int i = 1; i <= 6; ++i) {
            // Every site has a record of both types with different addresses, so an answer shows
            // which type was asked for.
            const std::string host = "s" + std::to_string(i) + ".lab.test.";
            options.records.push_back(host + " A " + SiteAddress(i, false));
            options.records.push_back(host + " AAAA " + SiteAddress(i, true));
        }
        unbound_ = lab::UnboundLab::Start(options, &why);
        if (!unbound_) GTEST_SKIP() << why;
        auto settings = app::Settings();
        settings.tlsCaFile = unbound_->CaFile();
        settings.dnsPort = unbound_->UdpPort();
        app::ReplaceSettings(settings);
        ASSERT_TRUE(online::EnsureNetLibrary());
    }

    static std::string SiteAddress(int i, bool v6) {
        return (v6 ? "2001:db8::" : "127.0.0.") + std::to_string(100 + i);
    }

    // An IPv6 address needs brackets, or its colons could not be told from the one before the
    // port. The part after # is the name the certificate must carry, which lets a test ask for a
    // wrong one.
    std::string Tls(const std::string& address, const std::string& name = lab::UnboundLab::kServerName) const {
        const bool v6 = address.find(':') != std::string::npos;
        return "tls://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(unbound_->TlsPort()) +
               "#" + name;
    }
    // The part after @ is the address to connect to, so the host in the URL needs no lookup and
    // serves for the certificate check. It comes last and has no port, so an IPv6 address goes
    // there without brackets.
    std::string Https(const std::string& bootstrap) const {
        return std::string("https://") + lab::UnboundLab::kServerName + ":" +
               std::to_string(unbound_->HttpsPort()) + "/dns-query@" + bootstrap;
    }

    // kdig's answer (the last address line of +short) for name over the given transport.
    std::string Kdig(const std::string& server, const std::string& name, const std::string& type,
                     const std::vector<std::string>& transport) const {
        const std::string kdig = lab::FindProgram("kdig");
        std::vector<std::string> argv = {kdig, "@" + server, "+short", "+time=2", "+retry=0"};
        argv.insert(argv.end(), transport.begin(), transport.end());
        // Any TLS option makes kdig use TLS: only for the encrypted transports.
        if (transport.size() > 2) {
            argv.insert(argv.end(), {"+tls-ca=" + unbound_->CaFile(),
                                     std::string("+tls-hostname=") + lab::UnboundLab::kServerName});
        }
        argv.insert(argv.end(), {name, type});
        std::istringstream lines(lab::RunProgram(argv, 10s).output);
        std::string line, last;
        while (std::getline(lines, line)) {
            // Lines that are not addresses are passed over, and later addresses replace earlier
            // ones. With none the result is empty, which the caller has to check.
            if (platform::ParseIpAddress(line)) last = line;
        }
        return last;
    }

    // Stays null when SetUp skips, but then the test body does not run, so tests use it without a
    // check.
    std::unique_ptr<lab::UnboundLab> unbound_;
};

TEST_F(EncryptedProbe, AnswersAgreeWithKdigOverEveryTransport) {
    if (lab::FindProgram("kdig").empty()) GTEST_SKIP() << "kdig is not installed";
    const std::string tlsPort = std::to_string(unbound_->TlsPort());
    const std::string httpsPort = std::to_string(unbound_->HttpsPort());
    struct Row {
        std::string server;       // our text
        std::string kdigServer;   // kdig's @server
        std::vector<std::string> kdigTransport;
        const char* type;
    };
    // Covers each form of server text. The bare IPv6 address takes its port from the dnsPort
    // setting, the bracketed one carries its own, and the tls and https texts name the port and
    // the certificate's host.
    const Row rows[] = {
        {kV6, kV6, {"-p", std::to_string(unbound_->UdpPort())}, "AAAA"},
        {"[" + std::string(kV6) + "]:" + std::to_string(unbound_->UdpPort()), kV6,
         {"-p", std::to_string(unbound_->UdpPort())}, "AAAA"},
        {Tls(kV4), kV4, {"-p", tlsPort, "+tls"}, "A"},
        {Tls(kV6), kV6, {"-p", tlsPort, "+tls"}, "AAAA"},
        {Https(kV4), kV4, {"-p", httpsPort, "+https=/dns-query"}, "A"},
        {Https(kV6), kV6, {"-p", httpsPort, "+https=/dns-query"}, "AAAA"},
    };
    for (const Row& row : rows) {
        // One probe object serves both names and the missing one, so the encrypted kinds are also
        // used for several queries in a row.
        const auto probe = ServerProbe::For(row.server);
        // The upper-case name must find a record stored in lower case.
        for (const char* name : {"s1.lab.test", "S3.LAB.TEST"}) {
            const std::string expected = Kdig(row.kdigServer, name, row.type, row.kdigTransport);
            // Without this, two empty results could pass for agreement.
            ASSERT_FALSE(expected.empty()) << row.server << " " << name;
            platform::IpAddress answer;
            float ms = -1;
            ASSERT_TRUE(probe->Resolve(name, &answer, &ms)) << row.server << " " << name << ": " << probe->Failure();
            EXPECT_EQ(platform::FormatIpAddress(answer), expected) << row.server << " " << name;
            EXPECT_GT(ms, 0.0f) << row.server;
            EXPECT_LT(ms, 1000.0f) << row.server;
        }
        platform::IpAddress answer;
        EXPECT_FALSE(probe->Resolve("missing.lab.test", &answer, nullptr)) << row.server;
        // Only the texts with "://" set up a connection. For plain UDP the value stays negative.
        EXPECT_EQ(probe->HandshakeMs() >= 0, row.server.find("://") != std::string::npos) << row.server;
    }
}

TEST_F(EncryptedProbe, TlsKeepsOneConnectionAndTimesItsSetUpApart) {
    TlsProbe probe(Ip(kV4), unbound_->TlsPort(), lab::UnboundLab::kServerName, unbound_->CaFile());
    // Negative means that no set-up has been timed: the constructor does not connect, the first
    // Resolve does.
    EXPECT_LT(probe.HandshakeMs(), 0.0f);
    std::vector<float> times;
    for (int i = 1; i <= 6; ++i) {
        platform::IpAddress answer;
        float ms = -1;
        ASSERT_TRUE(probe.Resolve("s" + std::to_string(i) + ".lab.test", DnsTypeA, &answer, &ms)) << probe.Failure();
        EXPECT_EQ(platform::FormatIpAddress(answer), "127.0.0." + std::to_string(100 + i));
        times.push_back(ms);
    }
    EXPECT_EQ(probe.Connections(), 1);
    EXPECT_GT(probe.HandshakeMs(), 0.0f);
    // A query over the kept connection costs far less than the set-up did.
    std::sort(times.begin(), times.end());
    // times[2] is the third smallest of six, so one or two slow queries do not decide the result.
    // Had the set-up been counted in each query, this value could not stay below it.
    EXPECT_LT(times[2], probe.HandshakeMs()) << "median " << times[2] << " ms";
}

// A kept connection that the server closed while the probe was away (a slow web
// request) is opened again for the next query, without the signal a write to a closed
// connection raises.
TEST(TlsProbeIdle, ReopensAConnectionTheServerClosed) {
    std::string why;
    if (!lab::EnterPrivateNetwork({kV4}, &why)) GTEST_SKIP() << why;
    lab::UnboundLab::Options options;
    options.addresses = {kV4};
    options.records = {"s1.lab.test. A 127.0.0.101"};
    // The server drops a connection after 100 ms of idleness. The 400 ms sleep in the loop is well
    // beyond that, so each later query finds its connection closed.
    options.extra = {"tcp-idle-timeout: 100"};
    auto unbound = lab::UnboundLab::Start(options, &why);
    if (!unbound) GTEST_SKIP() << why;
    TlsProbe probe(Ip(kV4), unbound->TlsPort(), lab::UnboundLab::kServerName, unbound->CaFile());
    for (int i = 0; i < 3; ++i) {
        platform::IpAddress answer;
        ASSERT_TRUE(probe.Resolve("s1.lab.test", DnsTypeA, &answer, nullptr)) << i << ": " << probe.Failure();
        EXPECT_EQ(platform::FormatIpAddress(answer), "127.0.0.101");
        std::this_thread::sleep_for(400ms);
    }
    // One connection for each of the three queries; the sleep after the last one opens nothing.
    EXPECT_EQ(probe.Connections(), 3);
}

TEST_F(EncryptedProbe, HttpsReusesOneHttp2Connection) {
    online::DohClient doh(std::string("https://") + lab::UnboundLab::kServerName + ":" +
                              std::to_string(unbound_->HttpsPort()) + "/dns-query",
                          lab::UnboundLab::kServerName, unbound_->HttpsPort(), Ip(kV6), unbound_->CaFile());
    for (int i = 1; i <= 6; ++i) {
        // DNS over HTTPS customarily sends ID 0, since the HTTP exchange already ties a reply to
        // its query.
        const auto query = BuildDnsQuery("s" + std::to_string(i) + ".lab.test", 0, DnsTypeAaaa);
        std::vector<uint8_t> reply;
        float ms = -1;
        ASSERT_TRUE(doh.Exchange(query, &reply, &ms)) << doh.Failure();
        // The client hands back raw bytes, so matching them to the query and reading the address
        // are separate steps here.
        EXPECT_TRUE(IsReplyToQuery(reply, query));
        platform::IpAddress answer;
        ASSERT_TRUE(ExtractFirstAddress(reply, DnsTypeAaaa, &answer));
        EXPECT_EQ(platform::FormatIpAddress(answer), "2001:db8::" + std::to_string(100 + i));
    }
    // HTTP/2 and a count of 1 together show that all six exchanges shared a connection.
    EXPECT_EQ(doh.HttpVersion(), "2");
    EXPECT_EQ(doh.Connections(), 1);
    EXPECT_GT(doh.HandshakeMs(), 0.0f);
}

// A whole measurement over each protocol: the six sites resolved through the one
// connection, each web request sent to the address of the family asked for.
TEST_F(EncryptedProbe, MeasuresEverySiteOverTheServersProtocol) {
    lab::HttpLabServer web;
    // Both lists are in site order, one for each family, so the request counts reveal which
    // address of a site was contacted.
    std::vector<uint32_t> v4Sites, v6Sites;
    for (int i = 1; i <= 6; ++i) {
        v4Sites.push_back(web.AddSiteAt(SiteAddress(i, false), {}));
        v6Sites.push_back(web.AddSiteAt(SiteAddress(i, true), {}));
        ASSERT_NE(v4Sites.back(), 0u);
        ASSERT_NE(v6Sites.back(), 0u);
    }
    auto settings = app::Settings();
    // The hosts must be those in unbound's records, s1 to s6. The web port is known only now that
    // the web server runs, so the settings are replaced here, before the first measurement.
    for (int i = 0; i < TestSiteCount; ++i) settings.testSiteHosts[i] = "s" + std::to_string(i + 1) + ".lab.test";
    settings.webPort = web.Port();
    app::ReplaceSettings(settings);

    struct Row {
        std::string server;
        bool v6;
        bool encrypted;
    };
    const Row rows[] = {{kV6, true, false}, {Tls(kV4), false, true}, {Tls(kV6), true, true},
                        {Https(kV4), false, true}, {Https(kV6), true, true}};
    // The web server's counts add up over the rows, so the expected totals do too. After the last
    // row they are 2 for IPv4 and 3 for IPv6.
    int v4Requests = 0, v6Requests = 0;
    for (const Row& row : rows) {
        const float mean = MeasureServer(row.server);
        // MeasureServer appends its record, so the last index belongs to this call; the same index
        // fetches the details below.
        const uint32_t index = static_cast<uint32_t>(MeasurementCache().size() - 1);
        const ServerMeasurement& record = MeasurementCache()[index];
        EXPECT_EQ(record.address, row.server);
        ASSERT_EQ(record.resolveMs.size(), 6u) << row.server;
        for (size_t s = 0; s < 6; ++s) {
            EXPECT_LT(record.resolveMs[s], 1000.0f) << row.server << " site " << s;
            EXPECT_LT(record.accessMs[s], 1000.0f) << row.server << " site " << s;
        }
        EXPECT_LT(mean, 1000.0f) << row.server;
        const ProbeDetails details = MeasurementDetails(index);
        EXPECT_EQ(details.handshakeMs > 0, row.encrypted) << row.server;
        EXPECT_TRUE(details.failure.empty()) << row.server << ": " << details.failure;
        // Only the family of this row goes up. Checking both totals afterwards also shows that no
        // request went to a site's other address.
        ++(row.v6 ? v6Requests : v4Requests);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(web.RequestCount(v4Sites[i]), v4Requests) << row.server << " site " << i;
            EXPECT_EQ(web.RequestCount(v6Sites[i]), v6Requests) << row.server << " site " << i;
        }
    }
}

// A server whose certificate is refused fails its first two sites with the reason and
// is not asked for the others.
TEST_F(EncryptedProbe, RefusedServerStopsAfterTwoSitesWithItsReason) {
    const float mean = MeasureServer(Tls(kV4, "other.lab.test"));
    // With no site measured, the mean is the failure value itself.
    EXPECT_EQ(mean, FailureMs);
    const ProbeDetails details = MeasurementDetails(static_cast<uint32_t>(MeasurementCache().size() - 1));
    EXPECT_NE(details.failure.find("hostname mismatch"), std::string::npos) << details.failure;
    // The certificate is refused during the set-up, so there is no completed handshake to time.
    EXPECT_LT(details.handshakeMs, 0.0f);
    // The record keeps six entries, and the sites after the stop carry the same failure value as
    // the two that were tried.
    EXPECT_EQ(MeasurementCache().back().resolveMs, std::vector<float>(6, FailureMs));
}

// A certificate that is not for the name, or a CA that is not trusted, is a failure
// with its reason, never an answer.
TEST_F(EncryptedProbe, UnverifiedServersFailWithTheReason) {
    struct Row {
        std::string server;
        bool labCa;
        const char* reason;
    };
    const Row rows[] = {
        {Tls(kV4, "other.lab.test"), true, "certificate verify failed: hostname mismatch"},
        {Tls(kV4), false, "certificate verify failed: unable to get local issuer certificate"},
        {"https://other.lab.test:" + std::to_string(unbound_->HttpsPort()) + "/dns-query@" + kV4, true,
         "SSL: no alternative certificate subject name matches target host name 'other.lab.test'"},
        {Https(kV4), false, "SSL certificate problem: unable to get local issuer certificate"},
        {"tls://127.0.0.54:" + std::to_string(unbound_->TlsPort()) + "#dns.lab.test", true, "Connection refused"},
    };
    for (const Row& row : rows) {
        auto settings = app::Settings();
        // Set for every row, so that one row's CA does not carry over to the next, and before the
        // probe is made.
        settings.tlsCaFile = row.labCa ? unbound_->CaFile() : "";
        app::ReplaceSettings(settings);
        const auto probe = ServerProbe::For(row.server);
        platform::IpAddress answer;
        // A value no measurement gives, so the check below shows that a failure leaves the time
        // untouched.
        float ms = -7;
        EXPECT_FALSE(probe->Resolve("s1.lab.test", &answer, &ms)) << row.server;
        EXPECT_EQ(ms, -7) << row.server;
        EXPECT_NE(probe->Failure().find(row.reason), std::string::npos) << row.server << ": " << probe->Failure();
    }
}

// A peer on the IPv6 lab address that sends every kind of wrong datagram before the
// right one: the probe must take only the last.
TEST(Ipv6Probe, TakesOnlyTheReplyFromTheServerWithItsIdAndQuestion) {
    std::string why;
    if (!lab::EnterPrivateNetwork({kV6, "2001:db8::54"}, &why)) GTEST_SKIP() << why;
    // One socket differs from the real server only in its port, another only in its address, so
    // each source check is tested alone. The server binds first because the last socket needs its
    // port number.
    platform::UdpSocket server, otherPort, otherAddress;
    ASSERT_TRUE(server.Open(true) && server.Bind(Ip(kV6), 0));
    ASSERT_TRUE(otherPort.Open(true) && otherPort.Bind(Ip(kV6), 0));
    ASSERT_TRUE(otherAddress.Open(true) && otherAddress.Bind(Ip("2001:db8::54"), server.LocalPort()));
    const uint16_t port = server.LocalPort();

    std::thread peer([&] {
        std::vector<uint8_t> buffer(512);
        platform::Datagram from;
        int64_t now = 0, frequency = 0;
        platform::QueryPerformanceCounter(&now);
        platform::QueryPerformanceFrequency(&frequency);
        // The frequency is the number of ticks in a second, so the peer waits at most five
        // seconds. It then returns without replying, which lets the join below finish even if no
        // query came.
        if (server.ReceiveUntil(buffer.data(), buffer.size(), now + 5 * frequency, &from) !=
            platform::ReceiveStatus::Received) {
            return;
        }
        const std::vector<uint8_t> query(buffer.begin(), buffer.begin() + from.size);
        lab::DnsScript decoy;
        // The decoys are well-formed replies with an address of their own, so accepting one would
        // show in the answer.
        decoy.ipv6 = {"2001:db8::666"};
        const std::vector<uint8_t> wrong = lab::BuildDnsReply(query, decoy);
        std::vector<uint8_t> wrongId = wrong, wrongQuestion = wrong;
        // Byte 1 is the low half of the ID; inverting it is sure to give a different ID.
        wrongId[1] ^= 0xFF;
        // Offset 12 holds the label's length, so 13 is its first letter: 's' (0x73) ^ 0x21 is 'R'
        // (0x52), which turns s1 into R1. Flipping 0x20 alone would give 'S', which is the same
        // name in DNS.
        wrongQuestion[13] ^= 0x20 ^ 0x01;  // a letter of the name changed (not its case)
        otherPort.SendTo(wrong.data(), wrong.size(), from.fromAddress, from.fromPort);
        otherAddress.SendTo(wrong.data(), wrong.size(), from.fromAddress, from.fromPort);
        server.SendTo(wrongId.data(), wrongId.size(), from.fromAddress, from.fromPort);
        server.SendTo(wrongQuestion.data(), wrongQuestion.size(), from.fromAddress, from.fromPort);
        lab::DnsScript right;
        right.ipv6 = {"2001:db8::7"};
        const std::vector<uint8_t> reply = lab::BuildDnsReply(query, right);
        server.SendTo(reply.data(), reply.size(), from.fromAddress, from.fromPort);
    });
    platform::IpAddress answer;
    const bool ok = ProbeUdpServer("s1.lab.test", Ip(kV6), port, DnsTypeAaaa, &answer);
    // The join has to come before the assertion: a failed ASSERT returns at once, and destroying a
    // thread that was not joined ends the program. It also keeps the sockets alive while the peer
    // uses them.
    peer.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(platform::FormatIpAddress(answer), "2001:db8::7");
}

}  // namespace
}  // namespace engine
