// ui/main_window_messages: the main window's private messages, which its helper threads
// post to it when their blocking call has answered, and the typed helpers to post and
// read them. The run's worker talks to the window through the WM_OPT_* messages of
// engine/optimize_run instead.
//
//   PostApplyFinished(window, {ApplyInEffect, onLan});            // on the apply thread
//   const ApplyAnswer answer = ReadApplyFinished(wParam, lParam);  // in the handler
#pragma once

#include <cstdint>

#include "platform/gui/types.h"
#include "platform/gui/window.h"

namespace ui {

// The apply thread's answer (ApplyAnswer).
inline constexpr platform::gui::UINT WM_APPLY_FINISHED = platform::gui::WM_USER + 20;
// The intranet test's answer for the locating sequence with this serial number.
inline constexpr platform::gui::UINT WM_LOCATING_TESTED = platform::gui::WM_USER + 21;

// What the apply write did: only a pair the system reports in effect is applied; a
// write refused part way may have changed the setting all the same.
enum ApplyOutcome : int { ApplyNothingChanged = 0, ApplyInEffect = 1, ApplyChangedAnyway = 2 };

struct ApplyAnswer {
    ApplyOutcome outcome = ApplyNothingChanged;
    bool onLan = false;  // the gateway answers (asked only of a pair in effect)
};

struct LocatingAnswer {
    uint32_t serial = 0;
    bool intranet = false;
};

// Any thread; false when the window is gone.
inline bool PostApplyFinished(platform::gui::HWND window, const ApplyAnswer& answer) {
    return platform::gui::PostMessage(window, WM_APPLY_FINISHED, answer.outcome, answer.onLan) != 0;
}
inline ApplyAnswer ReadApplyFinished(platform::gui::WPARAM wParam, platform::gui::LPARAM lParam) {
    const ApplyOutcome outcome = wParam == ApplyInEffect       ? ApplyInEffect
                                 : wParam == ApplyChangedAnyway ? ApplyChangedAnyway
                                                                : ApplyNothingChanged;
    return {outcome, lParam != 0};
}

inline bool PostLocatingTested(platform::gui::HWND window, const LocatingAnswer& answer) {
    return platform::gui::PostMessage(window, WM_LOCATING_TESTED, answer.serial, answer.intranet) != 0;
}
inline LocatingAnswer ReadLocatingTested(platform::gui::WPARAM wParam, platform::gui::LPARAM lParam) {
    return {static_cast<uint32_t>(wParam), lParam != 0};
}

}  // namespace ui
