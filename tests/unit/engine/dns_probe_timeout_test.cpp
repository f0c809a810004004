// Probes that must wait the whole five seconds: kept apart so the other tests stay fast.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/dns_probe.h"
#include "engine/probe_model.h"
#include "tests/lab/dns_lab_server.h"

namespace {

// Probes a name the lab answers with script; checks the probe fails, leaves its outputs
// alone and gave up only once the time-out had passed.
void ExpectTimeout(lab::DnsScript script) {
    auto dns = lab::StartDnsLabForProgram();
    ASSERT_TRUE(dns);
    dns->Script("quiet.site.test", script);
    platform::Ipv4Address answer = 1;
    float elapsed = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine::ProbeDnsServer("quiet.site.test", dns->AddressValue(), &answer, &elapsed));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), static_cast<long>(engine::FailureTimeoutMs));
    EXPECT_LT(waited.count(), static_cast<long>(engine::FailureTimeoutMs) + 3000);
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(elapsed, -1);
    EXPECT_EQ(dns->QueriesFor("quiet.site.test"), 1);
}

lab::DnsScript OnlyDecoys(std::vector<lab::DnsDecoy> decoys) {
    lab::DnsScript script = lab::DnsScript::Silence();
    script.decoys = std::move(decoys);
    return script;
}

TEST(ProbeTimeout, SilentServer) { ExpectTimeout(lab::DnsScript::Silence()); }

TEST(ProbeTimeout, OnlyRepliesWithAnotherId) {
    ExpectTimeout(OnlyDecoys({lab::DnsDecoy::WrongId, lab::DnsDecoy::WrongId}));
}

TEST(ProbeTimeout, OnlyRepliesFromAnotherPort) {
    ExpectTimeout(OnlyDecoys({lab::DnsDecoy::WrongSourcePort}));
}

TEST(ProbeTimeout, OnlyRepliesFromAnotherAddressOrMarkedAsQueries) {
    ExpectTimeout(OnlyDecoys({lab::DnsDecoy::WrongSourceAddress, lab::DnsDecoy::NotResponse}));
}

}  // namespace
