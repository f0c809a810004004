#include "tests/support/thread_start_faults.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::atomic<bool> g_refuse{false};
std::atomic<int> g_refused{0};

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

namespace vok_test {

void RefuseThreadStarts(bool refuse) { g_refuse = refuse; }
int RefusedThreadStarts() { return g_refused; }

}  // namespace vok_test

namespace {

// std::thread starts its threads at a routine of the C++ library.
bool IsStdThread(void* (*start)(void*)) {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(start), &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "libstdc++") != nullptr;
}

}  // namespace

// The next definition in the lookup order: the sanitizer runtime's when one is loaded
// (it must see every thread), else the C library's.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    if (g_refuse && IsStdThread(start)) {
        ++g_refused;
        return EAGAIN;
    }
    static const auto next = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
    return next ? next(thread, attributes, start, argument) : EAGAIN;
}
