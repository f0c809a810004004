// The DNS over TLS and DNS over HTTPS probes beside kdig, against one unbound on
// loopback in a private network namespace (run as root or with user namespaces).
//
// Per-query: 200 queries over one kept connection (kdig +keepopen), median and p99 of
// each query's time and how far the probe's median lies above kdig's. Set-up: 30 fresh
// connections each, the set-up plus the first answer (what kdig's first time holds),
// and the probe's handshake alone. kdig prints its times in 0.1 ms steps.
//
//   build/bench/vok_bench_encrypted_probe [queries, default 200] [connections, default 30]
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/kdig_times.h"
#include "bench/percentile.h"
#include "engine/dns_probe.h"
#include "engine/tls_probe.h"
#include "online/doh_client.h"
#include "online/http_request.h"
#include "tests/lab/child_process.h"
#include "tests/lab/private_network.h"
#include "tests/lab/unbound_lab.h"

namespace {

using bench::Percentile;
using namespace std::chrono_literals;

// unbound listens on this address and both the probes and kdig ask it, so the two sides of each
// comparison share one server.
constexpr const char* kServer = "127.0.0.53";
constexpr const char* kName = "s1.lab.test";
// Goals: what the probe may add per query to kdig's time, and the set-up no slower.
constexpr double kPerQueryGoalMs = 0.05;

// Repeats the name once per query in a single kdig run, so +keepopen can carry them all over one
// connection; with queries at 1 the run measures a fresh connection. +retry=0 keeps a failed query
// from being sent again, and the 120 s limit covers the whole run.
std::vector<double> Kdig(const lab::UnboundLab& unbound, bool https, int queries) {
    std::vector<std::string> argv = {lab::FindProgram("kdig"), std::string("@") + kServer, "-p",
                                     std::to_string(https ? unbound.HttpsPort() : unbound.TlsPort()),
                                     "+tls-ca=" + unbound.CaFile(),
                                     std::string("+tls-hostname=") + lab::UnboundLab::kServerName,
                                     "+keepopen", "+time=5", "+retry=0"};
    if (https) argv.push_back("+https=/dns-query");
    for (int i = 0; i < queries; ++i) argv.push_back(kName);
    return bench::KdigTimes(lab::RunProgram(argv, 120s).output);
}

// The series can be shorter than the counts asked for, because failed exchanges leave no sample.
// kdig gives no separate set-up time, so its handshake stays empty.
struct Series {
    std::vector<double> perQuery;   // kept connection, from the second query on
    std::vector<double> firstAnswer;  // set-up plus the first answer, one per connection
    std::vector<double> handshake;    // the set-up alone (the probe only)
};

// Measures the kept connection first, then fresh ones with a new probe each.
Series ProbeTls(const lab::UnboundLab& unbound, int queries, int connections) {
    Series s;
    const auto address = *platform::ParseIpAddress(kServer);
    {
        engine::TlsProbe probe(address, unbound.TlsPort(), lab::UnboundLab::kServerName, unbound.CaFile());
        // Runs one query more than asked for and drops the first, which falls together with the
        // set-up: 200 queries mean 201 calls and at most 200 samples.
        for (int i = 0; i <= queries; ++i) {
            platform::IpAddress answer;
            float ms = 0;
            if (!probe.Resolve(kName, engine::DnsTypeA, &answer, &ms)) continue;
            if (i > 0) s.perQuery.push_back(ms);
        }
    }
    for (int c = 0; c < connections; ++c) {
        engine::TlsProbe probe(address, unbound.TlsPort(), lab::UnboundLab::kServerName, unbound.CaFile());
        platform::IpAddress answer;
        float ms = 0;
        if (!probe.Resolve(kName, engine::DnsTypeA, &answer, &ms)) continue;
        s.handshake.push_back(probe.HandshakeMs());
        // The set-up time is kept apart from ms, so the two are added to match kdig's first time:
        // a handshake of 1.5 ms and an answer in 0.2 ms are stored as 1.7.
        s.firstAnswer.push_back(probe.HandshakeMs() + ms);
    }
    return s;
}

// Follows the same two phases as ProbeTls, so both protocols yield series that Compare can treat
// alike.
Series ProbeHttps(const lab::UnboundLab& unbound, int queries, int connections) {
    Series s;
    const auto address = *platform::ParseIpAddress(kServer);
    // The URL carries the server's name rather than its address, which is handed to the client
    // separately. The path is the one kdig gets in +https.
    const std::string url = std::string("https://") + lab::UnboundLab::kServerName + ":" +
                            std::to_string(unbound.HttpsPort()) + "/dns-query";
    // Built once, outside the timed exchanges, and sent unchanged each time.
    const auto query = engine::BuildDnsQuery(kName, 0, engine::DnsTypeA);
    {
        online::DohClient doh(url, lab::UnboundLab::kServerName, unbound.HttpsPort(), address, unbound.CaFile());
        for (int i = 0; i <= queries; ++i) {
            std::vector<uint8_t> reply;
            float ms = 0;
            if (!doh.Exchange(query, &reply, &ms)) continue;
            if (i > 0) s.perQuery.push_back(ms);
        }
    }
    for (int c = 0; c < connections; ++c) {
        online::DohClient doh(url, lab::UnboundLab::kServerName, unbound.HttpsPort(), address, unbound.CaFile());
        std::vector<uint8_t> reply;
        float ms = 0;
        if (!doh.Exchange(query, &reply, &ms)) continue;
        s.handshake.push_back(doh.HandshakeMs());
        s.firstAnswer.push_back(doh.HandshakeMs() + ms);
    }
    return s;
}

// Gathers kdig's side in the shape of the probe's series, so that equal positions in Compare hold
// equal kinds of time.
Series KdigSeries(const lab::UnboundLab& unbound, bool https, int queries, int connections) {
    Series s;
    // The extra query pays for the set-up: for 200 queries kdig is asked for 201 times and the
    // first is left out below.
    const std::vector<double> kept = Kdig(unbound, https, queries + 1);
    // The size test keeps begin() + 1 valid when kdig printed nothing, and a lone time is a set-up
    // time, not a kept-connection one.
    if (kept.size() > 1) s.perQuery.assign(kept.begin() + 1, kept.end());
    for (int c = 0; c < connections; ++c) {
        // Each call starts a new kdig process and so a new connection, whose only time holds the
        // set-up and the answer.
        const std::vector<double> one = Kdig(unbound, https, 1);
        if (!one.empty()) s.firstAnswer.push_back(one.front());
    }
    return s;
}

// The sample count is printed beside the figures, so a series thinned by failures can be told from
// a full one.
void Line(const char* what, const std::vector<double>& values) {
    std::printf("  %-34s n=%-4zu median %8.3f ms   p99 %8.3f ms\n", what, values.size(), Percentile(values, 0.5),
                Percentile(values, 0.99));
}

// Prints both sides and returns true only when both goals are met; the set-up alone is shown for
// information and decides nothing.
bool Compare(const char* protocol, const Series& probe, const Series& kdig) {
    std::printf("%s\n", protocol);
    Line("probe, per query (kept connection)", probe.perQuery);
    Line("kdig,  per query (kept connection)", kdig.perQuery);
    Line("probe, set-up + first answer", probe.firstAnswer);
    Line("kdig,  set-up + first answer", kdig.firstAnswer);
    Line("probe, set-up alone", probe.handshake);
    // Compares medians, so a few slow queries do not decide the result. Medians of 0.12 and 0.10
    // ms give +0.02 and meet the 0.05 goal; 0.16 against 0.10 gives +0.06 and misses it.
    const double above = Percentile(probe.perQuery, 0.5) - Percentile(kdig.perQuery, 0.5);
    const double setUp = Percentile(probe.firstAnswer, 0.5) - Percentile(kdig.firstAnswer, 0.5);
    const bool perQueryOk = above <= kPerQueryGoalMs;
    // No allowance here: an equal median passes, anything above kdig's misses.
    const bool setUpOk = setUp <= 0.0;
    std::printf("  per query above kdig: %+.3f ms (goal <= %.2f)  %s\n", above, kPerQueryGoalMs,
                perQueryOk ? "ok" : "MISSED");
    std::printf("  set-up + first answer above kdig: %+.3f ms (goal <= 0)  %s\n\n", setUp, setUpOk ? "ok" : "MISSED");
    return perQueryOk && setUpOk;
}

}  // namespace

int main(int argc, char** argv) {
    const int queries = argc > 1 ? std::atoi(argv[1]) : 200;
    const int connections = argc > 2 ? std::atoi(argv[2]) : 30;
    // atoi turns text that is not a number into 0, so such an argument also ends here with the
    // usage line.
    if (queries < 1 || connections < 1) {
        std::fprintf(stderr, "usage: vok_bench_encrypted_probe [queries] [connections]\n");
        return 2;
    }
    if (lab::FindProgram("kdig").empty()) {
        std::fprintf(stderr, "kdig (knot-dnsutils) is not installed\n");
        return 1;
    }
    std::string why;
    // Has to come before the server starts, so that unbound and the kdig processes started later
    // inherit the private network.
    if (!lab::EnterPrivateNetwork({kServer}, &why)) {
        std::fprintf(stderr, "no private network: %s\n", why.c_str());
        return 1;
    }
    lab::UnboundLab::Options options;
    options.addresses = {kServer};
    // The closing dot makes the name absolute; this record answers the name that both sides ask
    // for.
    options.records = {std::string(kName) + ". A 127.0.0.7"};
    auto unbound = lab::UnboundLab::Start(options, &why);
    if (!unbound || !online::EnsureNetLibrary()) {
        std::fprintf(stderr, "no unbound: %s\n", why.c_str());
        return 1;
    }
    std::printf("unbound %s on %s, %d queries over a kept connection, %d fresh connections\n\n",
                lab::FindUnbound().c_str(), kServer, queries, connections);
    // The two series are finished before Compare runs and never overlap, so neither side loads the
    // server while the other is timed.
    const bool tls = Compare("DNS over TLS", ProbeTls(*unbound, queries, connections),
                             KdigSeries(*unbound, false, queries, connections));
    // Kept in its own variable rather than joined with && at once, so HTTPS is measured and
    // printed even when TLS missed a goal.
    const bool https = Compare("DNS over HTTPS", ProbeHttps(*unbound, queries, connections),
                               KdigSeries(*unbound, true, queries, connections));
    // Exit status 0 needs every goal met for both protocols, which lets a script judge the run
    // without reading the output.
    return tls && https ? 0 : 1;
}
