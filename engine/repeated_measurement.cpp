/*
 * Measures a list of servers over several rounds with a small pool of threads. MeasureServers
 * folds repeated addresses together, lays out the tasks in their intended order and lets the
 * workers draw them from a Schedule until none is left. The Schedule gives a server to one worker
 * at a time, so each worker writes that server's samples without a further lock. After the threads
 * are joined, the results are spread back over the caller's list.
 */
#include "engine/repeated_measurement.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/dns_probe.h"
#include "platform/net/inet.h"

namespace engine {
namespace {

// A reserved top-level name (RFC 6761): no name under it exists anywhere.
constexpr const char* kNeverExists = ".invalid";

// One step of one server: its warm-up or a round.
struct Task {
    size_t server = 0;  // index into the unique servers
    size_t round = 0;
    bool prelude = false;
    bool taken = false;
};

// Each successful Take must be followed by Done for the same task; otherwise the server stays busy
// and workers waiting for its remaining tasks never wake. As a server's tasks are handed out in
// list order and one at a time, its warm-up ends before round 0 and each round before the next.
class Schedule {
public:
    Schedule(std::vector<Task> tasks, size_t servers) : tasks_(std::move(tasks)), busy_(servers, false) {}

    // The first task in order whose server is free; false when none remains.
    bool Take(Task* task) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            bool remaining = false;
            for (Task& t : tasks_) {
                if (t.taken) continue;
                remaining = true;
                if (busy_[t.server]) continue;
                t.taken = true;
                busy_[t.server] = true;
                *task = t;
                return true;
            }
            // False means that every task has been handed out, not that all are finished; other
            // workers may still be measuring.
            if (!remaining) return false;
            // Waiting releases the mutex. The list is scanned afresh after each wake-up, since
            // another worker may have taken the freed server first.
            freed_.wait(lock);
        }
    }
    void Done(const Task& task) {
        {
            // Clearing the flag under the mutex keeps the change from slipping in between a
            // waiter's scan and its sleep, where the notification would be lost.
            std::lock_guard<std::mutex> lock(mutex_);
            busy_[task.server] = false;
        }
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Task> tasks_;
    std::vector<bool> busy_;
};

}  // namespace

UnknownNames CheckUnknownNames(const std::string& address, unsigned timeoutMs) {
    const std::string label = RandomLabel();
    if (label.empty()) return UnknownNames::NotChecked;
    const DnsQueryResult result =
        QueryDnsServer(label + kNeverExists, platform::ParseDottedQuad(address), timeoutMs);
    // Silence says nothing about how the server treats unknown names, so it is kept apart from a
    // reply without an address.
    if (!result.replied) return UnknownNames::NotChecked;
    return result.hasAddress ? UnknownNames::Redirected : UnknownNames::Refused;
}

std::vector<ServerSamples> MeasureServers(const std::vector<std::string>& addresses,
                                          const std::vector<std::string>& sites,
                                          const MeasurementPlan& plan, const RoundObserver& observer) {
    // Each address once; firstIndex maps a unique server back to its first entry.
    std::vector<size_t> unique(addresses.size()), firstIndex;
    // For addresses A, B, A this gives unique = {0, 1, 0} and firstIndex = {0, 1}.
    for (size_t i = 0; i < addresses.size(); ++i) {
        const auto earlier = std::find(addresses.begin(), addresses.begin() + i, addresses[i]);
        if (earlier != addresses.begin() + i) {
            unique[i] = unique[earlier - addresses.begin()];
        } else {
            unique[i] = firstIndex.size();
            firstIndex.push_back(i);
        }
    }
    const size_t n = firstIndex.size();
    const size_t rounds = std::max<size_t>(plan.rounds, 1);
    std::vector<ServerSamples> measured(n);
    for (size_t u = 0; u < n; ++u) {
        measured[u].address = addresses[firstIndex[u]];
        measured[u].siteCount = sites.size();
        measured[u].uncached = plan.uncached;
        // Sized before any thread starts, so each round has its fixed slice and storing a pass
        // never reallocates.
        measured[u].samples.resize(rounds * sites.size());
    }

    std::vector<Task> tasks;
    for (size_t u = 0; plan.warmup && u < n; ++u) tasks.push_back({u, 0, true, false});
    for (size_t r = 0; r < rounds; ++r) {
        // With three servers the rounds run 0 1 2, then 1 2 0, then 2 0 1.
        for (size_t k = 0; k < n; ++k) tasks.push_back({(r + k) % n, r, false, false});
    }
    Schedule schedule(std::move(tasks), n);
    const SiteOptions options{plan.timeoutMs, plan.uncached};

    const auto work = [&] {
        Task task;
        while (schedule.Take(&task)) {
            ServerSamples& server = measured[task.server];
            if (task.prelude) {
                const platform::Ipv4Address address = platform::ParseDottedQuad(server.address);
                for (const std::string& host : sites) QueryDnsServer(host, address, plan.timeoutMs);
            } else {
                // The observer is told the position in the caller's list; for a repeated address
                // that is its first entry.
                const size_t index = firstIndex[task.server];
                const size_t round = task.round;
                const std::vector<SiteSample> pass =
                    MeasureSites(server.address, sites, options, [&](size_t site, size_t) {
                        if (observer) observer(index, round, site);
                    });
                // Round r starts at r * sites.size(), the layout ServerSamples::At reads. The pass
                // must hold no more than one entry per site, or it would run into the next round.
                std::copy(pass.begin(), pass.end(), server.samples.begin() + round * sites.size());
                // A server that never answered could not be recommended anyway, and its
                // check would only cost one more time-out.
                const bool answered = std::any_of(server.samples.begin(), server.samples.end(),
                                                  [](const SiteSample& s) { return s.resolved; });
                // A server's rounds run in order, so by its last one the samples hold all its
                // rounds. The check happens before Done, while the server is still reserved for
                // this worker.
                if (round + 1 == rounds && answered) {
                    server.unknownNames = CheckUnknownNames(server.address, plan.timeoutMs);
                }
            }
            schedule.Done(task);
        }
    };
    // Zero jobs count as one, and more workers than servers would only wait. The inner max keeps
    // the upper bound at 1 for an empty list, as std::clamp needs bounds in order.
    const size_t workers = std::clamp<size_t>(plan.jobs, 1, std::max<size_t>(n, 1));
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread is a worker too; with one job no thread is
    // created.
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();

    std::vector<ServerSamples> result;
    for (size_t i = 0; i < addresses.size(); ++i) result.push_back(measured[unique[i]]);
    return result;
}

}  // namespace engine
