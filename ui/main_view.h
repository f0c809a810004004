// ui/main_view: the result page of the main window and what its controls do.
//
// The view holds the outcome of a run: it decides it from the ranking (ShowRanking) or
// takes a pair given from outside (ShowGivenPair: the cloud pair, the intranet
// warning), paints the page with its two server blocks, drives the controls 1007 to
// 1010, applies the chosen pair on button 1010, opens the results dialog from link 1009
// (created on first use and kept, so its choice survives between openings) and sends
// the usage reports. The candidate list belongs to the main window; the view only
// reads it.
//
// Applying writes the adapter's servers on a thread of its own (the system may ask the
// user for authorisation meanwhile, and the window keeps painting) and posts
// WM_APPLY_FINISHED (an ApplyAnswer) to the window, whose handler calls ApplyFinished.
// Only a pair the system reports in effect is reported and shows the applied page;
// after a refused one the page keeps its offer and shows one line that the servers
// could not be set. The record made ahead, with the place the change goes to, stays
// whenever the system changed (a refusal part way included), so it can be restored. A
// window closed while the write waits stays in sight with a line that it closes once
// the system has answered (CloseAfterApply).
// User-interface thread only, except the apply thread, which touches no member.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/measurement.h"
#include "engine/probe_model.h"
#include "history/restore.h"
#include "online/usage_report.h"
#include "platform/gui/types.h"
#include "ui/main_window_messages.h"
#include "ui/optimize_dialog.h"
#include "ui/skin_engine.h"

namespace ui {

// What the result page shows.
enum ResultKind : int {
    KindNone = 0,
    KindRecommend = 1,
    KindCurrentIsBest = 2,
    KindAllTimedOut = 3,
    KindNotice = 4,  // a notice text only
    KindApplied = 5,
    KindCloudRecommend = 6,
};

inline constexpr int PrimaryBoxId = 1007, AlternateBoxId = 1008, ResultsLinkId = 1009,
                     ApplyButtonId = 1010, CloseButtonId = 1002;

// What the result page draws above its two server blocks.
struct ResultLines {
    SkinImage* picture = nullptr;
    std::wstring headline;  // empty before the first result
    int headlineRight = 0;
    const wchar_t* hint = nullptr;  // null: no hint line
    int hintIconX = 0;
    int hintX = 0;
};

class MainView {
public:
    explicit MainView(const std::vector<engine::DnsCandidate>& candidates);
    ~MainView();
    MainView(const MainView&) = delete;
    MainView& operator=(const MainView&) = delete;

    void SetWindow(platform::gui::HWND window) { window_ = window; }
    // The two set-up steps: the controls, then the pictures.
    void SetupControls();
    void LoadPictures();

    void ShowRanking();
    void ShowGivenPair(uint32_t primary, uint32_t alternate, const std::wstring& notice,
                       const std::wstring& completion);
    void ApplyOrExit();
    void ApplyFinished(const ApplyAnswer& answer);
    // The window was closed while the write waits: the hint line says that it closes
    // once the write has answered. Nothing while no write runs.
    void CloseAfterApply();
    void OpenResults();
    ResultLines Lines() const;
    void PaintResults(platform::gui::HDC dc) const;

    // WM_OPT_SETVIEWTEXT: 0 the primary, 1 the alternate users text; false otherwise.
    bool SetUsersText(platform::gui::WPARAM which, const wchar_t* text);

    // 3 to 8 for the maker's pair, 114DNS and Google, in that order; else i + 1.
    int DnsReportCode(uint32_t i) const;

    // Set by the locating step when the current servers are the automatic ones.
    bool CurrentIsAutomatic = false;

    ResultKind Kind() const { return kind_; }
    uint32_t Primary() const { return primary_; }
    uint32_t Alternate() const { return alternate_; }
    uint32_t RecommendedPrimary() const { return recommendedPrimary_; }
    uint32_t RecommendedAlternate() const { return recommendedAlternate_; }
    bool OnLan() const { return onLan_; }
    bool DialUp() const { return dialUp_; }
    bool Applying() const { return applying_; }
    bool ApplyFailed() const { return applyFailed_; }
    bool ClosingAfterApply() const { return closeAfterApply_; }
    // The hint of an apply that wrote nothing because the history could not record it.
    const wchar_t* NoHistory() const { return noHistory_; }
    // The report object the report threads share.
    const std::shared_ptr<online::log>& UsageReport() const { return report_; }

private:
    void ShowResultControls();
    void SetButtonText(const wchar_t* markup);
    void StartReport(const std::string& first, const std::string& second, const std::string& recommend,
                     const std::string& state, int32_t number);
    std::string ReportCode(uint32_t i) const;
    const engine::DnsCandidate* Candidate(uint32_t i) const;
    const wchar_t* HintText() const;
    void PaintServerBlock(platform::gui::HDC dc, int y0, const wchar_t* label, uint32_t index,
                          const std::wstring& users) const;

    ResultKind kind_ = KindNone;
    platform::gui::HWND window_ = nullptr;
    bool onLan_ = false;
    bool dialUp_ = false;
    SkinImagePtr infoMark_, tick_, warning_, cloudTick_, smallTick_, smallWarning_;
    const std::vector<engine::DnsCandidate>& candidates_;
    uint32_t primary_ = engine::NoIndex;
    uint32_t alternate_ = engine::NoIndex;
    std::wstring notice_;
    std::wstring completion_;
    std::unique_ptr<COptimizeDialog> results_;
    std::shared_ptr<online::log> report_ = std::make_shared<online::log>();
    uint32_t recommendedPrimary_ = engine::NoIndex;
    uint32_t recommendedAlternate_ = engine::NoIndex;
    std::wstring primaryUsers_;
    std::wstring alternateUsers_;
    bool applying_ = false;
    bool applyFailed_ = false;
    bool closeAfterApply_ = false;
    const wchar_t* noHistory_ = nullptr;
    std::optional<history::ReplacedSetting> recorded_;  // made ahead of the running write
};

// The one line under an offer that could not be applied for want of a history.
const wchar_t* NoHistoryHint(const history::HistoryStatus& status);

// The results dialog's word: the primary in the low 16 bits, the alternate in the high
// ones. False for the modal loop's failure (-1) or a row outside the list.
bool PairFromResultWord(platform::gui::INT_PTR word, size_t rowCount, uint32_t* primary,
                        uint32_t* alternate);

}  // namespace ui
