// ui/main_dialog: the program's main window, CMainDialog on template 102.
//
// A borderless skinned dialog of 660 by 445 pixels with five pages (DialogState): start,
// locating, probing, results, no network. It owns the candidate rows of a run, the
// probing list and the result view, runs the locating step of a run and starts its
// worker, answers the worker's WM_OPT_* messages, and ends the application when it
// closes. Created under shared ownership; the run's worker takes its own share from
// the dialog's weak reference to itself:
//
//   auto dialog = std::make_shared<CMainDialog>();
//   dialog->Create(nullptr);
//   dialog->ShowWindow(SW_SHOW);
//   ... message loop until the dialog posts the quit message ...
//
// Nothing here blocks the user-interface thread on the network: the intranet test's
// ARP wait runs on a thread of its own (ui/locating_sequence), the measurements on the
// worker, the apply write on the view's apply thread. When the system gives no thread
// for the test or the worker, the run ends on a result page that says so and offers
// only to leave.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/candidate_rows.h"
#include "engine/optimize_run.h"
#include "engine/probe_model.h"
#include "online/cloud_recommendation.h"
#include "platform/gui/dialog.h"
#include "ui/locating_sequence.h"
#include "ui/main_view.h"
#include "ui/main_window_messages.h"
#include "ui/probing_list_painter.h"
#include "ui/skin_engine.h"

namespace ui {

inline constexpr int MinimiseButtonId = 1001, RestoreLinkId = 1003, StartButtonId = 1004,
                     AnimationId = 1005, ReoptimiseButtonId = 1011;

// How long closing waits for usage reports still being sent.
inline constexpr uint32_t CloseReportWaitMs = 3000;

class CMainDialog : public platform::gui::CDialogImpl<CMainDialog>,
                    public engine::OptimizeTarget,
                    public std::enable_shared_from_this<CMainDialog> {
public:
    enum { IDD = 102 };

    CMainDialog();
    ~CMainDialog() override;

    BEGIN_MSG_MAP(CMainDialog)
        MESSAGE_HANDLER(::platform::gui::WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(::platform::gui::WM_NCHITTEST, OnNcHitTest)
        MESSAGE_HANDLER(::platform::gui::WM_PAINT, OnPaint)
        MESSAGE_HANDLER(engine::WM_OPT_LOCATION, OnOptLocation)
        MESSAGE_HANDLER(engine::WM_OPT_SETSTATE, OnOptSetState)
        MESSAGE_HANDLER(engine::WM_OPT_GETCANDIDATE, OnOptGetCandidate)
        MESSAGE_HANDLER(engine::WM_OPT_SETNOTE, OnOptSetNote)
        MESSAGE_HANDLER(engine::WM_OPT_SETVIEWTEXT, OnOptSetViewText)
        MESSAGE_HANDLER(WM_LOCATING_TESTED, OnLocatingTested)
        MESSAGE_HANDLER(WM_APPLY_FINISHED, OnApplyFinished)
        COMMAND_ID_HANDLER(::platform::gui::IDCANCEL, OnClose)
        COMMAND_ID_HANDLER(CloseButtonId, OnClose)
        COMMAND_ID_HANDLER(MinimiseButtonId, OnMinimise)
        COMMAND_ID_HANDLER(RestoreLinkId, OnRestoreArea)
        COMMAND_ID_HANDLER(StartButtonId, OnStart)
        COMMAND_ID_HANDLER(ResultsLinkId, OnResults)
        COMMAND_ID_HANDLER(ApplyButtonId, OnApplyOrExit)
        COMMAND_ID_HANDLER(ReoptimiseButtonId, OnReoptimize)
    END_MSG_MAP()

    // Enters a page; the caller repaints.
    void SetState(int state);

    // engine::OptimizeTarget.
    platform::gui::HWND RunWindow() const override { return m_hWnd; }
    size_t CandidateCount() const override { return candidateCount_.load(); }
    void StoreCloudRecommendation(std::unique_ptr<online::CloudRecommendation> record) override;

    int State() const { return state_; }
    const std::vector<engine::DnsCandidate>& Candidates() const { return candidates_; }
    const std::wstring& PlaceLine() const { return placeLine_; }
    const std::wstring& IpLine() const { return ipLine_; }
    bool IntranetFlag() const { return intranet_; }
    MainView* View() const { return view_.get(); }
    ProbingListPainter* Painter() const { return painter_.get(); }

private:
    using BOOL = platform::gui::BOOL;
    using LRESULT = platform::gui::LRESULT;
    using UINT = platform::gui::UINT;
    using WORD = platform::gui::WORD;
    using WPARAM = platform::gui::WPARAM;
    using LPARAM = platform::gui::LPARAM;
    using HWND = platform::gui::HWND;

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOptLocation(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOptSetState(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOptGetCandidate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOptSetNote(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOptSetViewText(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLocatingTested(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnApplyFinished(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(WORD, WORD, HWND, BOOL&);
    LRESULT OnMinimise(WORD, WORD, HWND, BOOL&);
    LRESULT OnRestoreArea(WORD, WORD, HWND, BOOL&);
    LRESULT OnStart(WORD, WORD, HWND, BOOL&);
    LRESULT OnResults(WORD, WORD, HWND, BOOL&);
    LRESULT OnApplyOrExit(WORD, WORD, HWND, BOOL&);
    LRESULT OnReoptimize(WORD, WORD, HWND, BOOL&);

    void SetUpControls();
    // Hides, waits a little for running reports, destroys the window, ends the loop.
    void EndApplication();
    // The locating step: the current servers, the intranet test (off this thread), the
    // rows of the current servers and the worker.
    void StartLocating();
    void ContinueLocating(LocatingSequence::Next next);
    // The run's worker, holding its own share of the dialog; false without a thread.
    bool StartWorker();
    // The only changes of the rows, so that the worker's count follows them.
    void AppendRows(const std::vector<engine::DnsCandidate>& rows);
    void ClearRows();
    void ShowRestoreLink();
    void PaintLocating(platform::gui::HDC dc) const;
    void Repaint() { InvalidateRect(nullptr, platform::gui::TRUE); }

    int state_ = 0;
    std::wstring historyNotice_;  // a damaged history set aside, for the first start page
    SkinImagePtr header_, intro_, separatorDot_, warningIcon_, noNetwork_;
    std::vector<engine::DnsCandidate> candidates_;
    std::atomic<size_t> candidateCount_{0};
    std::wstring placeLine_;
    std::wstring ipLine_;
    std::unique_ptr<online::CloudRecommendation> cloud_;
    std::unique_ptr<ProbingListPainter> painter_;
    std::unique_ptr<MainView> view_;
    bool intranet_ = false;
    // No thread for the run: its result page says so.
    bool runFailed_ = false;

    platform::gui::HICON smallIcon_ = nullptr;
    platform::gui::HICON bigIcon_ = nullptr;
    LocatingSequence locating_;
};

}  // namespace ui
