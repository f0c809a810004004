// ui/optimize_dialog: the results dialog, every measured server of the finished run in a
// table, with the chosen primary and alternate marked and two links beside the row under
// the mouse to choose another server.
//
//     COptimizeDialog();   // the pair from engine::PickRecommendedPair()
//     INT_PTR word = dialog.DoModal(mainWindow);
//     // -1: the dialog could not be made; else LOWORD(word) primary, HIWORD(word) alternate
//
// The main view creates the object once and keeps it, so the chosen pair survives
// between openings; each opening rebuilds the rows from the measurement cache (row i is
// cache record i, candidate row i of the run) and closing with button 1002 frees them.
// Escape and close requests do nothing: only 1002 ends the dialog. User-interface
// thread only. Without the skin engine the dialog opens unskinned and draws nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "resources/dialog_templates.h"
#include "ui/skin_engine.h"

namespace ui {

using platform::gui::BOOL;
using platform::gui::INT_PTR;
using platform::gui::LPARAM;
using platform::gui::LRESULT;
using platform::gui::UINT;
using platform::gui::WORD;
using platform::gui::WPARAM;

// One row of the table: the markup texts of its cells, empty where nothing is shown.
struct ResultsRow {
    HWND window = nullptr;
    int x = 0;
    int top = 0;  // 89 + 38 × row index
    std::wstring label;
    std::wstring address;
    std::wstring resolve;
    std::wstring average;
    std::vector<std::wstring> sites;  // one per test site, in their order

    // Every cell text, for recolouring.
    std::vector<std::wstring*> Cells();
};

class COptimizeDialog : public platform::gui::CDialogImpl<COptimizeDialog> {
public:
    enum { IDD = resources::ResultsDialogTemplate };

    static constexpr int CloseButtonId = 1002;
    static constexpr int SetPrimaryLinkId = 1015;
    static constexpr int SetAlternateLinkId = 1016;
    static constexpr int Width = 640;
    static constexpr int Height = 392;
    static constexpr int FirstRowTop = 89;
    static constexpr int RowHeight = 38;
    static constexpr int HoverTimeMs = 10;

    COptimizeDialog();
    ~COptimizeDialog() override;

    BEGIN_MSG_MAP(COptimizeDialog)
        MESSAGE_HANDLER(platform::gui::WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(platform::gui::WM_NCHITTEST, OnNcHitTest)
        MESSAGE_HANDLER(platform::gui::WM_PAINT, OnPaint)
        MESSAGE_HANDLER(platform::gui::WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(platform::gui::WM_MOUSEHOVER, OnMouseHover)
        COMMAND_ID_HANDLER(CloseButtonId, OnClose)
        COMMAND_ID_HANDLER(SetPrimaryLinkId, OnSetPrimary)
        COMMAND_ID_HANDLER(SetAlternateLinkId, OnSetAlternate)
    END_MSG_MAP()

    // The chosen pair, as the result word of the last opening gives it.
    uint32_t Primary() const { return primary_; }
    uint32_t Alternate() const { return alternate_; }
    // Alternate in the high 16 bits, primary in the low 16 bits.
    INT_PTR ResultWord() const;

    // The row under client y: row i when 89 + 38 i < y < 127 + 38 i, else -1.
    int HitTestRow(int y) const;
    bool IsChoosableRow() const;
    int HoveredRow() const { return hovered_; }
    bool Row0Blocked() const { return row0Blocked_; }
    bool Row1Blocked() const { return row1Blocked_; }
    const std::vector<ResultsRow>& Rows() const { return rows_; }

    void SetAsPrimary();
    void SetAsAlternate();

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseHover(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(WORD, WORD, HWND, BOOL&);
    LRESULT OnSetPrimary(WORD, WORD, HWND, BOOL&);
    LRESULT OnSetAlternate(WORD, WORD, HWND, BOOL&);

    void BuildRows();
    void FillRow(uint32_t index, const std::wstring& colour, ResultsRow* row) const;
    void PaintRow(HDC dc, const ResultsRow& row) const;
    void PaintDashRow(HDC dc, const ResultsRow& row) const;
    // Moves the choice (primary or alternate) to the hovered row and recolours both rows.
    void MoveChoiceToHovered(uint32_t* choice);
    void HideLinks();
    void FreeRows();

    platform::gui::HICON smallIcon_ = nullptr;
    SkinImagePtr dot_;
    SkinImagePtr tick_;
    uint32_t primary_;
    uint32_t alternate_;
    int hovered_ = -1;
    std::vector<ResultsRow> rows_;
    bool row0Blocked_ = false;
    bool row1Blocked_ = false;
};

}  // namespace ui
