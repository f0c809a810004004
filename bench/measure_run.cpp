// How close a whole measurement comes to the delays the servers inject, and what one
// timed web request costs beside curl -I.
//
// 1. Six lab DNS servers (one shared port) each answer the six test sites after a known
//    delay; each site's address is a lab web site that answers its HEAD after another
//    known delay. MeasureServer runs over the six servers one after another, as a run
//    does. The ideal is the sum of all injected delays; the ratio wall / ideal shows the
//    cost of everything else (sockets, transfer handles, bookkeeping). Each round uses
//    fresh server addresses, since a measured address is answered from the cache. Every
//    site must have answered, no sooner than its injected delays, or the round fails; a
//    ratio below 1 is reported as a fault, not as speed.
// 2. A lab site answers HEAD at once: TimedWebRequest's reported time and its whole call
//    (handle set-up and clean-up included) beside curl -I's own time_total against the
//    same site, interleaved in the same run.
//
//   build/bench/vok_bench_measure_run [rounds, default 3] [requests, default 200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/measurement.h"
#include "online/http_request.h"
#include "platform/net/inet.h"
#include "tests/lab/child_process.h"
#include "tests/lab/dns_lab_server.h"
#include "tests/lab/http_lab_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kServers = 6;
constexpr int kSites = engine::TestSiteCount;

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Injected delays in ms, varied over servers and sites.
int DnsDelayMs(int server, int site) { return 4 + (server * 7 + site * 5) % 23; }
int WebDelayMs(int server, int site) { return 20 + (server * 11 + site * 13) % 61; }

std::string Host(int site) { return "s" + std::to_string(site + 1) + ".bench.test"; }

// Every site of the server's record answered, and no sooner than its injected delays:
// a run whose requests fail fast must not pass as a fast one.
bool SitesAnswered(int server, const std::string& address) {
    const uint32_t index = engine::FindMeasurement(address);
    if (index == engine::NoIndex) return false;
    const engine::ServerMeasurement& record = engine::MeasurementCache()[index];
    if (record.accessMs.size() != kSites || record.resolveMs.size() != kSites) return false;
    bool ok = true;
    for (int i = 0; i < kSites; ++i) {
        const float resolve = record.resolveMs[i];
        const float access = record.accessMs[i];
        if (resolve >= engine::FailureMs || access >= engine::FailureMs ||
            resolve < DnsDelayMs(server, i) || access < WebDelayMs(server, i)) {
            std::fprintf(stderr, "server %d site %d: resolve %.1f ms (delay %d), access %.1f ms (delay %d)\n",
                         server + 1, i + 1, resolve, DnsDelayMs(server, i), access,
                         WebDelayMs(server, i));
            ok = false;
        }
    }
    return ok;
}

// One whole measurement; returns the wall time, or a negative value on failure.
double MeasureRound(lab::HttpLabServer& web, double* idealMs) {
    std::vector<std::unique_ptr<lab::DnsLabServer>> servers;
    *idealMs = 0;
    for (int s = 0; s < kServers; ++s) {
        auto dns = lab::StartDnsLabForProgram();
        if (!dns) return -1;
        for (int i = 0; i < kSites; ++i) {
            const uint32_t site =
                web.AddSite({lab::WebBehaviour::Answer, WebDelayMs(s, i), 200, "", ""});
            if (site == 0) return -1;
            auto script = lab::DnsScript::A({platform::FormatDottedQuad(site)});
            script.delay = std::chrono::milliseconds(DnsDelayMs(s, i));
            dns->Script(Host(i), script);
            *idealMs += DnsDelayMs(s, i) + WebDelayMs(s, i);
        }
        servers.push_back(std::move(dns));
    }
    const auto start = Clock::now();
    for (const auto& dns : servers) {
        if (engine::MeasureServer(dns->Address()) >= engine::FailureMs) return -1;
    }
    const double wall = MsSince(start);
    for (int s = 0; s < kServers; ++s) {
        if (!SitesAnswered(s, servers[s]->Address())) return -1;
    }
    return wall;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = std::clamp(argc > 1 ? std::atoi(argv[1]) : 3, 1, 50);
    const int requests = std::clamp(argc > 2 ? std::atoi(argv[2]) : 200, 1, 5000);
    if (!online::EnsureNetLibrary()) {
        std::fprintf(stderr, "libcurl cannot be initialised\n");
        return 1;
    }
    lab::HttpLabServer web;
    const uint32_t quick = web.AddSite({});
    if (quick == 0) {
        std::fprintf(stderr, "cannot start the loopback web server\n");
        return 1;
    }
    app::ProgramSettings settings = app::Settings();
    settings.webPort = web.Port();
    for (int i = 0; i < kSites; ++i) settings.testSiteHosts[i] = Host(i);
    app::ReplaceSettings(settings);

    std::printf("Whole measurement: %d servers x %d sites, %d rounds\n", kServers, kSites, rounds);
    std::printf("%6s | %12s %12s %8s\n", "round", "wall (ms)", "ideal (ms)", "ratio");
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        double ideal = 0;
        const double wall = MeasureRound(web, &ideal);
        if (wall < 0) {
            std::fprintf(stderr, "round %d failed\n", r + 1);
            return 1;
        }
        ratios.push_back(wall / ideal);
        std::printf("%6d | %12.1f %12.1f %8.4f\n", r + 1, wall, ideal, wall / ideal);
    }
    const double medianRatio = Median(ratios);
    // Below 1 the run took less than the delays it had to wait out: something did not
    // wait for its answer, and that is no speed.
    const bool belowOne = *std::min_element(ratios.begin(), ratios.end()) < 1.0;
    std::printf("median ratio %.4f (goal below 1.05: %s)\n", medianRatio,
                !belowOne && medianRatio < 1.05 ? "met" : "NOT met");
    if (belowOne) {
        std::printf("a ratio below 1: the measurement took less than the injected delays, so "
                    "its times cannot be trusted\n");
    }
    std::printf("\n");

    const std::string curl = lab::FindProgram("curl");
    if (curl.empty()) std::fprintf(stderr, "curl not found: its column stays empty\n");
    const std::string url =
        "http://" + platform::FormatDottedQuad(quick) + ":" + std::to_string(web.Port()) + "/";
    const std::vector<std::string> curlArgs = {curl, "-I", "-s", "-o", "/dev/null", "--noproxy",
                                               "*", "-H", "Host: " + Host(0), "-w",
                                               "%{time_total}", url};
    std::vector<double> reported, whole, external;
    int failures = 0;
    for (int i = -10; i < requests; ++i) {  // ten rounds of warm-up
        float elapsed = 0;
        const auto start = Clock::now();
        const bool ok = online::TimedWebRequest(Host(0), quick, &elapsed);
        const double call = MsSince(start);
        if (i >= 0 && ok) {
            reported.push_back(elapsed);
            whole.push_back(call);
        } else if (i >= 0) {
            ++failures;
        }
        if (curl.empty()) continue;
        const auto result = lab::RunProgram(curlArgs, std::chrono::seconds(5));
        if (i >= 0 && result.exitCode == 0) external.push_back(std::atof(result.output.c_str()) * 1000);
    }
    std::printf("One HEAD against an immediate answer, %d requests (median, ms)\n", requests);
    std::printf("  TimedWebRequest, reported   %8.4f\n", Median(reported));
    std::printf("  TimedWebRequest, whole call %8.4f\n", Median(whole));
    if (!external.empty()) {
        std::printf("  curl -I, time_total         %8.4f\n", Median(external));
        std::printf("  ratio reported / curl       %8.3f\n", Median(reported) / Median(external));
    }
    std::printf("  failed requests             %d\n", failures);
    return 0;
}
