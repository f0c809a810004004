// vok_lab_demo: the loopback lab as one program, for scripts/demo and the end-to-end
// tests. It starts DNS servers and web sites with chosen delays and the fakes of the
// location, poll and cloud-settings services, writes the lab settings file that
// VOKDNSOPT_LAB names and a resolv.conf naming the two "current" servers, says "ready"
// and serves until its standard input closes or it is told to stop.
//
//   vok_lab_demo LAB_FILE RESOLV_CONF [--cloud-pair | --jitter SIGMA] [--encrypted]
//
// The current servers are slow, the maker's pair fast, the two fixed public resolvers
// in between where they can be served; each server's answers lead to
// web sites of its own whose delays follow the server's, as a real resolver's nearby
// sites would. With --cloud-pair the cloud settings hold a ready pair, so no server is
// measured. With --jitter every delay is drawn around its value with a log-normal spread
// of that sigma, as real servers' times spread. With --encrypted a real unbound serves
// DNS over UDP, TLS and HTTPS on 127.0.0.53 and 2001:db8::53 (ports 53, 853, 443,
// certificate name dns.lab.test, a test CA that only the lab file trusts), its answers
// leading to sites of their own on IPv4 and IPv6 (2001:db8::101 to ::106); the current
// secondary is then 2001:db8::53. This needs the private namespace of in_lab_netns.sh,
// which holds those addresses. Everything binds loopback addresses, the two public ones
// only where they are this host's own.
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
#include "tests/lab/unbound_lab.h"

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

// The encrypted resolver of --encrypted and the web delays of its sites.
constexpr const char* EncryptedV4 = "127.0.0.53";
constexpr const char* EncryptedV6 = "2001:db8::53";
constexpr int EncryptedWebDelayMs = 20;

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
    // --encrypted may come last, after any other option.
    const bool encrypted = argc > 3 && std::strcmp(argv[argc - 1], "--encrypted") == 0;
    if (encrypted) --argc;
    const bool cloudPair = argc == 4 && std::strcmp(argv[3], "--cloud-pair") == 0;
    const bool jittered = argc == 5 && std::strcmp(argv[3], "--jitter") == 0;
    const double sigma = jittered ? std::atof(argv[4]) : 0;
    if (argc < 3 || argc > 5 || (argc == 4 && !cloudPair) || (argc == 5 && (!jittered || sigma < 0 || sigma > 2))) {
        std::fprintf(stderr, "usage: vok_lab_demo LAB_FILE RESOLV_CONF [--cloud-pair | --jitter SIGMA] [--encrypted]\n");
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

    std::unique_ptr<lab::UnboundLab> unbound;
    if (encrypted) {
        lab::UnboundLab::Options options;
        options.addresses = {EncryptedV4, EncryptedV6};
        options.udpPort = 53;
        options.tlsPort = 853;
        options.httpsPort = 443;
        for (size_t i = 0; i < hosts.size(); ++i) {
            lab::WebSite site;
            site.delayMs = EncryptedWebDelayMs + static_cast<int>(i) * 3;
            const uint32_t v4 = web.AddSite(site);
            const std::string v6 = "2001:db8::" + std::to_string(101 + i);
            if (v4 == 0 || web.AddSiteAt(v6, site) == 0) {
                std::fprintf(stderr, "vok_lab_demo: cannot start the encrypted resolver's sites\n");
                return 1;
            }
            options.records.push_back(hosts[i] + ". A " + platform::FormatDottedQuad(v4));
            options.records.push_back(hosts[i] + ". AAAA " + v6);
        }
        std::string why;
        unbound = lab::UnboundLab::Start(options, &why);
        if (!unbound) {
            std::fprintf(stderr, "vok_lab_demo: the encrypted resolver does not start: %s\n", why.c_str());
            return 1;
        }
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
    if (unbound) settings << "tls_ca_file = " << unbound->CaFile() << "\n";
    std::ofstream resolv(resolvConf, std::ios::trunc);
    resolv << "# The lab's current servers.\n"
           << "nameserver " << dns[0]->Address() << "\n"
           << "nameserver " << (unbound ? std::string(EncryptedV6) : dns[1]->Address()) << "\n";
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
    if (unbound) {
        const std::string name = lab::UnboundLab::kServerName;
        std::printf("encrypted resolver %s and %s (sites %d ms): udp %s, [%s]\n", EncryptedV4, EncryptedV6,
                    EncryptedWebDelayMs, EncryptedV4, EncryptedV6);
        std::printf("  tls://%s#%s  tls://[%s]#%s\n", EncryptedV4, name.c_str(), EncryptedV6, name.c_str());
        std::printf("  https://%s/dns-query@%s  https://%s/dns-query@%s\n", name.c_str(), EncryptedV4,
                    name.c_str(), EncryptedV6);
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
