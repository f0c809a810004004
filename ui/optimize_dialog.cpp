/*
 * Shows measured servers in a table and lets the user move the primary or alternate choice to
 * another row. Opening the dialog turns the measurement cache into ready-made cell texts, and
 * painting draws those texts without going back to the measurements. A mouse move arms a hover
 * timer, the hover message records the row and places the two links, and a link command moves the
 * choice, recolours the stored texts and asks for a repaint. The choices and the hovered row are
 * all indexes into the same row list, so its order must stay fixed while the dialog is open.
 */
#include "ui/optimize_dialog.h"

#include "engine/probe_model.h"
#include "engine/ranking.h"
#include "platform/text/text_helpers.h"
#include "platform/gui/dc.h"
#include "ui/dialog_frame.h"
#include "ui/markup.h"
#include "ui/text_catalogue.h"

namespace ui {
namespace {

namespace gui = platform::gui;

constexpr int BackgroundPicture = 129;
constexpr int DotPicture = 120;
constexpr int TickPicture = 112;
constexpr int LinkWidth = 50;
constexpr int LinkHeight = 15;
constexpr int LinkX = 575;
constexpr int PrimaryLinkOffset = 2;     // from the row's top
constexpr int AlternateLinkOffset = 19;
constexpr int CellTop = 11;              // from the row's top
constexpr int CellBottom = 31;
constexpr int RuleXs[] = {150, 205, 505, 560};
constexpr int RuleTop = 31;
constexpr int RuleBottom = 391;
constexpr int SiteStep = 45;
constexpr int MarkX = 600;
constexpr int MarkRight = 630;
constexpr gui::RECT TableArea{0, 89, 640, 392};

// Column x ranges: normal cell and dash cell.
struct Columns {
    int left, right;
};
constexpr Columns LabelColumn{15, 40};
constexpr Columns AddressColumn{50, 150};
// Each dash range lies 6 pixels right of its normal cell, 171 against 165 here, because text is
// laid out from the left and a dash is narrower than a time.
constexpr Columns ResolveCell{165, 195}, ResolveDash{171, 201};
constexpr Columns AverageCell{520, 550}, AverageDash{526, 556};
constexpr Columns SiteCell{231, 261}, SiteDash{237, 267};  // site 0; each next one 45 further

std::wstring SecondsCell(float milliseconds, const std::wstring& colour) {
    return platform::FormatWide(texts::RowTextFormat, colour.c_str(), FormatSeconds(milliseconds).c_str());
}

void DrawCell(HDC dc, Columns column, int top, const std::wstring& text) {
    if (!text.empty()) DrawMarkup(dc, column.left, top + CellTop, column.right, top + CellBottom, text);
}

// Site 2 moves the range 231 to 261 by 90, giving 321 to 351.
Columns Shifted(Columns column, int site) { return {column.left + SiteStep * site, column.right + SiteStep * site}; }

// A row can be chosen only when it has an address and a time to show.
bool Blocked(const std::vector<ResultsRow>& rows, size_t index) {
    // An index past the end counts as blocked, so BuildRows can ask about rows 0 and 1 even when
    // the cache holds fewer.
    if (index >= rows.size()) return true;
    const ResultsRow& row = rows[index];
    if (row.address.empty()) return true;
    if (!row.resolve.empty() || !row.average.empty()) return false;
    for (const std::wstring& site : row.sites) {
        if (!site.empty()) return false;
    }
    return true;
}

}  // namespace

// The pointers lead into this row's own strings, so they must not be kept once the row is moved or
// destroyed or its `sites` vector changes size.
std::vector<std::wstring*> ResultsRow::Cells() {
    std::vector<std::wstring*> cells{&label, &address, &resolve, &average};
    for (std::wstring& site : sites) cells.push_back(&site);
    return cells;
}

// The pair is fetched here and not in OnInitDialog, where each new opening would overwrite the
// choice the user made in the last one.
COptimizeDialog::COptimizeDialog() {
    const engine::RecommendedPair pair = engine::PickRecommendedPair();
    primary_ = pair.primary;
    alternate_ = pair.alternate;
}

COptimizeDialog::~COptimizeDialog() {
    // The icon is a raw handle owned by the dialog object, so it has to be destroyed by hand.
    if (smallIcon_) gui::DestroyIcon(smallIcon_);
}

INT_PTR COptimizeDialog::ResultWord() const {
    // Primary 2 and alternate 5 give 0x00050002. Only the low 16 bits of each index survive the
    // packing.
    return static_cast<INT_PTR>(gui::MAKELONG(static_cast<WORD>(primary_), static_cast<WORD>(alternate_)));
}

int COptimizeDialog::HitTestRow(int y) const {
    const int offset = y - FirstRowTop;
    // Offsets of zero or less must go first: y = 60 gives -29, and -29 / 38 truncates to 0, which
    // would pass for row 0. The border lines between rows belong to no row, so y = 127 gives -1
    // while y = 128 gives row 1.
    if (offset <= 0 || offset % RowHeight == 0) return -1;
    const int row = offset / RowHeight;
    return static_cast<size_t>(row) < rows_.size() ? row : -1;
}

bool COptimizeDialog::IsChoosableRow() const {
    // Tested before the cast, since -1 would turn into a huge unsigned index.
    if (hovered_ < 0) return false;
    const auto row = static_cast<uint32_t>(hovered_);
    if (row == primary_ || row == alternate_) return false;
    if ((row == 0 && row0Blocked_) || (row == 1 && row1Blocked_)) return false;
    // The same server can stand in the table under two indexes, so comparing indexes alone would
    // let one server be picked for both places.
    return !engine::IsSameServer(row, primary_) && !engine::IsSameServer(row, alternate_);
}

LRESULT COptimizeDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    SetUpSkinnedDialog(m_hWnd, BackgroundPicture, Width, Height);

    SetUpCloseButton(m_hWnd, CloseButtonId, Width);
    for (const auto& [id, text] : {std::pair{SetPrimaryLinkId, texts::SetPrimaryLink},
                                   std::pair{SetAlternateLinkId, texts::SetAlternateLink}}) {
        gui::CWindow link(GetDlgItem(id));
        link.SetWindowPos(nullptr, 0, 0, LinkWidth, LinkHeight, gui::SWP_NOMOVE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
        link.ShowWindow(gui::SW_HIDE);
        // The text is a format whose %d takes the control's own id. The links stay hidden until
        // OnMouseHover has found a row that can be chosen.
        link.SetWindowText(platform::FormatWide(text, id).c_str());
    }

    // The object outlives a single opening, so the icon from the previous one is released before
    // its handle is overwritten.
    if (smallIcon_) gui::DestroyIcon(smallIcon_);
    smallIcon_ = LoadSmallIcon();
    dot_ = LoadSkinImage(DotPicture);
    tick_ = LoadSkinImage(TickPicture);
    hovered_ = -1;
    BuildRows();
    return gui::TRUE;
}

void COptimizeDialog::BuildRows() {
    rows_.clear();
    const size_t count = engine::MeasurementCache().size();
    for (size_t i = 0; i < count; ++i) {
        ResultsRow row;
        row.window = m_hWnd;
        row.top = FirstRowTop + RowHeight * static_cast<int>(i);
        const auto index = static_cast<uint32_t>(i);
        // The colour follows the kept choice, so a pair picked in an earlier opening is
        // highlighted again.
        const std::wstring colour =
            index == primary_ || index == alternate_ ? texts::ColourRecommended : texts::ColourLabel;
        FillRow(index, colour, &row);
        rows_.push_back(std::move(row));
    }
    // Both flags are worked out from the finished cell texts, so this has to come after the loop.
    row0Blocked_ = Blocked(rows_, 0);
    row1Blocked_ = Blocked(rows_, 1);
}

void COptimizeDialog::FillRow(uint32_t index, const std::wstring& colour, ResultsRow* row) const {
    engine::ServerMeasurement record;
    // Without a record the row stays empty, and PaintRow then shows it as not configured, with
    // dashes.
    if (!engine::GetMeasurement(index, &record)) return;
    row->sites.assign(engine::TestSiteCount, std::wstring());
    const std::wstring address = platform::AnsiToWide(record.address);
    // A record without timings gets no time texts. Both Blocked and PaintRow recognise such a row
    // by its empty time cells, so no placeholder may be put in them here.
    if (!record.HasTimings()) {
        if (record.address.empty()) {
            row->label = texts::ResultsLocal;
        } else {
            // A current server that was not measured because it is risky.
            row->label = texts::RiskLabel;
            row->address = platform::FormatWide(texts::SmallRiskFormat, address.c_str());
        }
        return;
    }
    // Rows 0 and 1 take the local label. Later rows take the provider's short label, and where
    // there is none the label stays empty and DrawCell skips it.
    if (index < 2) {
        row->label = platform::FormatWide(texts::RowLocalFormat, colour.c_str());
    } else if (const std::wstring shortLabel = engine::ProviderShortLabel(record.address); !shortLabel.empty()) {
        row->label = platform::FormatWide(texts::RowTextFormat, colour.c_str(), shortLabel.c_str());
    }
    row->address = platform::FormatWide(texts::RowTextFormat, colour.c_str(), address.c_str());
    row->resolve = SecondsCell(engine::AverageResolveTime(record), colour);
    row->average = SecondsCell(engine::AverageAccessTime(record), colour);
    // Bounded by both sizes: a record with fewer access times leaves its remaining site cells
    // empty.
    for (size_t j = 0; j < row->sites.size() && j < record.accessMs.size(); ++j) {
        row->sites[j] = SecondsCell(record.accessMs[j], colour);
    }
}

LRESULT COptimizeDialog::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
    return CaptionHitTest(m_hWnd, lParam);
}

LRESULT COptimizeDialog::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    gui::PAINTSTRUCT paint;
    HDC dc = gui::BeginPaint(m_hWnd, &paint);
    if (!dc) return 0;
    PaintTitle(dc, smallIcon_, texts::ResultsTitle, 115);
    if (dot_) {
        for (int x : RuleXs) {
            // The rule is built from the dot picture stamped at each y from 31 to 391, that is 361
            // times.
            for (int y = RuleTop; y <= RuleBottom; ++y) DrawSkinImage(dc, dot_.get(), x, y);
        }
    }
    DrawMarkup(dc, 30, 55, 120, 75, texts::ResultsAddressHeader);
    DrawMarkup(dc, 155, 55, 205, 75, texts::ResultsResolveHeader);
    DrawMarkup(dc, 285, 40, 525, 60, texts::ResultsSitesHeader);
    const std::vector<std::wstring> labels = engine::TestSiteLabels();
    for (int j = 0; j < static_cast<int>(labels.size()) && j < engine::TestSiteCount; ++j) {
        DrawMarkup(dc, 230 + SiteStep * j, 65, 280 + SiteStep * j, 85,
                   platform::FormatWide(texts::SmallLabelFormat, labels[j].c_str()));
    }
    DrawMarkup(dc, 515, 55, 565, 75, texts::ResultsAverageHeader);
    DrawMarkup(dc, 585, 55, 615, 75, texts::ResultsChoiceHeader);
    for (const ResultsRow& row : rows_) PaintRow(dc, row);
    for (const auto& [choice, mark] : {std::pair{primary_, texts::ResultsPrimaryMark},
                                       std::pair{alternate_, texts::ResultsAlternateMark}}) {
        // A choice can lie beyond the rows of the table; it then gets no mark.
        if (choice >= rows_.size()) continue;
        // For row 1 this is 89 + 11 + 38 = 138, level with the top of the row's cell texts.
        const int y = FirstRowTop + CellTop + RowHeight * static_cast<int>(choice);
        DrawSkinImage(dc, tick_.get(), LinkX, y);
        DrawMarkup(dc, MarkX, y, MarkRight, y + (CellBottom - CellTop), mark);
    }
    gui::EndPaint(m_hWnd, &paint);
    return 0;
}

void COptimizeDialog::PaintDashRow(HDC dc, const ResultsRow& row) const {
    DrawCell(dc, LabelColumn, row.top, row.label);
    const std::wstring dash = texts::ResultsDash;
    DrawCell(dc, ResolveDash, row.top, dash);
    DrawCell(dc, AverageDash, row.top, dash);
    // Counts by TestSiteCount and not by `row.sites`, which is empty for a row without a record.
    for (int j = 0; j < engine::TestSiteCount; ++j) DrawCell(dc, Shifted(SiteDash, j), row.top, dash);
}

void COptimizeDialog::PaintRow(HDC dc, const ResultsRow& row) const {
    if (row.address.empty()) {
        PaintDashRow(dc, row);
        DrawCell(dc, AddressColumn, row.top, texts::ResultsNotConfigured);
        return;
    }
    // This is the same test as in Blocked: one time text is enough. Change both together, or a row
    // drawn with dashes could be choosable.
    bool timed = !row.resolve.empty() || !row.average.empty();
    for (const std::wstring& site : row.sites) timed = timed || !site.empty();
    if (!timed) {
        PaintDashRow(dc, row);
        DrawCell(dc, AddressColumn, row.top, row.address);
        return;
    }
    DrawCell(dc, LabelColumn, row.top, row.label);
    DrawCell(dc, AddressColumn, row.top, row.address);
    DrawCell(dc, ResolveCell, row.top, row.resolve);
    DrawCell(dc, AverageCell, row.top, row.average);
    for (size_t j = 0; j < row.sites.size(); ++j) DrawCell(dc, Shifted(SiteCell, static_cast<int>(j)), row.top, row.sites[j]);
}

LRESULT COptimizeDialog::OnMouseMove(UINT, WPARAM, LPARAM, BOOL&) {
    gui::TRACKMOUSEEVENT track;
    track.dwFlags = gui::TME_HOVER;
    track.hwndTrack = m_hWnd;
    track.dwHoverTime = HoverTimeMs;
    // Windows ends hover tracking once it has sent WM_MOUSEHOVER, so each mouse move arms it
    // again.
    gui::TrackMouseEvent(&track);
    return 0;
}

LRESULT COptimizeDialog::OnMouseHover(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const int row = HitTestRow(gui::GET_Y_LPARAM(lParam));
    // Outside the rows the links stay where they are, and resting on the same row does not place
    // them again. After a choice they therefore stay hidden until another row is hovered.
    if (row == -1 || row == hovered_) return 0;
    // Must be set before IsChoosableRow, which judges the row stored here.
    hovered_ = row;
    gui::CWindow primaryLink(GetDlgItem(SetPrimaryLinkId));
    gui::CWindow alternateLink(GetDlgItem(SetAlternateLinkId));
    if (!IsChoosableRow()) {
        HideLinks();
        return 0;
    }
    const int top = FirstRowTop + RowHeight * row;
    const gui::UINT flags = gui::SWP_NOSIZE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE;
    // For row 1 the top is 127, so the links go to y = 129 and y = 146; at 15 pixels high they do
    // not overlap.
    primaryLink.SetWindowPos(nullptr, LinkX, top + PrimaryLinkOffset, 0, 0, flags);
    alternateLink.SetWindowPos(nullptr, LinkX, top + AlternateLinkOffset, 0, 0, flags);
    primaryLink.ShowWindow(gui::SW_SHOW);
    alternateLink.ShowWindow(gui::SW_SHOW);
    return 0;
}

void COptimizeDialog::HideLinks() {
    gui::CWindow(GetDlgItem(SetPrimaryLinkId)).ShowWindow(gui::SW_HIDE);
    gui::CWindow(GetDlgItem(SetAlternateLinkId)).ShowWindow(gui::SW_HIDE);
}

void COptimizeDialog::MoveChoiceToHovered(uint32_t* choice) {
    // Only a row the links were shown for can be chosen.
    if (!IsChoosableRow()) return;
    // The old row loses its highlight while `*choice` still names it. The bound check covers a
    // choice that has no row in the table.
    if (*choice < rows_.size()) {
        for (std::wstring* cell : rows_[*choice].Cells()) ReplaceMarkupColor(*cell, texts::ColourLabel);
    }
    *choice = static_cast<uint32_t>(hovered_);
    for (std::wstring* cell : rows_[*choice].Cells()) ReplaceMarkupColor(*cell, texts::ColourRecommended);
    HideLinks();
    // Cell colours and tick marks reach the screen through OnPaint alone. Erasing the background
    // removes the old tick, and the headers above y = 89 are left out.
    InvalidateRect(&TableArea, gui::TRUE);
}

void COptimizeDialog::SetAsPrimary() { MoveChoiceToHovered(&primary_); }
void COptimizeDialog::SetAsAlternate() { MoveChoiceToHovered(&alternate_); }

LRESULT COptimizeDialog::OnSetPrimary(WORD, WORD, HWND, BOOL&) {
    SetAsPrimary();
    return 0;
}

LRESULT COptimizeDialog::OnSetAlternate(WORD, WORD, HWND, BOOL&) {
    SetAsAlternate();
    return 0;
}

void COptimizeDialog::FreeRows() {
    rows_.clear();
    // The hovered index points into the rows, so it is reset with them; the chosen pair is kept
    // for the result word and the next opening.
    hovered_ = -1;
}

LRESULT COptimizeDialog::OnClose(WORD, WORD, HWND, BOOL&) {
    FreeRows();
    EndDialog(ResultWord());
    return 0;
}

}  // namespace ui
