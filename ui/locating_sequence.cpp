/*
 * Decides what follows the reading of the current servers, pairing each intranet test with its
 * answer by serial number.
 */
#include "ui/locating_sequence.h"

#include "ui/helper_thread.h"

namespace ui {

LocatingSequence::Next LocatingSequence::Begin(platform::gui::HWND window) {
    current_ = engine::ReadCurrentServers();
    const uint32_t serial = ++serial_;
    waiting_ = false;
    // Automatic servers are never an intranet setting.
    if (current_.automatic) return Next::Measure;
    // Everything is captured by value, so the thread does not depend on this object.
    const bool started = StartHelperThread([window, current = current_, serial] {
        PostLocatingTested(window, {serial, engine::IsIntranetSetting(current)});
    });
    if (!started) return Next::NoThread;
    waiting_ = true;
    return Next::Wait;
}

LocatingSequence::Next LocatingSequence::Answer(const LocatingAnswer& answer) {
    // Clearing waiting_ below makes a second answer with the same serial stale too.
    if (!waiting_ || answer.serial != serial_) return Next::Stale;
    waiting_ = false;
    return answer.intranet ? Next::Intranet : Next::Measure;
}

}  // namespace ui
