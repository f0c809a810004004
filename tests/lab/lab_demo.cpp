// vok_lab_demo: the loopback lab as one program, for scripts/demo and the end-to-end
// tests. It starts DNS servers and web sites with chosen delays and the fakes of the
// location, poll and cloud-settings services, writes the lab settings file that
// VOKDNSOPT_LAB names and a resolv.conf naming the two "current" servers, says "ready"
// and serves until its standard input closes or it is told to stop.
//
//   vok_lab_demo LAB_FILE RESOLV_CONF [--cloud-pair | --jitter SIGMA]
//
// The current servers are slow, the maker's pair fast, the two fixed public resolvers
// in between where they can be served; each server's answers lead to
// web sites of its own whose delays follow the server's, as a real resolver's nearby
// sites would. With --cloud-pair the cloud settings hold a ready pair, so no server is
// measured. With --jitter every delay is drawn around its value with a log-normal spread
// of that sigma, as real servers' times spread. Everything binds loopback addresses, the two public ones only where they
// are this host's own.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "platform/net/inet.h"
#include "tests/lab/dns_lab_server.h"
#include "tests/lab/http_lab_server.h"
#include "tests/lab/service_lab.h"

namespace {

struct LabServer {
    const char* role;
    const char* address;  // null: a random loopback address
    int dnsDelayMs;
    int webDelayMs;
};

// Current pair first, then the maker's pair, then the two fixed public resolvers,
// which are served only where their addresses are this host's own (the private
// namespace of in_lab_netns.sh puts them on its loopback device).
const LabServer Servers[] = {
    {"current primary", nullptr, 45, 90},
    {"current secondary", nullptr, 70, 140},
    {"maker first", nullptr, 8, 25},
    {"maker second", nullptr, 14, 40},
    {"public 114", "114.114.114.114", 20, 55},
    {"public 8.8", "8.8.8.8", 30, 65},
};
constexpr size_t RequiredServers = 4;

constexpr const char* Salt = "lab-demo-salt";

// Set by a signal handler and by the input thread: a lock-free atomic serves both.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
void Stop(int) { stopRequested = true; }

std::unique_ptr<lab::DnsLabServer> StartDns(const char* address, uint16_t* port) {
    for (int attempt = 0; attempt < (address ? 1 : 20); ++attempt) {
        if (auto server = lab::DnsLabServer::Start(address ? address : lab::RandomLoopbackAddress(), *port)) {
            *port = server->Port();
            return server;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const bool cloudPair = argc == 4 && std::strcmp(argv[3], "--cloud-pair") == 0;
    const bool jittered = argc == 5 && std::strcmp(argv[3], "--jitter") == 0;
    const double sigma = jittered ? std::atof(argv[4]) : 0;
    if (argc < 3 || argc > 5 || (argc == 4 && !cloudPair) || (argc == 5 && (!jittered || sigma < 0 || sigma > 2))) {
        std::fprintf(stderr, "usage: vok_lab_demo LAB_FILE RESOLV_CONF [--cloud-pair | --jitter SIGMA]\n");
        return 2;
    }
    const std::string labFile = argv[1];
    const std::string resolvConf = argv[2];

    lab::HttpLabServer web;
    const auto hosts = app::ProgramSettings().testSiteHosts;
    // The port of the first server decides everyone's: 53 where it can be bound.
    uint16_t dnsPort = 53;
    std::vector<std::unique_ptr<lab::DnsLabServer>> dns;
    std::vector<const LabServer*> served;
    for (const LabServer& server : Servers) {
        auto started = StartDns(server.address, &dnsPort);
        if (!started && dns.empty()) {
            dnsPort = 0;
            started = StartDns(server.address, &dnsPort);
        }
        if (!started && dns.size() >= RequiredServers) {
            std::printf("%-18s %s not served here\n", server.role, server.address);
            continue;
        }
        if (!started) {
            std::fprintf(stderr, "vok_lab_demo: cannot start the DNS server for the %s\n", server.role);
            return 1;
        }
        for (size_t i = 0; i < hosts.size(); ++i) {
            lab::WebSite site;
            site.delayMs = server.webDelayMs + static_cast<int>(i) * 7;
            site.jitterSigma = sigma;
            const uint32_t address = web.AddSite(site);
            if (address == 0) {
                std::fprintf(stderr, "vok_lab_demo: cannot start the web sites\n");
                return 1;
            }
            lab::DnsScript script = lab::DnsScript::A({platform::FormatDottedQuad(address)});
            script.delay = std::chrono::milliseconds(server.dnsDelayMs);
            script.jitterSigma = sigma;
            started->Script(hosts[i], script);
        }
        // A name nobody asked for before takes the server's own lookup: longer, and it
        // does not exist.
        lab::DnsScript unknown = lab::DnsScript::NxDomain();
        unknown.delay = std::chrono::milliseconds(3 * server.dnsDelayMs);
        unknown.jitterSigma = sigma;
        started->SetDefaultScript(unknown);
        dns.push_back(std::move(started));
        served.push_back(&server);
    }

    lab::WebSite location;
    location.body = R"({"errno":0,"ip":"203.0.113.80","data":{"city":"杭州","isp":"电信"}})";
    lab::WebSite poll;
    poll.body = R"({"errno":0})";
    lab::WebSite cloud;
    cloud.body = cloudPair ? R"({"sections": {"Tarnel.sysrepair.dnsopt": {"state": 0, "values": {)"
                             R"("first": ")" + dns[2]->Address() + R"(", "firstprovider": "实验室",)"
                             R"("second": ")" + dns[3]->Address() + R"(", "secondprovider": "实验室",)"
                             R"("optimizetext": "云端已给出推荐", "completetext": "已换用云端推荐"}}}})"
                           : R"({"sections": {}})";
    const uint32_t locationAddress = web.AddSite(location);
    const uint32_t pollAddress = web.AddSite(poll);
    const uint32_t cloudAddress = web.AddSite(cloud);
    if (!locationAddress || !pollAddress || !cloudAddress) {
        std::fprintf(stderr, "vok_lab_demo: cannot start the service fakes\n");
        return 1;
    }

    std::ofstream settings(labFile, std::ios::trunc);
    settings << "# The loopback lab of vok_lab_demo; gone when it ends.\n"
             << "vok_first = " << dns[2]->Address() << "\n"
             << "vok_second = " << dns[3]->Address() << "\n"
             << "dns_port = " << dnsPort << "\n"
             << "web_port = " << web.Port() << "\n"
             << "location_url = " << lab::ServiceUrl(web, locationAddress, "/location") << "\n"
             << "location_salt = " << Salt << "\n"
             << "poll_url = " << lab::ServiceUrl(web, pollAddress, "/poll") << "\n"
             << "cloud_settings_url = " << lab::ServiceUrl(web, cloudAddress, "/cloud") << "\n";
    std::ofstream resolv(resolvConf, std::ios::trunc);
    resolv << "# The lab's current servers.\n"
           << "nameserver " << dns[0]->Address() << "\n"
           << "nameserver " << dns[1]->Address() << "\n";
    if (!settings.flush() || !resolv.flush()) {
        std::fprintf(stderr, "vok_lab_demo: cannot write %s or %s\n", labFile.c_str(), resolvConf.c_str());
        return 1;
    }
    settings.close();
    resolv.close();

    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    for (size_t i = 0; i < dns.size(); ++i) {
        std::printf("%-18s %s:%u  (DNS %d ms, sites %d ms)\n", served[i]->role, dns[i]->Address().c_str(),
                    dnsPort, served[i]->dnsDelayMs, served[i]->webDelayMs);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // Until the input closes (the script that started the lab has gone) or a signal.
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        stopRequested = true;
    }).detach();
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::fflush(stdout);
    std::_Exit(0);
}
