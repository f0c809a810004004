// platform/process/interrupts: SIGINT and SIGTERM taken by a thread of their own, so that
// a program can end tidily on them: the reaction runs as ordinary code (it may lock and
// write), and a section of work that must not be cut in half (a change being written and
// recorded) holds the end back until it is over.
//
//   platform::HandleInterrupts([](int signal) { /* erase the live line */ });
//   { platform::UninterruptedSection section; /* write and record */ }
#pragma once

#include <functional>

namespace platform {

inline constexpr int InterruptSignal = 2;   // SIGINT
inline constexpr int TerminateSignal = 15;  // SIGTERM

// Call first in main, before any other thread starts: the two signals are blocked in
// this thread and in every thread started later, and a thread of their own waits for
// them. On one, react(signal) runs there, outside any uninterrupted section, and the
// process ends with status 128 + signal, without running exit handlers.
void HandleInterrupts(std::function<void(int signal)> react);

// While one exists in any thread, an interrupt waits for its end.
class UninterruptedSection {
public:
    UninterruptedSection();
    ~UninterruptedSection();
    UninterruptedSection(const UninterruptedSection&) = delete;
    UninterruptedSection& operator=(const UninterruptedSection&) = delete;
};

}  // namespace platform
