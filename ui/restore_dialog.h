// ui/restore_dialog: the DNS restore area, one row per restore entry (the history
// records, oldest first, then the settings backup), five rows at a time with a scroll
// bar, and the links "恢复" (put the entry's setting back) and "删除" (remove the entry).
//
//     CRestoreDialog();
//     CRestoreDialog dialog;
//     dialog.DoModal(mainWindow);  // 0; -1 when the dialog could not be made
//
// The object lives for one modal call on the caller's stack. The entries are read once
// when the dialog opens; afterwards only its own links change them. Restores and
// deletions of the backup act at once; removed history records reach the history file
// when button 1002 closes the dialog, the only way it ends (Escape and close requests
// do nothing). A restore whose write fails keeps its row and says so in the row. The
// write runs while the windows keep being served, so they paint on while the system asks
// for authorisation. At most MaxRows entries get a row: the first (the setting before
// the first optimization) and the newest; the others stay in the history untouched.
// User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "platform/gui/dialog.h"
#include "resources/dialog_templates.h"
#include "ui/skin_engine.h"

namespace ui {

using platform::gui::BOOL;
using platform::gui::LPARAM;
using platform::gui::LRESULT;
using platform::gui::UINT;
using platform::gui::WORD;
using platform::gui::WPARAM;

inline constexpr int RestoreLinkBase = 12000;
inline constexpr int DeleteLinkBase = 13000;

// The rows and links of one restore entry. Owns its two link windows and icons.
class RestoreRow {
public:
    static constexpr int LinkWidth = 30;
    static constexpr int LinkHeight = 15;

    RestoreRow(HWND parent, int creationNumber, int y, const history::OptimizeRecord& entry);
    ~RestoreRow();
    RestoreRow(const RestoreRow&) = delete;
    RestoreRow& operator=(const RestoreRow&) = delete;

    void SetVisible(bool visible);
    // Moves the row and its links (links at x + 400 and x + 470, y + 15).
    void MoveTo(int x, int y);
    void Paint(HDC dc) const;

    HWND parent = nullptr;
    bool visible = false;
    int x = 0;
    int y = 0;
    int creationNumber = 0;
    int restoreLinkId = 0;
    int deleteLinkId = 0;
    HWND restoreLink = nullptr;
    HWND deleteLink = nullptr;
    SkinImagePtr restoreIcon;
    SkinImagePtr deleteIcon;
    std::wstring primaryLabel, primaryText, secondaryLabel, secondaryText, timeText;
    bool restoreFailed = false;  // the last restore of this entry could not be written

private:
    void ComposeTexts(const history::OptimizeRecord& entry);
};

class CRestoreDialog : public platform::gui::CDialogImpl<CRestoreDialog> {
public:
    enum { IDD = resources::RestoreDialogTemplate };

    static constexpr int CloseButtonId = 1002;
    static constexpr int ScrollBarId = 1014;
    static constexpr int VisibleRows = 5;
    static constexpr int RowHeight = 50;
    static constexpr int FirstRowY = 65;
    static constexpr int ListRight = 515;
    static constexpr int ListBottom = 315;
    static constexpr int Width = 530;
    static constexpr int Height = 315;
    // Link ids leave room for this many rows: restore ids 12000-12999, delete ids
    // 13000-13999.
    static constexpr int MaxRows = DeleteLinkBase - RestoreLinkBase;

    CRestoreDialog() = default;
    ~CRestoreDialog() override;

    BEGIN_MSG_MAP(CRestoreDialog)
        MESSAGE_HANDLER(platform::gui::WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(platform::gui::WM_PAINT, OnPaint)
        MESSAGE_HANDLER(platform::gui::WM_NCHITTEST, OnNcHitTest)
        MESSAGE_HANDLER(platform::gui::WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(platform::gui::WM_VSCROLL, OnVScroll)
        MESSAGE_HANDLER(platform::gui::WM_MOUSEWHEEL, OnMouseWheel)
    END_MSG_MAP()

    // For tests and tools: the rows in order, the first visible one.
    const std::vector<std::unique_ptr<RestoreRow>>& Rows() const { return rows_; }
    int Position() const { return position_; }
    // The restore entry a row of this creation number shows now.
    // SIZE_MAX for a number no row was created with.
    size_t EntryOf(int creationNumber) const {
        const auto c = static_cast<size_t>(creationNumber);
        return creationNumber >= 0 && c < rowMap_.size() ? rowMap_[c] : SIZE_MAX;
    }

    // Which entries get a row: all of them up to MaxRows, else the first and the newest.
    static std::vector<size_t> ShownEntries(size_t entryCount);

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnVScroll(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);

    void CreateRow(size_t entry, int creationNumber);
    void Restore(int creationNumber);
    void Delete(int creationNumber);
    void RemoveRow(int creationNumber);
    RestoreRow* FindRow(int creationNumber, size_t* at = nullptr) const;
    void UpdateScrollBar();
    void ScrollTo(int position);
    void LayOut(int oldPosition);
    int RowCount() const { return static_cast<int>(rows_.size()); }

    platform::gui::HICON smallIcon_ = nullptr;
    std::vector<std::unique_ptr<RestoreRow>> rows_;
    std::vector<size_t> rowMap_;  // by creation number: the entry that row shows now
    int position_ = 0;
    bool restoring_ = false;  // a restore's write is running
};

}  // namespace ui
