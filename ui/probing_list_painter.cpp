/*
 * Draws the candidate list one row every 30 pixels and keeps track of the row being measured. The
 * marker control and the painted texts both take their position from that one row index, so they
 * move together. The caller sets the marker up first, then advances once per finished row, and
 * paints whenever the window needs it.
 */
#include "ui/probing_list_painter.h"

#include "platform/text/text_helpers.h"
#include "platform/gui/window.h"
#include "ui/centre_window.h"
#include "ui/markup.h"
#include "ui/skin_engine.h"
#include "ui/text_catalogue.h"

namespace ui {

using platform::gui::FALSE;
using platform::gui::RECT;
using platform::gui::TRUE;

namespace {

namespace gui = platform::gui;

constexpr int MarkerPicture = 124;
// The marker is as high as the row pitch, so its positions for neighbouring rows meet without a
// gap.
constexpr int MarkerLeft = 115, MarkerTop = 182, MarkerWidth = 415, MarkerHeight = 30;
constexpr int RowPitch = 30;
// This is the bottom of row 0's text box, which runs from 187 to 202 inside the marker's 182 to
// 212.
constexpr int FirstBaseline = 202;
constexpr int ProviderLeft = 125, ProviderRight = 210;
constexpr int AddressLeft = 245, AddressRight = 365;
constexpr int NoteLeft = 425, NoteRight = 500, MeasuringRight = 480;
constexpr int TextHeight = 15;

}  // namespace

// The list is held by reference: it must outlive the painter, and notes written to it later show
// up at the next paint.
ProbingListPainter::ProbingListPainter(gui::HWND window,
                                       const std::vector<engine::DnsCandidate>& candidates,
                                       uint32_t currentRow)
    : window_(window), candidates_(candidates), currentRow_(currentRow) {}

void ProbingListPainter::SetupControls() {
    const gui::HWND marker = gui::GetDlgItem(window_, ProbingMarkerId);
    SetSkinVisibility(marker, false);
    SetupShape(marker, MarkerPicture, false);
    // Places the marker at row 0 whatever the current row is, so this belongs before the first
    // AdvanceProgress.
    PlaceControl(marker, RECT{MarkerLeft, MarkerTop, MarkerLeft + MarkerWidth, MarkerTop + MarkerHeight});
}

bool ProbingListPainter::AdvanceProgress() {
    if (candidates_.empty() || currentRow_ + 1 >= candidates_.size()) return false;
    ++currentRow_;
    // Computed from the index and not added to the old position: row 3 gives 182 + 90 = 272.
    MoveControl(gui::GetDlgItem(window_, ProbingMarkerId), MarkerLeft,
                MarkerTop + RowPitch * static_cast<int>(currentRow_));
    return true;
}

void ProbingListPainter::PaintProbingList(gui::HDC dc) const {
    using platform::FormatWide;
    for (size_t i = 0; i < candidates_.size(); ++i) {
        const engine::DnsCandidate& row = candidates_[i];
        const int y = FirstBaseline + RowPitch * static_cast<int>(i);
        if (!row.displayAddress.empty()) {
            DrawMarkup(dc, ProviderLeft, y - TextHeight, ProviderRight, y,
                       FormatWide(texts::ProbingCellFormat, row.provider.c_str()));
            DrawMarkup(dc, AddressLeft, y - TextHeight, AddressRight, y,
                       FormatWide(texts::ProbingCellFormat, row.displayAddress.c_str()));
        } else {
            DrawMarkup(dc, ProviderLeft, y - TextHeight, ProviderRight, y, texts::ProbingLocalLabel);
            DrawMarkup(dc, AddressLeft, y - TextHeight, AddressRight, y, texts::ProbingUnset);
        }
        // With row 2 current, rows 0 and 1 show notes. AdvanceProgress stops on the last row, so
        // that one keeps the measuring text.
        if (i < currentRow_) {
            DrawMarkup(dc, NoteLeft, y - TextHeight, NoteRight, y,
                       FormatWide(texts::ProbingCellFormat, row.note.c_str()));
        }
    }
    const int c = static_cast<int>(currentRow_);
    // The top, 182 + 5, equals 202 - 15, so this text lines up with the row's other cells.
    DrawMarkup(dc, NoteLeft, MarkerTop + 5 + RowPitch * c, MeasuringRight,
               FirstBaseline + RowPitch * c, texts::ProbingMeasuring);
}

}  // namespace ui
