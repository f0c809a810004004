// platform/gui/blocking_call: a call that may block for long (a settings write that
// waits for the user's authorisation) made without freezing the windows.
//
// RunWhileServingLoop runs the call on a helper thread while the user-interface thread
// keeps serving its loop: painting, timers, cross-thread sends, posted messages and
// input are handled as usual, and the call returns once the helper has finished. The
// caller disables what must not be used meanwhile (its own window, say); a quit message
// that arrives meanwhile stays pending for the outer loop. Called on another thread, or
// before any host exists, the work simply runs on the calling thread.
#pragma once

#include <functional>

namespace platform::gui {

void RunWhileServingLoop(const std::function<void()>& work);

}  // namespace platform::gui
