// ui/main_window_messages: the main window's private messages, which its helper threads
// post to it when their blocking call has answered, and the typed helpers to post and
// read them. The run's worker talks to the window through the WM_OPT_* messages of
// engine/optimize_run instead.
//
//   PostApplyFinished(window, {written, onLan});          // on the apply thread
//   const ApplyAnswer answer = ReadApplyFinished(wParam, lParam);  // in the handler
#pragma once

#include <cstdint>

#include "platform/gui/types.h"
#include "platform/gui/window.h"

namespace ui {

// The apply thread's answer: the servers were written, and the gateway answers.
inline constexpr platform::gui::UINT WM_APPLY_FINISHED = platform::gui::WM_USER + 20;
// The intranet test's answer for the locating sequence with this serial number.
inline constexpr platform::gui::UINT WM_LOCATING_TESTED = platform::gui::WM_USER + 21;

struct ApplyAnswer {
    bool written = false;
    bool onLan = false;
};

struct LocatingAnswer {
    uint32_t serial = 0;
    bool intranet = false;
};

// Any thread; false when the window is gone.
inline bool PostApplyFinished(platform::gui::HWND window, const ApplyAnswer& answer) {
    return platform::gui::PostMessage(window, WM_APPLY_FINISHED, answer.written, answer.onLan) != 0;
}
inline ApplyAnswer ReadApplyFinished(platform::gui::WPARAM wParam, platform::gui::LPARAM lParam) {
    return {wParam != 0, lParam != 0};
}

inline bool PostLocatingTested(platform::gui::HWND window, const LocatingAnswer& answer) {
    return platform::gui::PostMessage(window, WM_LOCATING_TESTED, answer.serial, answer.intranet) != 0;
}
inline LocatingAnswer ReadLocatingTested(platform::gui::WPARAM wParam, platform::gui::LPARAM lParam) {
    return {static_cast<uint32_t>(wParam), lParam != 0};
}

}  // namespace ui
