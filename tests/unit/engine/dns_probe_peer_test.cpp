// The probe against a real DNS server (dnsmasq), checked against dig on the same server.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/dns_probe.h"
#include "platform/process/random.h"
#include "tests/lab/child_process.h"
#include "tests/lab/dns_lab_server.h"

namespace {

using namespace std::chrono_literals;

// A running server and the place where it listens. The Peer owns the child process, and a null
// process means that no server came up.
struct Peer {
    std::unique_ptr<lab::ChildProcess> process;
    std::string address;
    uint16_t port = 0;
};

// One try of one second keeps a call short while the server is not listening yet, so the start-up
// loop can soon ask again.
std::vector<std::string> DigArgs(const std::string& dig, const Peer& peer,
                                 const std::string& name) {
    return {dig, "@" + peer.address, "-p", std::to_string(peer.port), "+short", "+time=1",
            "+tries=1", name};
}

// First line of dig +short that is an IPv4 address (CNAME targets come first); empty
// when there is none.
std::string FirstAddress(const std::string& digOutput) {
    std::istringstream lines(digOutput);
    std::string line;
    while (std::getline(lines, line)) {
        if (platform::ParseDottedQuad(line) != platform::kAddressNone &&
            line.find_first_not_of("0123456789.") == std::string::npos) {
            return line;
        }
    }
    return {};
}

// dnsmasq on a random loopback address and port, serving only the records given;
// waits until dig gets the first record's answer.
Peer StartDnsmasq(const std::string& dnsmasq, const std::string& dig,
                  const std::vector<std::string>& records, const std::string& readyName,
                  const std::string& readyAnswer) {
    // The chosen port may be in use, in which case dnsmasq exits; the next attempt draws a new
    // address and port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Peer peer;
        peer.address = lab::RandomLoopbackAddress();
        uint16_t random = 0;
        platform::FillRandom(&random, sizeof random);
        // Gives ports 20000 to 59999, which fit in 16 bits: 65535 % 40000 is 25535, so the port is
        // 45535.
        peer.port = static_cast<uint16_t>(20000 + random % 40000);
        // With --no-daemon the server stays the spawned child itself, so Running() and the
        // ownership in Peer apply to it. The other switches keep the machine's own configuration,
        // hosts file and upstream servers out of the answers.
        std::vector<std::string> argv = {dnsmasq,
                                         "--no-daemon",
                                         "--conf-file=/dev/null",
                                         "--no-resolv",
                                         "--no-hosts",
                                         "--pid-file=",
                                         "--listen-address=" + peer.address,
                                         "--bind-interfaces",
                                         "--port=" + std::to_string(peer.port)};
        argv.insert(argv.end(), records.begin(), records.end());
        peer.process = lab::ChildProcess::Spawn(argv);
        if (!peer.process) continue;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // A child that has exited ends the wait at once and leads to the next attempt; a live one
        // gets ten seconds to answer.
        while (peer.process->Running() && std::chrono::steady_clock::now() < deadline) {
            if (FirstAddress(lab::RunProgram(DigArgs(dig, peer, readyName), 3s).output) ==
                readyAnswer) {
                return peer;
            }
        }
    }
    return {};
}

TEST(ProbeAgainstDnsmasq, AgreesWithDig) {
    const std::string dnsmasq = lab::FindProgram("dnsmasq");
    const std::string dig = lab::FindProgram("dig");
    if (dnsmasq.empty() || dig.empty()) GTEST_SKIP() << "dnsmasq or dig is not installed";

    const std::vector<std::string> records = {
        "--address=/plain.lab.test/10.20.30.40",
        "--host-record=host.lab.test,10.1.2.3",
        "--cname=alias.lab.test,host.lab.test",
        "--host-record=six.lab.test,fd00::6",
        "--address=/gone.lab.test/",  // name error for the whole domain
    };
    Peer peer = StartDnsmasq(dnsmasq, dig, records, "plain.lab.test", "10.20.30.40");
    ASSERT_TRUE(peer.process) << "dnsmasq did not come up";
    // ProbeDnsServer takes no port, so the random one has to reach it through the settings before
    // the first probe.
    app::ProgramSettings settings = app::Settings();
    settings.dnsPort = peer.port;
    app::ReplaceSettings(settings);

    struct Row {
        const char* name;
        const char* expected;  // nullptr: no address
    };
    const Row rows[] = {
        {"plain.lab.test", "10.20.30.40"},
        {"host.lab.test", "10.1.2.3"},
        {"alias.lab.test", "10.1.2.3"},  // CNAME then A
        {"six.lab.test", nullptr},       // AAAA only: no data for A
        {"gone.lab.test", nullptr},      // NXDOMAIN
    };
    for (const auto& row : rows) {
        // dig is checked against the fixed value first and the probe against dig afterwards, so a
        // failure shows whether the server's records or the probe differ.
        const std::string digAnswer =
            FirstAddress(lab::RunProgram(DigArgs(dig, peer, row.name), 5s).output);
        EXPECT_EQ(digAnswer, row.expected ? row.expected : "") << row.name;

        platform::Ipv4Address answer = 0;
        float elapsed = -1;
        const bool ok = engine::ProbeDnsServer(row.name, platform::ParseDottedQuad(peer.address),
                                               &answer, &elapsed);
        // A name without an IPv4 address must make the probe fail, whether the server reports no
        // data or a name error.
        EXPECT_EQ(ok, !digAnswer.empty()) << row.name;
        if (ok) {
            EXPECT_EQ(platform::FormatDottedQuad(answer), digAnswer) << row.name;
            EXPECT_GT(elapsed, 0.0f) << row.name;
        }
    }
}

}  // namespace
