/*
 * Sends the recommendation reports from background threads and keeps track of those threads until
 * they end. StartUsageReport copies the texts, starts a thread that runs both passes, and enters
 * it in a process-wide list; the caller does not wait for the network. Each thread sets its done
 * flag as its last step, and JoinFinished uses that flag to pick the threads it can join without a
 * long wait. The waiting functions and the exit handler work on the same list under its lock.
 */
#include "online/usage_report.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "platform/text/text_helpers.h"
#include "online/cloud_recommendation.h"
#include "online/http_request.h"
#include "online/json_reply.h"
#include "platform/process/clock.h"

namespace online {
namespace {

struct ReportThread {
    std::thread thread;
    // Shared with the thread itself, so the flag stays valid for a thread that was detached and
    // dropped from the list.
    std::shared_ptr<std::atomic<bool>> done;
};

struct ReportThreads {
    std::mutex lock;
    std::vector<ReportThread> running;
};

// Joins the threads that have finished; the caller holds the lock.
void JoinFinished(std::vector<ReportThread>* threads) {
    for (auto it = threads->begin(); it != threads->end();) {
        if (it->done->load()) {
            it->thread.join();
            it = threads->erase(it);
        } else {
            ++it;
        }
    }
}

// At exit the finished threads are joined and those still running let go: the limited
// wait has given up on them, and nothing may wait for them now.
void LetGoAtExit();

// Never destroyed: a report thread may still run while the process exits.
ReportThreads& Threads() {
    // The initialiser of a function-level static runs once, even with several threads calling, so
    // the exit handler is registered once.
    static auto* threads = [] {
        auto* made = new ReportThreads;
        std::atexit(LetGoAtExit);
        return made;
    }();
    return *threads;
}

void LetGoAtExit() {
    ReportThreads& threads = Threads();
    std::lock_guard guard(threads.lock);
    JoinFinished(&threads.running);
    // Destroying a std::thread that is still joinable ends the program, so each one is detached
    // before the list is cleared.
    for (ReportThread& entry : threads.running) entry.thread.detach();
    threads.running.clear();
}

}  // namespace

ReportTexts log::Texts() const {
    std::lock_guard guard(lock_);
    return texts_;
}

void log::SetTexts(ReportTexts texts) {
    std::lock_guard guard(lock_);
    texts_ = std::move(texts);
}

bool SendReportPass(const ReportTexts& texts, int pass) {
    if (pass != 0 && pass != 1) return false;
    const std::string& option = pass == 0 ? texts.firstOption : texts.secondOption;
    if (option.empty()) return false;
    const std::vector<FormField> fields = {
        {"type", ReportType},
        {"option", option},
        {"recommend", texts.recommend},
        {"state", texts.state},
        {"ids", platform::WideToAnsi(MachineId())},
        {"ver", platform::WideToAnsi(ExeFileVersion())},
        {"dns", pass == 0 ? "first" : "second"},
    };
    const std::string body = HttpPostForm(app::Settings().pollUrl, fields);
    if (body.empty()) return false;
    const auto root = ParseJsonReply(body);
    if (!root) return false;
    // A reply whose errno cannot be read counts as a failed pass; an exception leaving the report
    // thread would end the process.
    try {
        return ReplyErrnoIsZero(*root);
    } catch (...) {
        return false;
    }
}

bool SendReportPass(log* report, int pass) {
    return report && SendReportPass(report->Texts(), pass);
}

bool StartUsageReport(log* report, const std::string& firstOption, const std::string& secondOption,
                      const std::string& recommend, const std::string& state, int32_t number) {
    if (!report || !EnsureNetLibrary() || app::Settings().pollUrl.empty()) return false;
    // For an object without a shared owner this gives null, where shared_from_this would throw.
    std::shared_ptr<log> owner = report->weak_from_this().lock();
    if (!owner) return false;
    ReportTexts texts{firstOption, secondOption, recommend, state, number};
    report->SetTexts(texts);

    auto done = std::make_shared<std::atomic<bool>>(false);
    ReportThreads& threads = Threads();
    // Held until the new thread is in the list, so a waiter cannot look in between and miss it.
    std::lock_guard guard(threads.lock);
    JoinFinished(&threads.running);
    try {
        // Room is made before the thread starts: if push_back had to allocate and threw, a running
        // thread would be destroyed while joinable.
        threads.running.reserve(threads.running.size() + 1);
        // The captured owner keeps the report object alive until the thread ends, although the
        // passes read the captured texts.
        std::thread thread([owner = std::move(owner), texts = std::move(texts), done] {
            SendReportPass(texts, 0);
            SendReportPass(texts, 1);
            done->store(true);
        });
        threads.running.push_back({std::move(thread), done});
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ReportThreadsRunning() {
    ReportThreads& threads = Threads();
    std::lock_guard guard(threads.lock);
    JoinFinished(&threads.running);
    return !threads.running.empty();
}

void WaitForReportThreads() {
    // A report may be started while we wait; keep going until none is left.
    for (;;) {
        std::vector<ReportThread> waiting;
        {
            // The list is swapped out under the lock and joined outside it, so StartUsageReport is
            // not blocked meanwhile; the next round picks up what it added.
            ReportThreads& threads = Threads();
            std::lock_guard guard(threads.lock);
            waiting.swap(threads.running);
        }
        if (waiting.empty()) return;
        for (ReportThread& entry : waiting) entry.thread.join();
    }
}

bool WaitForReportThreads(uint32_t timeoutMs) {
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        if (!ReportThreadsRunning()) return true;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32.
        const uint32_t waited = platform::GetTickCount() - start;
        if (waited >= timeoutMs) return false;
        // The last sleep is cut to the time left: with a limit of 25 and 20 already waited, it is
        // 5. The check above keeps the subtraction from going below zero.
        platform::Sleep(std::min<uint32_t>(10, timeoutMs - waited));
    }
}

}  // namespace online
