#include "platform/process/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

// Held by every uninterrupted section and by the end itself. Recursive, so that sections
// may nest.
std::recursive_mutex& SectionMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

void HandleInterrupts(std::function<void(int signal)> react) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    std::thread([set, react = std::move(react)] {
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {
        }
        SectionMutex().lock();  // never given back: the process ends here
        if (react) react(signal);
        // Not fflush(nullptr): it would wait for standard input, which a read may hold.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(128 + signal);
    }).detach();
}

UninterruptedSection::UninterruptedSection() { SectionMutex().lock(); }

UninterruptedSection::~UninterruptedSection() { SectionMutex().unlock(); }

}  // namespace platform
