// engine/repeated_measurement: the terminal's measurement of a list of servers over
// several rounds, each round one pass of MeasureSites per server.
//
// Rounds are interleaved: round r of every server comes before round r + 1 of any, and
// each round starts with another server, so a slow moment of the link spreads over the
// servers instead of landing on one. When asked, each server first gets one unmeasured
// warm-up query per site. After its last round a server that answered at all gets its
// check of unknown names: one query for a random name under ".invalid", a reserved name
// that never exists; a server that answers it with an address sends unknown names to
// pages of its own. With jobs > 1 up to that many servers are measured at once (never
// one server twice at once); they share the link. Nothing here touches the window's
// measurement cache.
//
//   MeasurementPlan plan;  plan.rounds = 5;  plan.jobs = 3;
//   const std::vector<ServerSamples> servers = MeasureServers({"9.9.9.9", "1.1.1.1"}, TestSites(), plan);
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/measurement.h"

namespace engine {

struct MeasurementPlan {
    size_t rounds = 1;
    bool warmup = false;
    bool uncached = false;
    unsigned timeoutMs = FailureTimeoutMs;
    size_t jobs = 1;
};

enum class UnknownNames {
    NotChecked,  // no reply to the check, or the server never answered and was not asked
    Refused,     // a reply without an address: the name was reported missing
    Redirected,  // an address for a name that cannot exist
};

struct ServerSamples {
    std::string address;
    size_t siteCount = 0;
    // Round-major: samples[round * siteCount + site].
    std::vector<SiteSample> samples;
    UnknownNames unknownNames = UnknownNames::NotChecked;
    bool uncached = false;  // measured with the uncached queries

    const SiteSample& At(size_t round, size_t site) const { return samples[round * siteCount + site]; }
    size_t Rounds() const { return siteCount ? samples.size() / siteCount : 0; }
    bool Redirects() const { return unknownNames == UnknownNames::Redirected; }
};

// Told as a server's site begins, on the measuring thread (several at once with jobs
// > 1): the server's index in the list, the round from 0, the site from 0.
using RoundObserver = std::function<void(size_t server, size_t round, size_t site)>;

// One entry per address, in list order; an address given twice is measured once and
// its entries are equal. Blocks for the whole measurement.
std::vector<ServerSamples> MeasureServers(const std::vector<std::string>& addresses,
                                          const std::vector<std::string>& sites,
                                          const MeasurementPlan& plan,
                                          const RoundObserver& observer = {});

// The unknown-name check alone: one query for "<random>.invalid".
UnknownNames CheckUnknownNames(const std::string& address, unsigned timeoutMs);

}  // namespace engine
