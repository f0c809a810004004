// A loopback world for measuring servers: one lab DNS server that the probes ask, a web
// lab whose sites share the program's web port, and six test sites s1.lab.test ...
// s6.lab.test that each test scripts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/settings.h"
#include "engine/probe_model.h"
#include "online/http_request.h"
#include "platform/net/inet.h"
#include "tests/lab/dns_lab_server.h"
#include "tests/lab/http_lab_server.h"

namespace engine {

struct MeasureLab {
    std::unique_ptr<lab::DnsLabServer> dns = lab::StartDnsLabForProgram();
    lab::HttpLabServer web;
    uint32_t quickSite = 0;  // answers at once

    MeasureLab() {
        quickSite = web.AddSite({});  // also fixes the shared port
        auto s = app::Settings();
        for (int i = 0; i < TestSiteCount; ++i) s.testSiteHosts[i] = Host(i);
        s.webPort = web.Port();
        app::ReplaceSettings(s);
    }

    static std::string Host(int i) { return "s" + std::to_string(i + 1) + ".lab.test"; }

    // Site i resolves to address after a DNS delay.
    void Resolve(int i, uint32_t address, int dnsDelayMs = 0) {
        auto script = lab::DnsScript::A({platform::FormatDottedQuad(address)});
        script.delay = std::chrono::milliseconds(dnsDelayMs);
        dns->Script(Host(i), script);
    }
    void Fail(int i) { dns->Script(Host(i), lab::DnsScript::NxDomain()); }

    int Queries(int i) const { return dns->QueriesFor(Host(i)); }
    const std::string& Server() const { return dns->Address(); }
};

}  // namespace engine
