// ui/probing_list_painter: the list of servers under measurement on the main window's
// probing page, and its progress marker (control 1006).
//
// It draws the rows of the window's candidate list (not owned) with the notes of the
// finished rows and "检测中..." on the current row; AdvanceProgress moves the current row
// and the marker on after each row's note. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/probe_model.h"
#include "platform/gui/types.h"

namespace ui {

inline constexpr int ProbingMarkerId = 1006;

class ProbingListPainter {
public:
    ProbingListPainter(platform::gui::HWND window, const std::vector<engine::DnsCandidate>& candidates,
                       uint32_t currentRow = 0);

    // The marker: hidden, the bar picture, at its first row.
    void SetupControls();
    // False (nothing changes) on the last row; otherwise the next row and the marker
    // moved beside it.
    bool AdvanceProgress();
    void PaintProbingList(platform::gui::HDC dc) const;

    platform::gui::HWND Window() const { return window_; }
    uint32_t CurrentRow() const { return currentRow_; }

private:
    platform::gui::HWND window_;
    const std::vector<engine::DnsCandidate>& candidates_;
    uint32_t currentRow_;
};

}  // namespace ui
