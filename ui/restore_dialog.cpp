/*
 * Shows the restorable DNS settings as rows of a modal dialog and carries out their restore and
 * delete links. OnInitDialog builds the rows; the dialog paints their texts and icons itself,
 * while a row's two links are child windows whose clicks come back through OnCommand. A row is
 * known by its creation number, which stays fixed and gives its link ids; rowMap_ turns that
 * number into the entry's current index, and position_ counts places in rows_. Removing a row
 * therefore has to bring rows_, rowMap_, position_ and the scroll bar into line together, which
 * RemoveRow does.
 */
#include "ui/restore_dialog.h"

#include <algorithm>
#include <exception>

#include "engine/probe_model.h"
#include "platform/text/text_helpers.h"
#include "history/restore.h"
#include "online/risk_list.h"
#include "platform/process/clock.h"
#include "platform/gui/blocking_call.h"
#include "platform/gui/dc.h"
#include "ui/dialog_frame.h"
#include "ui/markup.h"
#include "ui/text_catalogue.h"

namespace ui {
namespace {

namespace gui = platform::gui;

constexpr int BackgroundPicture = 126;
constexpr int RestoreIconPicture = 127;
constexpr int DeleteIconPicture = 128;
constexpr int RestoreLinkX = 400;
constexpr int DeleteLinkX = 470;
constexpr int LinkY = 15;
constexpr int RestoreIconX = 375;
constexpr int DeleteIconX = 445;
// The part repainted after a scroll or a removal. It starts at y 65, below the column headers that
// end at 60, and stops at x 515, left of the scroll bar.
constexpr gui::RECT ListArea{0, CRestoreDialog::FirstRowY, CRestoreDialog::ListRight, CRestoreDialog::ListBottom};

// The text and label of one server of an entry; an empty server gives a text that holds
// only the style header.
void ServerTexts(const std::string& server, std::wstring* label, std::wstring* text) {
    const std::wstring wide = platform::AnsiToWide(server);
    if (online::IsRiskyServer(server)) {
        *text = platform::FormatWide(texts::SmallRiskFormat, wide.c_str());
        *label = texts::RiskLabel;
        return;
    }
    *text = platform::FormatWide(texts::SmallLabelFormat, wide.c_str());
    // Without a short label *label stays as it came in; ComposeTexts runs once, from the
    // constructor, on strings that are still empty.
    if (const std::wstring shortLabel = engine::ProviderShortLabel(server); !shortLabel.empty())
        *label = platform::FormatWide(texts::SmallLabelFormat, shortLabel.c_str());
}

// Makes an empty link of zero size; the RestoreRow constructor gives it its place and caption. For
// a child window the menu argument holds the control id.
HWND CreateLink(HWND parent, int id) {
    HWND link = gui::CreateWindowEx(0, L"Static", L"", gui::WS_CHILD | gui::WS_VISIBLE, 0, 0, 0, 0, parent,
                                    static_cast<gui::UINT_PTR>(id), nullptr, nullptr);
    SkinChildWindow(link);
    return link;
}

}  // namespace

// --- RestoreRow ------------------------------------------------------------------------

RestoreRow::RestoreRow(HWND parentWindow, int number, int rowY, const history::OptimizeRecord& entry)
    : parent(parentWindow),
      y(rowY),
      creationNumber(number),
      restoreLinkId(RestoreLinkBase + number),
      deleteLinkId(DeleteLinkBase + number) {
    restoreLink = CreateLink(parent, restoreLinkId);
    deleteLink = CreateLink(parent, deleteLinkId);
    visible = true;
    gui::MoveWindow(restoreLink, x + RestoreLinkX, y + LinkY, LinkWidth, LinkHeight, gui::TRUE);
    gui::MoveWindow(deleteLink, x + DeleteLinkX, y + LinkY, LinkWidth, LinkHeight, gui::TRUE);
    gui::SetWindowText(restoreLink, platform::FormatWide(texts::RestoreLink, restoreLinkId).c_str());
    gui::SetWindowText(deleteLink, platform::FormatWide(texts::DeleteLink, deleteLinkId).c_str());
    restoreIcon = LoadSkinImage(RestoreIconPicture);
    deleteIcon = LoadSkinImage(DeleteIconPicture);
    ComposeTexts(entry);
}

RestoreRow::~RestoreRow() {
    gui::DestroyWindow(restoreLink);
    gui::DestroyWindow(deleteLink);
}

void RestoreRow::ComposeTexts(const history::OptimizeRecord& entry) {
    // One server is enough for the two-line form: an empty secondary still gets a style header as
    // its text, so Paint finds secondaryText filled. With both empty it stays empty, and Paint
    // centres the single automatic text.
    if (!entry.primary.empty() || !entry.secondary.empty()) {
        ServerTexts(entry.primary, &primaryLabel, &primaryText);
        ServerTexts(entry.secondary, &secondaryLabel, &secondaryText);
    } else {
        primaryText = texts::RestoreAutomatic;
    }
    // Time 0 leaves timeText empty, which makes Paint draw the original-DNS text instead.
    if (entry.time != 0) {
        const platform::CalendarTime t = platform::CalendarFromFileTime(entry.time);
        timeText = platform::FormatWide(texts::RestoreTimeFormat, t.year, t.month, t.day, t.hour, t.minute);
    }
}

void RestoreRow::SetVisible(bool show) {
    visible = show;
    gui::ShowWindow(restoreLink, show ? gui::SW_SHOW : gui::SW_HIDE);
    gui::ShowWindow(deleteLink, show ? gui::SW_SHOW : gui::SW_HIDE);
}

// Moves the links at once, but the painted part stays at the old place until the caller
// invalidates it, as LayOut does.
void RestoreRow::MoveTo(int newX, int newY) {
    x = newX;
    y = newY;
    const gui::UINT flags = gui::SWP_NOSIZE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE;
    gui::SetWindowPos(restoreLink, nullptr, x + RestoreLinkX, y + LinkY, 0, 0, flags);
    gui::SetWindowPos(deleteLink, nullptr, x + DeleteLinkX, y + LinkY, 0, 0, flags);
}

void RestoreRow::Paint(HDC dc) const {
    if (!secondaryLabel.empty() || !secondaryText.empty()) {
        DrawMarkup(dc, x + 20, y + 7, x + 45, y + 27, primaryLabel);
        DrawMarkup(dc, x + 60, y + 7, x + 160, y + 27, primaryText);
        DrawMarkup(dc, x + 20, y + 27, x + 45, y + 47, secondaryLabel);
        DrawMarkup(dc, x + 60, y + 27, x + 160, y + 47, secondaryText);
    } else {
        DrawMarkup(dc, x + 67, y + 17, x + 152, y + 37, primaryText);
    }
    // A failed restore puts its note under the time, which moves up half a line.
    const int lift = restoreFailed ? 10 : 0;
    // The time box normally spans y + 17 to y + 37. A lift of 10 makes that y + 7 to y + 27, which
    // frees y + 27 to y + 47 for the note.
    if (!timeText.empty()) {
        DrawMarkup(dc, x + 230, y + 17 - lift, x + 335, y + 37 - lift, timeText);
    } else {
        DrawMarkup(dc, x + 255, y + 17 - lift, x + 315, y + 37 - lift, texts::RestoreOriginal);
    }
    if (restoreFailed) DrawMarkup(dc, x + 230, y + 27, x + 335, y + 47, texts::RestoreFailedNote);
    DrawSkinImage(dc, restoreIcon.get(), x + RestoreIconX, y + LinkY);
    DrawSkinImage(dc, deleteIcon.get(), x + DeleteIconX, y + LinkY);
}

// --- CRestoreDialog --------------------------------------------------------------------

CRestoreDialog::~CRestoreDialog() {
    rows_.clear();
    if (smallIcon_) gui::DestroyIcon(smallIcon_);
}

std::vector<size_t> CRestoreDialog::ShownEntries(size_t entryCount) {
    std::vector<size_t> shown;
    const size_t limit = static_cast<size_t>(MaxRows);
    if (entryCount <= limit) {
        for (size_t i = 0; i < entryCount; ++i) shown.push_back(i);
        return shown;
    }
    // The way back to the computer's first setting, then the newest settings.
    shown.push_back(0);
    // With 1200 entries and a limit of 1000 this adds 201 to 1199, so 1000 rows in all. The result
    // is ascending, which the index shift in RemoveRow relies on.
    for (size_t i = entryCount - (limit - 1); i < entryCount; ++i) shown.push_back(i);
    return shown;
}

LRESULT CRestoreDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    SetUpSkinnedDialog(m_hWnd, BackgroundPicture, Width, Height);

    SetUpCloseButton(m_hWnd, CloseButtonId, Width);

    if (smallIcon_) gui::DestroyIcon(smallIcon_);
    smallIcon_ = LoadSmallIcon();

    rows_.clear();
    rowMap_.clear();
    position_ = 0;
    const std::vector<size_t> shown = ShownEntries(history::RestoreEntryCount());
    for (size_t c = 0; c < shown.size(); ++c) CreateRow(shown[c], static_cast<int>(c));

    gui::CWindow bar(GetDlgItem(ScrollBarId));
    bar.SetWindowPos(nullptr, ListRight, DialogCaptionHeight, Width - ListRight, Height - DialogCaptionHeight,
                     gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
    UpdateScrollBar();
    return gui::TRUE;
}

void CRestoreDialog::CreateRow(size_t entry, int creationNumber) {
    history::OptimizeRecord record;
    // An entry that cannot be read gets no row, and FindRow returns null for its creation number.
    if (!history::GetRestoreEntry(entry, &record)) return;
    const bool visible = creationNumber < VisibleRows;
    // Rows past the fifth share the y of an earlier one: number 7 gives 7 % 5 = 2, so 2 * 50 + 65
    // = 165. They start hidden, and LayOut corrects y when they scroll in.
    const int y = (creationNumber % VisibleRows) * RowHeight + FirstRowY;
    auto row = std::make_unique<RestoreRow>(m_hWnd, creationNumber, y, record);
    row->SetVisible(visible);
    rows_.push_back(std::move(row));
    if (rowMap_.size() <= static_cast<size_t>(creationNumber)) rowMap_.resize(static_cast<size_t>(creationNumber) + 1);
    rowMap_[static_cast<size_t>(creationNumber)] = entry;
}

LRESULT CRestoreDialog::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    gui::PAINTSTRUCT paint;
    HDC dc = gui::BeginPaint(m_hWnd, &paint);
    if (!dc) return 0;
    PaintTitle(dc, smallIcon_, texts::RestoreTitle, 365);
    DrawMarkup(dc, 60, 40, 130, 60, texts::RestoreServerHeader);
    DrawMarkup(dc, 255, 40, 315, 60, texts::RestoreTimeHeader);
    DrawMarkup(dc, 415, 40, 445, 60, texts::RestoreActionHeader);
    for (const auto& row : rows_) {
        // Hidden rows keep a y that may equal a visible row's, so painting them would draw over
        // it.
        if (row->visible) row->Paint(dc);
    }
    gui::EndPaint(m_hWnd, &paint);
    return 0;
}

LRESULT CRestoreDialog::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
    return CaptionHitTest(m_hWnd, lParam);
}

LRESULT CRestoreDialog::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
    const int id = gui::LOWORD(wParam);
    // While a restore's write runs the entries stay as they are; its end decides.
    if (restoring_) return 0;
    if (id == CloseButtonId) {
        history::SaveHistory();
        EndDialog(0);
    } else if (id >= RestoreLinkBase && id < RestoreLinkBase + MaxRows) {
        Restore(id - RestoreLinkBase);
    } else if (id >= DeleteLinkBase && id < DeleteLinkBase + MaxRows) {
        Delete(id - DeleteLinkBase);
    }
    // Everything else, the cancel command of Escape and close requests too, does nothing.
    return 0;
}

// Searches because the creation number equals the place in rows_ only until a removal: once number
// 1 is gone, number 2 sits at place 1. *at is written only when the row is found.
RestoreRow* CRestoreDialog::FindRow(int creationNumber, size_t* at) const {
    for (size_t k = 0; k < rows_.size(); ++k) {
        if (rows_[k]->creationNumber == creationNumber) {
            if (at) *at = k;
            return rows_[k].get();
        }
    }
    return nullptr;
}

void CRestoreDialog::Restore(int creationNumber) {
    RestoreRow* row = FindRow(creationNumber);
    if (!row) return;
    const size_t entry = rowMap_[static_cast<size_t>(creationNumber)];
    const history::RestoreAction action = history::PrepareRestore(entry);
    // The write may wait for the user's authorisation: the windows paint on meanwhile,
    // and this one takes no input until the answer is in.
    const gui::HWND self = m_hWnd;
    gui::EnableWindow(self, gui::FALSE);
    bool written = false;
    // Disabling the window stops mouse and keyboard; the flag makes OnCommand drop commands that
    // arrive another way, so entry still names the same record when the wait ends.
    restoring_ = true;
    try {
        gui::RunWhileServingLoop([&] { written = history::RunRestore(action); });
    } catch (const std::exception&) {
        // No thread for the write: nothing was written, and the row says so.
    }
    restoring_ = false;
    // Messages were served during the wait, so the window may be gone by now; the handle was
    // copied beforehand for this check.
    if (!gui::IsWindow(self)) return;
    gui::EnableWindow(self, gui::TRUE);
    if (written) {
        history::DeleteRestoreEntry(entry);
        RemoveRow(creationNumber);
        return;
    }
    // Nothing was changed: the entry stays, so the user can try again.
    if (RestoreRow* still = FindRow(creationNumber)) {
        still->restoreFailed = true;
        InvalidateRect(&ListArea, gui::TRUE);
    }
}

void CRestoreDialog::Delete(int creationNumber) {
    if (!FindRow(creationNumber)) return;
    history::DeleteRestoreEntry(rowMap_[static_cast<size_t>(creationNumber)]);
    RemoveRow(creationNumber);
}

void CRestoreDialog::RemoveRow(int creationNumber) {
    size_t at = 0;
    if (!FindRow(creationNumber, &at)) return;
    rows_.erase(rows_.begin() + static_cast<long>(at));
    // Deleting the entry moved the later ones down by one, so their indices follow: a map of 0, 1,
    // 2, 3 becomes 0, 1, 1, 2 after number 1 is removed. The removed number keeps its old slot,
    // which Restore and Delete no longer reach because FindRow fails first.
    for (size_t c = static_cast<size_t>(creationNumber) + 1; c < rowMap_.size(); ++c) --rowMap_[c];
    const int old = position_;
    // Keeps five rows showing at the end of the list: with 7 rows at position 2, a removal leaves
    // 6 < 2 + 5, so the position drops to 1 and places 1 to 5 show.
    if (RowCount() < old + VisibleRows && old > 0) position_ = old - 1;
    // The bar shows the adjusted position.
    UpdateScrollBar();
    LayOut(old);
}

void CRestoreDialog::UpdateScrollBar() {
    gui::HWND bar = GetDlgItem(ScrollBarId);
    const int n = RowCount();
    gui::ShowWindow(bar, n > VisibleRows ? gui::SW_SHOW : gui::SW_HIDE);
    gui::SCROLLINFO info;
    info.fMask = gui::SIF_RANGE | gui::SIF_PAGE | gui::SIF_POS;
    info.nMin = 0;
    // The range counts scroll positions, not rows: 8 rows give 0 to 3. With a page of 1 the thumb
    // can reach nMax itself.
    info.nMax = n <= VisibleRows ? 0 : n - VisibleRows;
    info.nPage = 1;
    info.nPos = position_;
    gui::SetScrollInfo(bar, gui::SB_CTL, &info, gui::TRUE);
}

LRESULT CRestoreDialog::OnVScroll(UINT, WPARAM wParam, LPARAM, BOOL&) {
    const int p = position_;
    const int n = RowCount();
    int next = p;
    switch (gui::LOWORD(wParam)) {
        case gui::SB_LINEDOWN:
        case gui::SB_PAGEDOWN:
            if (p < n - VisibleRows) next = p + 1;
            break;
        case gui::SB_THUMBPOSITION:
        case gui::SB_THUMBTRACK:
            // The inner max keeps the upper bound at 0 or more for short lists; std::clamp is
            // undefined when the upper bound lies below the lower.
            next = std::clamp(static_cast<int>(gui::HIWORD(wParam)), 0, std::max(0, n - VisibleRows));
            break;
        case gui::SB_TOP:
            next = 0;
            break;
        case gui::SB_BOTTOM:
            // With five rows or fewer there is nothing below.
            if (n > VisibleRows) next = n - VisibleRows;
            break;
        case gui::SB_LINEUP:
        case gui::SB_PAGEUP:
            if (p > 0) next = p - 1;
            break;
        default:
            break;
    }
    if (next != p) ScrollTo(next);
    return 0;
}

LRESULT CRestoreDialog::OnMouseWheel(UINT, WPARAM wParam, LPARAM, BOOL&) {
    const int delta = gui::GET_WHEEL_DELTA_WPARAM(wParam);
    const int p = position_;
    const int n = RowCount();
    if (delta > 0 && p > 0) {
        ScrollTo(p - 1);
    } else if (delta < 0 && n > VisibleRows && p < n - VisibleRows) {
        ScrollTo(p + 1);
    }
    return 0;
}

// Takes the position as given, so callers keep it between 0 and RowCount() - VisibleRows.
// position_ must be set before LayOut, which reads it as the new first row.
void CRestoreDialog::ScrollTo(int position) {
    const int old = position_;
    position_ = position;
    gui::SetScrollPos(GetDlgItem(ScrollBarId), gui::SB_CTL, position_, gui::TRUE);
    LayOut(old);
}

void CRestoreDialog::LayOut(int oldPosition) {
    const int n = RowCount();
    // Hiding comes before showing, so a row in both the old and the new range ends up visible.
    // After a removal the old range may run past the end, hence the test against n.
    for (int k = oldPosition; k < oldPosition + VisibleRows && k < n; ++k) {
        if (k >= 0 && rows_[static_cast<size_t>(k)]->visible) rows_[static_cast<size_t>(k)]->SetVisible(false);
    }
    // y takes 65, 115, 165, 215 and 265 and stops at 315, so at most five rows show.
    for (int j = 0, y = FirstRowY; position_ + j < n && y < ListBottom; ++j, y += RowHeight) {
        RestoreRow& row = *rows_[static_cast<size_t>(position_ + j)];
        if (!row.visible) row.SetVisible(true);
        if (row.x != 0 || row.y != y) row.MoveTo(0, y);
    }
    InvalidateRect(&ListArea, gui::TRUE);
}

}  // namespace ui
