#include "platform/gui/blocking_call.h"

#include <atomic>
#include <thread>

#include "platform/gui/window_system.h"

namespace platform::gui {

using namespace internal;

namespace {
// A wake-up lost between the check and the wait costs at most this long.
constexpr int WaitSliceMs = 50;
}  // namespace

void RunWhileServingLoop(const std::function<void()>& work) {
    Host* host = CurrentHost();
    if (!host || !OnUiThread()) {
        work();
        return;
    }
    std::atomic<bool> done{false};
    std::thread helper([&] {
        work();
        done = true;
        host->Wake();
    });
    while (!done) {
        if (!RunUntilIdleInternal() && !done) WaitForWork(WaitSliceMs);
    }
    helper.join();
}

}  // namespace platform::gui
