// ui/locating_sequence: the locating step of a run in the main window, from entering the
// locating page to the rows of the current servers.
//
// Begin reads the adapter's current servers; static ones get the intranet test, whose
// ARP wait (about a second) runs on a helper thread of its own while the page keeps
// painting, and whose answer comes back as WM_LOCATING_TESTED for Answer. Each says
// what the window does next. A new Begin makes the answer of an earlier test stale.
// User-interface thread only; the helper thread touches nothing here.
//
//   Continue(locating_.Begin(m_hWnd));                           // entering the page
//   Continue(locating_.Answer(ReadLocatingTested(wParam, lParam)));  // its message
#pragma once

#include <cstdint>

#include "engine/candidate_rows.h"
#include "platform/gui/types.h"
#include "ui/main_window_messages.h"

namespace ui {

class LocatingSequence {
public:
    enum class Next {
        Wait,        // the intranet test runs: wait for its message
        Intranet,    // intranet servers: warn and measure nothing
        Measure,     // the rows of the current servers, then the worker
        NoThread,    // the test could not be started: the run cannot go on
        Stale,       // the answer of an earlier sequence: nothing to do
    };

    Next Begin(platform::gui::HWND window);
    Next Answer(const LocatingAnswer& answer);

    // The servers of the latest Begin.
    const engine::CurrentServers& Current() const { return current_; }

private:
    engine::CurrentServers current_;
    uint32_t serial_ = 0;
    bool waiting_ = false;
};

}  // namespace ui
