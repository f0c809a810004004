// tests/support/thread_start_faults: thread starts that fail on demand, for tests of what
// a program does when the system gives it no thread (EAGAIN, as at the task limit).
//
// Linking thread_start_faults.cpp into a test program puts its pthread_create in front
// of the C library's (and a sanitizer's, which it hands over to otherwise), so every
// thread start of the program goes through it. Only the starts of std::thread, the
// program's own threads, are refused: the system libraries' helper threads (GLib's,
// which end the process when they get none) start as usual.
//
//   {
//       vok_test::ThreadStartsRefused refused;   // every start fails meanwhile
//       lab.Click(StartButtonId);
//   }
#pragma once

namespace vok_test {

void RefuseThreadStarts(bool refuse);
// How many starts were refused so far.
int RefusedThreadStarts();

class ThreadStartsRefused {
public:
    ThreadStartsRefused() { RefuseThreadStarts(true); }
    ~ThreadStartsRefused() { RefuseThreadStarts(false); }
    ThreadStartsRefused(const ThreadStartsRefused&) = delete;
    ThreadStartsRefused& operator=(const ThreadStartsRefused&) = delete;
};

}  // namespace vok_test
