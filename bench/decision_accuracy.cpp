// How often a run names the truly best server, and how often it switches away from a
// current server that is as good as any, under jitter: one pass (the window's method,
// the mean of one sample per site), five rounds ranked as the guarded verdict ranks, the
// same samples ranked by their plain median for comparison, and five rounds with the
// guarded verdict (the paired test and the margin), side by side in one run.
//
// Six loopback lab servers stand for a run's rows (the current primary and secondary,
// four others); every site of a server resolves to lab web sites whose answers take a
// time drawn from a log-normal distribution (sigma 0.3 of the log unless told) around the
// server's median. Two worlds:
//   apart  the best server is 15 % faster than the next one (the current pair slower
//          still): a run is right when it names the best as primary
//   equal  another server is exactly as fast as the current primary: a run switches
//          wrongly when it recommends another primary
// The five-round runs measure six servers at once (--jobs 6), as a user in a hurry
// would; the wall-time ratio is against the one pass. Last, --jobs 6 against the
// slowest server measured alone. Another sigma or seed checks that a result is not
// the seed's.
//
//   build/bench/vok_bench_decision_accuracy [runs per world and method, default 200] [sigma, default 0.3]
//                                           [seed, default 1]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/repeated_measurement.h"
#include "engine/sample_statistics.h"
#include "engine/verdict.h"
#include "online/http_request.h"
#include "platform/net/inet.h"
#include "tests/lab/dns_lab_server.h"
#include "tests/lab/http_lab_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSites = engine::TestSiteCount;
constexpr int kServers = 6;
constexpr int kDnsMs = 2;
constexpr size_t kRounds = 5;

// Web medians in ms per row: rows 0 and 1 are the current pair.
constexpr int kApart[kServers] = {32, 38, 20, 23, 28, 35};  // row 2 is the best, 15 % before row 3
constexpr uint32_t kApartBest = 2;
constexpr int kEqual[kServers] = {20, 26, 20, 24, 28, 32};  // row 2 as fast as the current primary

std::string Host(int site) { return "s" + std::to_string(site + 1) + ".decision.test"; }

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Lab {
    lab::HttpLabServer web;
    std::map<int, std::vector<uint32_t>> sitesOf;  // median -> one web site per test site
    std::vector<std::unique_ptr<lab::DnsLabServer>> dns;

    double sigma = 0.3;
    uint64_t seed = 1;

    bool Start() {
        web.SetJitterSeed(seed);
        if (web.AddSite({}) == 0) return false;  // fixes the shared port
        for (int i = 0; i < kServers; ++i) {
            std::unique_ptr<lab::DnsLabServer> server =
                dns.empty() ? lab::StartDnsLabForProgram()
                            : lab::DnsLabServer::Start(lab::RandomLoopbackAddress(), dns[0]->Port());
            if (!server) return false;
            server->SetJitterSeed(100 * seed + static_cast<uint64_t>(i));
            dns.push_back(std::move(server));
        }
        return true;
    }
    // Points every row's sites at web sites of the row's median.
    bool Script(const int (&medians)[kServers]) {
        for (int row = 0; row < kServers; ++row) {
            auto& sites = sitesOf[medians[row]];
            while (sites.size() < kSites) {
                lab::WebSite site{lab::WebBehaviour::Answer, medians[row], 200, "", ""};
                site.jitterSigma = sigma;
                const uint32_t address = web.AddSite(site);
                if (address == 0) return false;
                sites.push_back(address);
            }
            for (int s = 0; s < kSites; ++s) {
                auto script = lab::DnsScript::A({platform::FormatDottedQuad(sites[s])});
                script.delay = std::chrono::milliseconds(kDnsMs);
                script.jitterSigma = sigma;
                dns[row]->Script(Host(s), script);
            }
        }
        return true;
    }
    std::vector<std::string> Addresses() const {
        std::vector<std::string> a;
        for (const auto& d : dns) a.push_back(d->Address());
        return a;
    }
};

struct Outcome {
    uint32_t ranked = engine::NoIndex;  // the row ranked first
    uint32_t lowestMedian = engine::NoIndex;  // the row of the lowest plain median
    uint32_t chosen = engine::NoIndex;  // the primary the verdict recommends, NoIndex to keep the current
    double wallMs = 0;
};

Outcome RunOnce(const Lab& lab, size_t rounds, size_t jobs) {
    engine::MeasurementPlan plan;
    plan.rounds = rounds;
    plan.jobs = jobs;
    engine::VerdictInput input;
    const auto start = Clock::now();
    input.rows = engine::MeasureServers(lab.Addresses(), engine::TestSites(), plan);
    Outcome o;
    o.wallMs = MsSince(start);
    input.currentRows = 2;
    input.rounds = rounds;
    const engine::Verdict v = engine::DecideVerdict(input);
    o.ranked = v.order.empty() ? engine::NoIndex : v.order.front();
    double lowest = 0;
    for (uint32_t i = 0; i < input.rows.size(); ++i) {
        const engine::SampleStatistics s = engine::SummarizeServer(input.rows[i], engine::SampleKind::Access);
        if (s.succeeded && (o.lowestMedian == engine::NoIndex || s.medianMs < lowest)) {
            o.lowestMedian = i;
            lowest = s.medianMs;
        }
    }
    if (v.outcome == engine::VerdictOutcome::Recommend && v.primary != 0) o.chosen = v.primary;
    return o;
}

struct Tally {
    int right = 0;     // apart: named the best
    int switched = 0;  // equal: recommended another primary
    double wallMs = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::clamp(argc > 1 ? std::atoi(argv[1]) : 200, 1, 10000);
    if (!online::EnsureNetLibrary()) {
        std::fprintf(stderr, "libcurl cannot be initialised\n");
        return 1;
    }
    Lab lab;
    if (argc > 2) lab.sigma = std::clamp(std::atof(argv[2]), 0.0, 2.0);
    if (argc > 3) lab.seed = std::max<uint64_t>(std::strtoull(argv[3], nullptr, 10), 1);
    if (!lab.Start()) {
        std::fprintf(stderr, "cannot start the loopback lab\n");
        return 1;
    }
    app::ProgramSettings settings = app::Settings();
    settings.webPort = lab.web.Port();
    for (int i = 0; i < kSites; ++i) settings.testSiteHosts[i] = Host(i);
    app::ReplaceSettings(settings);

    // one pass; five rounds ranked by the median; five rounds guarded (same runs).
    Tally onePass, ranked, median, guarded;
    if (!lab.Script(kApart)) return 1;
    for (int r = 0; r < runs; ++r) {
        const Outcome one = RunOnce(lab, 1, 1);
        const Outcome five = RunOnce(lab, kRounds, kServers);
        onePass.right += one.ranked == kApartBest;
        onePass.wallMs += one.wallMs;
        ranked.right += five.ranked == kApartBest;
        median.right += five.lowestMedian == kApartBest;
        guarded.right += five.chosen == kApartBest;
        ranked.wallMs += five.wallMs;
    }
    if (!lab.Script(kEqual)) return 1;
    for (int r = 0; r < runs; ++r) {
        const Outcome one = RunOnce(lab, 1, 1);
        const Outcome five = RunOnce(lab, kRounds, kServers);
        onePass.switched += one.ranked != 0;
        onePass.wallMs += one.wallMs;
        ranked.switched += five.ranked != 0;
        median.switched += five.lowestMedian != 0;
        guarded.switched += five.chosen != engine::NoIndex;
        ranked.wallMs += five.wallMs;
    }
    guarded.wallMs = median.wallMs = ranked.wallMs;

    const auto percent = [&](int n) { return 100.0 * n / runs; };
    std::printf("Decision accuracy: %d runs per world and method, log-normal jitter sigma %.2f of the log,\n"
                "six servers of six sites, seed %llu; five rounds measure six servers at once (--jobs 6)\n\n",
                runs, lab.sigma, static_cast<unsigned long long>(lab.seed));
    std::printf("%-44s %10s %12s %14s %20s\n", "", "one pass", "--rounds 5", "plain median", "--rounds 5 guarded");
    std::printf("%-44s %9.1f%% %11.1f%% %13.1f%% %19.1f%%\n", "names the true best (15 % ahead of the next)",
                percent(onePass.right), percent(ranked.right), percent(median.right), percent(guarded.right));
    std::printf("%-44s %9.1f%% %11.1f%% %13.1f%% %19.1f%%\n", "switches, current as fast as the best",
                percent(onePass.switched), percent(ranked.switched), percent(median.switched),
                percent(guarded.switched));
    std::printf("%-44s %10.2f %12.2f %14.2f %20.2f\n", "wall time / one pass", 1.0, ranked.wallMs / onePass.wallMs,
                median.wallMs / onePass.wallMs, guarded.wallMs / onePass.wallMs);
    std::printf("\ngoal guarded: >= 95 %% right (%s), <= 5 %% false switches (%s), <= 3x the wall time (%s)\n",
                percent(guarded.right) >= 95 ? "met" : "NOT met", percent(guarded.switched) <= 5 ? "met" : "NOT met",
                guarded.wallMs / onePass.wallMs <= 3 ? "met" : "NOT met");

    // --jobs 6 beside the slowest server measured alone, five rounds each.
    double slowest = 0;
    for (const std::string& address : lab.Addresses()) {
        engine::MeasurementPlan plan;
        plan.rounds = kRounds;
        const auto start = Clock::now();
        engine::MeasureServers({address}, engine::TestSites(), plan);
        slowest = std::max(slowest, MsSince(start));
    }
    engine::MeasurementPlan all;
    all.rounds = kRounds;
    all.jobs = kServers;
    const auto start = Clock::now();
    engine::MeasureServers(lab.Addresses(), engine::TestSites(), all);
    const double together = MsSince(start);
    std::printf("--jobs 6: all six servers %.0f ms, the slowest alone %.0f ms, ratio %.2f (goal <= 1.2: %s)\n",
                together, slowest, together / slowest, together / slowest <= 1.2 ? "met" : "NOT met");
    return 0;
}
