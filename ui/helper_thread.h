// ui/helper_thread: a detached thread for one blocking call of the main window (the
// intranet test's ARP wait, the apply write), so that the window keeps painting; the
// call reports back by posting one of ui/main_window_messages.h to the window.
#pragma once

#include <functional>

namespace ui {

// Runs work on a new detached thread; false when the system gives no thread, and work
// has not run then.
bool StartHelperThread(std::function<void()> work);

}  // namespace ui
