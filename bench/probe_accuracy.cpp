// How closely the DNS probe's elapsed time follows the server's real reply delay.
//
// A loopback lab server holds each reply for d ms; per d the table shows the median and
// the 99th percentile of (measured - d) for ProbeDnsServer, for a bare socket round trip
// of the same query and for kdig +retry=0 against the same server in the same run, and
// how far the probe's median lies above the bare one. kdig prints its time in 0.1 ms
// steps, too coarse to compare with; its column stays for reference only.
//
//   build/bench/vok_bench_probe_accuracy [iterations per delay, default 200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/percentile.h"
#include "app/settings.h"
#include "engine/dns_probe.h"
#include "platform/process/clock.h"
#include "platform/net/udp_socket.h"
#include "tests/lab/child_process.h"
#include "tests/lab/dns_lab_server.h"

namespace {

constexpr int kDelaysMs[] = {0, 1, 5, 20};
constexpr int kWarmUp = 10;
constexpr int kMaxIterations = 5000;
// What the probe may add to a bare send and receive of the same query.
constexpr double kAboveBareMs = 0.05;

using bench::Percentile;

// The time kdig reports in its statistics ("... in 0.1 ms"), in milliseconds.
std::optional<double> KdigTime(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with(";;")) continue;
        const auto in = line.rfind(" in ");
        const auto ms = line.rfind(" ms");
        if (in == std::string::npos || ms == std::string::npos || ms < in) continue;
        const std::string number = line.substr(in + 4, ms - in - 4);
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        if (end != number.c_str()) return value;
    }
    return std::nullopt;
}

// One query on a plain socket: milliseconds from the send to the first datagram back.
std::optional<double> BareRoundTrip(const std::vector<uint8_t>& query,
                                    const lab::DnsLabServer& dns) {
    platform::UdpSocket socket;
    if (!socket.Open()) return std::nullopt;
    std::vector<uint8_t> reply(engine::DnsReplyCapacity);
    int64_t t0 = 0, t1 = 0;
    platform::QueryPerformanceCounter(&t0);
    if (!socket.SendTo(query.data(), query.size(), dns.AddressValue(), dns.Port())) {
        return std::nullopt;
    }
    platform::Datagram datagram;
    if (socket.ReceiveUntil(reply.data(), reply.size(), t0 + 2'000'000'000, &datagram) !=
        platform::ReceiveStatus::Received) {
        return std::nullopt;
    }
    platform::QueryPerformanceCounter(&t1);
    return static_cast<double>(t1 - t0) / 1e6;  // the counter runs at 1e9 per second
}

struct Samples {
    std::vector<double> overhead;
    int failures = 0;
    void Add(std::optional<double> measured, int d) {
        if (measured) {
            overhead.push_back(*measured - d);
        } else {
            ++failures;
        }
    }
    double Median() const { return Percentile(overhead, 0.5); }
    double P99() const { return Percentile(overhead, 0.99); }
};

}  // namespace

int main(int argc, char** argv) {
    int iterations = argc > 1 ? std::atoi(argv[1]) : 200;
    iterations = std::clamp(iterations, 1, kMaxIterations);

    auto dns = lab::DnsLabServer::Start(lab::RandomLoopbackAddress(), 0);
    if (!dns) {
        std::fprintf(stderr, "cannot start the loopback DNS server\n");
        return 1;
    }
    app::ProgramSettings settings = app::Settings();
    settings.dnsPort = dns->Port();
    app::ReplaceSettings(settings);

    const std::string kdig = lab::FindProgram("kdig");
    if (kdig.empty()) std::fprintf(stderr, "kdig not found: its columns stay empty\n");

    std::printf("Probe accuracy on loopback (%s:%u), %d iterations per delay\n",
                dns->Address().c_str(), dns->Port(), iterations);
    std::printf("overhead = measured - d, in ms\n\n");
    std::printf("%6s | %10s %10s | %10s %10s | %12s | %10s %10s | %s\n", "d (ms)", "probe med",
                "probe p99", "bare med", "bare p99", "probe-bare", "kdig med", "kdig p99",
                "failures probe/bare/kdig");
    std::printf(
        "-------+-----------------------+-----------------------+--------------+-------"
        "----------------+-------------------------\n");

    bool goalsMet = true;
    std::mt19937 shuffler(20261218);  // fixed: runs are comparable
    for (const int d : kDelaysMs) {
        const std::string name = "d" + std::to_string(d) + ".bench.test";
        lab::DnsScript script = lab::DnsScript::A({"10.0.0.1"});
        script.delay = std::chrono::milliseconds(d);
        dns->Script(name, script);

        const std::vector<uint8_t> bareQuery = engine::BuildDnsQuery(name, 0x4242);
        const std::vector<std::string> kdigArgs = {
            kdig, "+retry=0", "+timeout=2", "@" + dns->Address(), "-p", std::to_string(dns->Port()),
            name};
        Samples probe, bare, other;
        for (int i = -kWarmUp; i < iterations; ++i) {
            // Interleaved in a shuffled order, so that all three see the same load and
            // none follows another more often (a server thread still awake from the
            // previous query answers faster than one woken from a long sleep).
            std::optional<double> measured, bareMeasured, kdigMeasured;
            int order[3] = {0, 1, 2};
            std::shuffle(std::begin(order), std::end(order), shuffler);
            for (const int tool : order) {
                switch (tool) {
                    case 0: {
                        platform::Ipv4Address answer = 0;
                        float elapsed = 0;
                        if (engine::ProbeDnsServer(name, dns->AddressValue(), &answer, &elapsed)) {
                            measured = elapsed;
                        }
                        break;
                    }
                    case 1:
                        bareMeasured = BareRoundTrip(bareQuery, *dns);
                        break;
                    default:
                        if (!kdig.empty()) {
                            kdigMeasured =
                                KdigTime(lab::RunProgram(kdigArgs, std::chrono::seconds(5)).output);
                        }
                        break;
                }
            }
            if (i < 0) continue;
            probe.Add(measured, d);
            bare.Add(bareMeasured, d);
            if (!kdig.empty()) other.Add(kdigMeasured, d);
        }
        const double aboveBare = probe.Median() - bare.Median();
        std::printf("%6d | %10.4f %10.4f | %10.4f %10.4f | %12.4f | ", d, probe.Median(),
                    probe.P99(), bare.Median(), bare.P99(), aboveBare);
        if (other.overhead.empty()) {
            std::printf("%10s %10s |", "-", "-");
        } else {
            std::printf("%10.4f %10.4f |", other.Median(), other.P99());
        }
        std::printf(" %d / %d / %d\n", probe.failures, bare.failures, other.failures);

        goalsMet = goalsMet && probe.failures == 0 && bare.failures == 0 &&
                   probe.Median() < 0.1 && probe.P99() < 0.5 && aboveBare <= kAboveBareMs;
    }
    std::printf("\ngoals (median < 0.1 ms, p99 < 0.5 ms, median at most %.2f ms above the bare "
                "round trip): %s\n",
                kAboveBareMs, goalsMet ? "met" : "NOT met");
    return 0;
}
