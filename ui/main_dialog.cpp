/*
 * Runs the main window as a set of pages, with state_ choosing which controls are shown and what
 * is painted. SetState switches pages; button clicks and messages lead to it, and the handlers
 * then call Repaint. A run goes from the start page to locating, where the current servers are
 * read and perhaps tested, then to measuring by a worker, or straight to the results when that is
 * ruled out. The rows in candidates_ are shared by the pages, and their order matters: the notices
 * on the results page refer to rows 0 and 1.
 */
#include "ui/main_dialog.h"

#include "platform/text/text_helpers.h"
#include "history/restore.h"
#include "netconfig/adapter_discovery.h"
#include "online/usage_report.h"
#include "platform/gui/dc.h"
#include "platform/gui/window.h"
#include "ui/centre_window.h"
#include "ui/markup.h"
#include "ui/restore_dialog.h"
#include "ui/text_catalogue.h"

namespace ui {

using platform::gui::BOOL;
using platform::gui::FALSE;
using platform::gui::HWND;
using platform::gui::LPARAM;
using platform::gui::LRESULT;
using platform::gui::UINT;
using platform::gui::WORD;
using platform::gui::WPARAM;
using platform::gui::RECT;
using platform::gui::TRUE;

namespace {

namespace gui = platform::gui;
using platform::FormatWide;

constexpr int WindowWidth = 660, WindowHeight = 445;
constexpr int BackgroundPicture = 121;
constexpr int IconResource = 101;
constexpr int MinimisePicture = 117, ClosePicture = 118, ButtonPicture = 116, AnimationPicture = 119;
constexpr int HeaderPicture = 122, IntroPicture = 123, SeparatorPicture = 120, WarningIconPicture = 115,
              NoNetworkPicture = 110;
constexpr int AnimationFrames = 12, AnimationIntervalMs = 50, AnimationLoop = 1, AnimationStart = 0;
// The top strip of the borderless window drags it.
constexpr int CaptionHeight = 100;

constexpr RECT RestoreLinkRect{386, 392, 466, 407};
constexpr RECT StartButtonRect{471, 367, 616, 407};
constexpr RECT ReoptimiseButtonRect{485, 287, 582, 319};
// CloseX lies 31 pixels inside the right edge (660 - 629), and MinimiseX another 31 to its left,
// so both depend on WindowWidth.
constexpr int MinimiseX = 598, CloseX = 629, AnimationX = 69, AnimationY = 143;

constexpr int HeaderX = 15, HeaderY = 15;
constexpr int IntroX = 10, IntroY = 135;
constexpr RECT StartHeadlineRect{335, 129, 650, 144};
// One rectangle for each start line, in the same order as texts::StartLines. If the catalogue's
// count grows past the eight given here, the extra entries become empty rectangles without a
// compile error.
constexpr RECT StartLineRects[texts::StartLineCount] = {
    {335, 164, 640, 179}, {335, 187, 640, 202}, {335, 210, 640, 225}, {335, 233, 640, 248},
    {335, 256, 640, 271}, {335, 294, 640, 354}, {335, 317, 640, 332}, {335, 340, 640, 350},
};
// The start page's one line about a damaged history, left of the restore link.
constexpr RECT HistoryNoticeRect{35, 392, 380, 407};
constexpr RECT LocatingCaptionRect{115, 147, 555, 167};
constexpr RECT PlaceLabelRect{141, 200, 220, 215};
constexpr RECT IpLabelRect{141, 234, 220, 249};
constexpr RECT PlaceLineRect{246, 200, 396, 215};
constexpr RECT IpLineRect{246, 234, 366, 249};
constexpr int SeparatorLeft = 115, SeparatorRight = 590, SeparatorY = 280;
constexpr RECT DnsServerLabelRect{141, 312, 230, 327};
// These tops are added to the row rectangles below, which are written relative to a row at y = 0.
constexpr int CurrentRowY[2] = {312, 342};
// A current server's row, from its y: the address, and for a risky one the warning icon
// and its note.
constexpr RECT CurrentServerRect{246, 0, 376, 15};
constexpr int RiskIconX = 381, RiskIconDy = 2;
constexpr RECT RiskMarkRect{405, 1, 465, 16};
constexpr RECT ProbingCaptionRect{115, 147, 585, 167};
constexpr int NoNetworkX = 70, NoNetworkY = 163;
constexpr RECT NoNetworkHeadlineRect{135, 165, 420, 185};
constexpr RECT NoNetworkAdviceRect{135, 190, 615, 210};

}  // namespace

CMainDialog::CMainDialog() = default;

// The dialog owns both icons it loaded, and the checks allow for one that did not load.
CMainDialog::~CMainDialog() {
    if (smallIcon_) gui::DestroyIcon(smallIcon_);
    if (bigIcon_) gui::DestroyIcon(bigIcon_);
}

// Takes ownership of the record and replaces an earlier one. Nothing is redrawn here; SetState
// looks at it on entering the results page.
void CMainDialog::StoreCloudRecommendation(std::unique_ptr<online::CloudRecommendation> record) {
    cloud_ = std::move(record);
}

LRESULT CMainDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    SkinDialogWindow(m_hWnd, BackgroundPicture, WindowHeight);
    gui::ShowWindow(GetDlgItem(SkinCaptionChildId), gui::SW_HIDE);
    // The final size comes before CentreWindow, which works from the current window rectangle.
    SetWindowPos(nullptr, 0, 0, WindowWidth, WindowHeight, gui::SWP_NOMOVE | gui::SWP_NOZORDER);
    CentreWindow(m_hWnd);

    const gui::HINSTANCE module = gui::GetModuleHandle(nullptr);
    smallIcon_ = gui::LoadImage(module, gui::MAKEINTRESOURCE(IconResource), gui::IMAGE_ICON,
                                gui::GetSystemMetrics(gui::SM_CXSMICON), gui::GetSystemMetrics(gui::SM_CYSMICON),
                                gui::LR_DEFAULTCOLOR);
    SetIcon(smallIcon_, FALSE);
    bigIcon_ = gui::LoadImage(module, gui::MAKEINTRESOURCE(IconResource), gui::IMAGE_ICON,
                              gui::GetSystemMetrics(gui::SM_CXICON), gui::GetSystemMetrics(gui::SM_CYICON),
                              gui::LR_DEFAULTCOLOR);
    SetIcon(bigIcon_, TRUE);
    SetWindowText(texts::MainWindowTitle);
    // Going topmost and back at once lifts the window above the other ordinary windows without
    // leaving it permanently on top.
    SetWindowPos(gui::HWND_TOPMOST, 0, 0, 0, 0, gui::SWP_NOMOVE | gui::SWP_NOSIZE);
    SetWindowPos(gui::HWND_NOTOPMOST, 0, 0, 0, 0, gui::SWP_NOMOVE | gui::SWP_NOSIZE);

    SetUpControls();

    header_ = LoadSkinImage(HeaderPicture);
    intro_ = LoadSkinImage(IntroPicture);
    separatorDot_ = LoadSkinImage(SeparatorPicture);
    warningIcon_ = LoadSkinImage(WarningIconPicture);
    noNetwork_ = LoadSkinImage(NoNetworkPicture);

    // Said once, on the first start page: the history that was found damaged is kept.
    const std::string& damaged = history::HistoryFileStatus().damagedCopy;
    // Only the file name is shown. For "/a/b.bak" rfind gives 2 and the text starts at 3, "b.bak";
    // with no slash, npos + 1 wraps to 0 and the whole text is kept.
    if (!damaged.empty())
        historyNotice_ = FormatWide(texts::DamagedHistoryFormat, platform::AnsiToWide(damaged.substr(damaged.rfind('/') + 1)).c_str());
    // The first page is set before painter_ and view_ exist, which is one reason why the code
    // using them checks for null. The start page needs neither.
    SetState(engine::StateIntro);

    painter_ = std::make_unique<ProbingListPainter>(m_hWnd, candidates_, 0);
    painter_->SetupControls();
    view_ = std::make_unique<MainView>(candidates_);
    view_->SetWindow(m_hWnd);
    view_->SetupControls();
    view_->LoadPictures();
    return TRUE;
}

// Gives the controls their pictures, texts and places once. Minimise and close stay visible from
// here on; the others begin hidden and are shown by SetState when their page needs them.
void CMainDialog::SetUpControls() {
    const HWND minimise = GetDlgItem(MinimiseButtonId);
    SetSkinPicture(minimise, MinimisePicture, PictureFourFrames);
    MoveControl(minimise, MinimiseX, 0);
    gui::ShowWindow(minimise, gui::SW_SHOW);
    const HWND close = GetDlgItem(CloseButtonId);
    SetSkinPicture(close, ClosePicture, PictureFourFrames);
    MoveControl(close, CloseX, 0);
    gui::ShowWindow(close, gui::SW_SHOW);

    const HWND restore = GetDlgItem(RestoreLinkId);
    // The link text is formatted with the control's own id, so the markup and the control stay in
    // step.
    gui::SetWindowText(restore, FormatWide(texts::RestoreAreaLink, RestoreLinkId).c_str());
    PlaceControl(restore, RestoreLinkRect);
    gui::ShowWindow(restore, gui::SW_HIDE);

    for (const auto& [id, rect, text] : {std::tuple{StartButtonId, StartButtonRect, texts::StartButton},
                                         std::tuple{ReoptimiseButtonId, ReoptimiseButtonRect, texts::ReoptimiseButton}}) {
        const HWND button = GetDlgItem(id);
        SetSkinPicture(button, ButtonPicture, PictureFourFrames);
        gui::SetWindowText(button, text);
        PlaceControl(button, rect);
        gui::ShowWindow(button, gui::SW_HIDE);
    }

    const HWND animation = GetDlgItem(AnimationId);
    SetupAnimation(animation, AnimationPicture, AnimationFrames, AnimationIntervalMs, AnimationLoop, AnimationStart);
    MoveControl(animation, AnimationX, AnimationY);
    gui::ShowWindow(animation, gui::SW_HIDE);
}

// Hides the page-dependent controls first and then shows those of the new page, so no page has to
// know which one came before. It does not repaint; callers do that. The call can nest: entering
// the locating page may find intranet servers and set the results page before the outer call
// returns, so nothing that depends on the outer state may follow the switch.
void CMainDialog::SetState(int state) {
    // The damaged-history notice lasts only until the start page is left for the first time.
    if (state != engine::StateIntro) historyNotice_.clear();
    state_ = state;
    for (int id : {RestoreLinkId, StartButtonId, AnimationId, ResultsLinkId, ApplyButtonId, ReoptimiseButtonId}) {
        gui::ShowWindow(GetDlgItem(id), gui::SW_HIDE);
    }
    // These are shown and hidden through the skin engine, unlike the plain ShowWindow controls
    // above.
    for (int id : {ProbingMarkerId, PrimaryBoxId, AlternateBoxId}) SetSkinVisibility(GetDlgItem(id), false);

    switch (state) {
        case engine::StateIntro:
            ShowRestoreLink();
            gui::ShowWindow(GetDlgItem(StartButtonId), gui::SW_SHOW);
            break;
        case engine::StateLocating:
            gui::ShowWindow(GetDlgItem(AnimationId), gui::SW_SHOW);
            StartLocating();
            break;
        case engine::StateProbing:
            gui::ShowWindow(GetDlgItem(AnimationId), gui::SW_SHOW);
            // The marker is looked up in the painter's window, or in the dialog itself while there
            // is no painter.
            SetSkinVisibility(gui::GetDlgItem(painter_ ? painter_->Window() : m_hWnd, ProbingMarkerId), true);
            // The built-in rows go behind the current servers already listed, which therefore keep
            // their indexes.
            AppendRows(engine::BuiltinRows());
            break;
        case engine::StateResults:
            if (!view_) break;
            // The order sets the priority: a stored cloud recommendation wins over the intranet
            // notice, that over the failed run, and the ranking is shown only when none of them
            // applies.
            if (cloud_) {
                const online::CloudRecommendation cloud = *cloud_;
                // Read before the append, the row count is the index of the first new row: with 12
                // rows present the view is given the pair 12 and 13.
                const auto first = static_cast<uint32_t>(candidates_.size());
                AppendRows({{platform::WideToAnsi(cloud.first), cloud.first, cloud.firstprovider, L""},
                            {platform::WideToAnsi(cloud.second), cloud.second, cloud.secondprovider, L""}});
                view_->ShowGivenPair(first, first + 1, cloud.optimizetext, cloud.completetext);
            } else if (intranet_) {
                // Rows 0 and 1 are used here because the locating step lists the servers in use
                // before anything else.
                view_->ShowGivenPair(0, 1, texts::IntranetNotice, L"");
            } else if (runFailed_) {
                view_->ShowGivenPair(0, 1, texts::RunFailedNotice, L"");
            } else {
                view_->ShowRanking();
            }
            break;
        case engine::StateNoNetwork:
            gui::ShowWindow(GetDlgItem(ReoptimiseButtonId), gui::SW_SHOW);
            break;
        default:
            break;
    }
}

// The count is asked for on each call, so the link follows the history as it changes.
void CMainDialog::ShowRestoreLink() {
    gui::ShowWindow(GetDlgItem(RestoreLinkId), history::RestoreEntryCount() > 0 ? gui::SW_SHOW : gui::SW_HIDE);
}

// Begin refreshes the current servers, so Current is read only after it. The view learns whether
// they are automatic before ContinueLocating can open the results page.
void CMainDialog::StartLocating() {
    const LocatingSequence::Next next = locating_.Begin(m_hWnd);
    if (view_) view_->CurrentIsAutomatic = locating_.Current().automatic;
    ContinueLocating(next);
}

LRESULT CMainDialog::OnLocatingTested(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    // An answer that arrives after the page has changed is dropped here; one from an earlier run,
    // arriving while a new run is locating, is caught by its serial number in Answer.
    if (state_ == engine::StateLocating) ContinueLocating(locating_.Answer(ReadLocatingTested(wParam, lParam)));
    return 0;
}

// Carries out the step chosen by LocatingSequence, whether it came directly from Begin or later
// with the test's message.
void CMainDialog::ContinueLocating(LocatingSequence::Next next) {
    using Next = LocatingSequence::Next;
    switch (next) {
        // Nothing to show yet, or nothing that belongs to this run: the page stays as it is.
        case Next::Wait:
        case Next::Stale:
            return;
        case Next::Intranet:
            AppendRows(engine::IntranetRows(locating_.Current()));
            // The rows and the flag must be in place before SetState, which reads the flag to
            // choose the notice and points the view at rows 0 and 1.
            intranet_ = true;
            SetState(engine::StateResults);
            break;
        case Next::Measure:
        case Next::NoThread:
            // The current servers are listed even when the test thread did not start, so the
            // failure notice has rows to refer to.
            AppendRows(engine::CurrentRows(locating_.Current()));
            // The worker is tried only for Measure; NoThread falls straight through to the failed
            // run.
            if (next == Next::Measure && StartWorker()) break;
            // Without a thread the page would wait for ever: the run ends here.
            runFailed_ = true;
            SetState(engine::StateResults);
            break;
    }
    Repaint();
}

// The worker receives a shared pointer, so the dialog object stays alive for as long as the worker
// holds it. If no shared_ptr owns the dialog, lock gives null and this counts as a failed start.
bool CMainDialog::StartWorker() {
    std::shared_ptr<CMainDialog> self = weak_from_this().lock();
    return self && engine::StartOptimizeWorker(std::move(self));
}

// Rows should be added through here, because candidateCount_ is a separate copy of the list's size
// and is stored after the append.
void CMainDialog::AppendRows(const std::vector<engine::DnsCandidate>& rows) {
    engine::AppendRows(&candidates_, rows);
    candidateCount_.store(candidates_.size());
}

void CMainDialog::ClearRows() {
    candidates_.clear();
    candidateCount_.store(0);
}

// Points with y from 0 to 99 count as caption, which lets the system drag the window. The minimise
// and close buttons in that strip are windows of their own and still get their clicks.
LRESULT CMainDialog::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
    gui::POINT point{gui::GET_X_LPARAM(lParam), gui::GET_Y_LPARAM(lParam)};
    ScreenToClient(&point);
    return point.y < CaptionHeight ? gui::HTCAPTION : gui::HTCLIENT;
}

// Draws the header and then the page named by state_. Painting changes no page state, so it can be
// repeated whenever the window is uncovered.
LRESULT CMainDialog::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    gui::PAINTSTRUCT paint;
    const gui::HDC dc = gui::BeginPaint(m_hWnd, &paint);
    DrawSkinImage(dc, header_.get(), HeaderX, HeaderY);
    switch (state_) {
        case engine::StateIntro:
            DrawSkinImage(dc, intro_.get(), IntroX, IntroY);
            DrawMarkup(dc, StartHeadlineRect, texts::StartHeadline);
            for (int i = 0; i < texts::StartLineCount; ++i) DrawMarkup(dc, StartLineRects[i], texts::StartLines[i]);
            if (!historyNotice_.empty()) DrawMarkup(dc, HistoryNoticeRect, historyNotice_);
            break;
        case engine::StateLocating:
            PaintLocating(dc);
            break;
        case engine::StateProbing:
            DrawMarkup(dc, ProbingCaptionRect, texts::ProbingCaption);
            if (painter_) painter_->PaintProbingList(dc);
            break;
        case engine::StateResults:
            if (view_) view_->PaintResults(dc);
            break;
        case engine::StateNoNetwork:
            DrawSkinImage(dc, noNetwork_.get(), NoNetworkX, NoNetworkY);
            DrawMarkup(dc, NoNetworkHeadlineRect, texts::NoNetworkHeadline);
            DrawMarkup(dc, NoNetworkAdviceRect, texts::NoNetworkAdvice);
            break;
        default:
            break;
    }
    gui::EndPaint(m_hWnd, &paint);
    return 0;
}

void CMainDialog::PaintLocating(gui::HDC dc) const {
    DrawMarkup(dc, LocatingCaptionRect, texts::LocatingCaption);
    DrawMarkup(dc, PlaceLabelRect, texts::PlaceLabel);
    DrawMarkup(dc, IpLabelRect, texts::IpLabel);
    // Place and address appear together or not at all; until both have arrived only their labels
    // are drawn.
    if (!placeLine_.empty() && !ipLine_.empty()) {
        DrawMarkup(dc, PlaceLineRect, placeLine_);
        DrawMarkup(dc, IpLineRect, ipLine_);
    }
    if (separatorDot_) {
        // The line is built from one small picture drawn at each x from 115 to 590 inclusive, 476
        // times.
        for (int x = SeparatorLeft; x <= SeparatorRight; ++x) DrawSkinImage(dc, separatorDot_.get(), x, SeparatorY);
    }
    DrawMarkup(dc, DnsServerLabelRect, texts::DnsServerLabel);
    // At most two rows are drawn, and fewer when the list is shorter.
    for (size_t i = 0; i < 2 && i < candidates_.size(); ++i) {
        const engine::DnsCandidate& row = candidates_[i];
        const int y = CurrentRowY[i];
        // A note on a current server marks it as risky. For the second row, y = 342 puts the
        // warning icon at 344 and its note from 343 to 358.
        if (!row.displayAddress.empty() && !row.note.empty()) {
            DrawMarkup(dc, MovedDown(CurrentServerRect, y),
                       FormatWide(texts::RiskyServerFormat, row.displayAddress.c_str()));
            DrawSkinImage(dc, warningIcon_.get(), RiskIconX, y + RiskIconDy);
            DrawMarkup(dc, MovedDown(RiskMarkRect, y), FormatWide(texts::RiskMarkFormat, row.note.c_str()));
        } else {
            DrawMarkup(dc, MovedDown(CurrentServerRect, y),
                       FormatWide(texts::CurrentServerFormat, row.displayAddress.c_str()));
        }
    }
}

// Both parameters are text pointers and either may be null, which empties its line. The text is
// formatted into the dialog's own strings, so the sender's buffers are needed only until this
// returns.
LRESULT CMainDialog::OnOptLocation(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    const auto* place = reinterpret_cast<const wchar_t*>(wParam);
    const auto* ip = reinterpret_cast<const wchar_t*>(lParam);
    placeLine_ = place ? FormatWide(texts::LocationLineFormat, place) : L"";
    ipLine_ = ip ? FormatWide(texts::LocationLineFormat, ip) : L"";
    Repaint();
    return 0;
}

// Lets a sender that has only the window handle change the page; the change then runs in the
// window's own message handling.
LRESULT CMainDialog::OnOptSetState(UINT, WPARAM wParam, LPARAM, BOOL&) {
    SetState(static_cast<int>(wParam));
    Repaint();
    return 0;
}

LRESULT CMainDialog::OnOptGetCandidate(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    // Copies the row into the caller's structure, which must stay valid until the message is
    // handled. A bad index or null pointer leaves it untouched, and the result is 0 either way, so
    // the caller cannot tell from it.
    if (wParam < candidates_.size() && lParam) {
        *reinterpret_cast<engine::DnsCandidate*>(lParam) = candidates_[wParam];
    }
    return 0;
}

LRESULT CMainDialog::OnOptSetNote(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    // An index outside the list is ignored and does not count as progress.
    if (wParam >= candidates_.size()) return 0;
    // A null text keeps the old note, yet the progress below still advances.
    if (lParam) candidates_[wParam].note = reinterpret_cast<const wchar_t*>(lParam);
    if (painter_) painter_->AdvanceProgress();
    Repaint();
    return 0;
}

LRESULT CMainDialog::OnOptSetViewText(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    // SetUsersText reports whether a repaint is needed, so other updates cause no redraw.
    if (view_ && view_->SetUsersText(wParam, reinterpret_cast<const wchar_t*>(lParam))) Repaint();
    return 0;
}

LRESULT CMainDialog::OnApplyFinished(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    if (!view_) return 0;
    // Asked before ApplyFinished runs, so the decision does not depend on what that call changes
    // in the view. A true answer completes the close that OnClose put off.
    const bool close = view_->ClosingAfterApply();
    view_->ApplyFinished(ReadApplyFinished(wParam, lParam));
    if (close) EndApplication();
    return 0;
}

LRESULT CMainDialog::OnClose(WORD, WORD, HWND, BOOL&) {
    // Servers being written must not change behind the history's back: the program ends
    // when the system has answered (its change call is bounded). Until then the window
    // stays in sight and says so, so that a new start of the program finds it.
    if (view_ && view_->Applying()) {
        view_->CloseAfterApply();
        return 0;
    }
    EndApplication();
    return 0;
}

void CMainDialog::EndApplication() {
    // Hidden at once, so the window is gone for the user while reports finish; a
    // hanging poll service holds the program (and its single-instance lock) only for
    // a few seconds. A measuring worker is not waited for.
    ShowWindow(gui::SW_HIDE);
    if (online::ReportThreadsRunning()) online::WaitForReportThreads(CloseReportWaitMs);
    // The window is destroyed only after the wait, and the quit message then ends the message loop
    // with exit code 0.
    DestroyWindow();
    gui::PostQuitMessage(0);
}

LRESULT CMainDialog::OnMinimise(WORD, WORD, HWND, BOOL&) {
    ShowWindow(gui::SW_MINIMIZE);
    return 0;
}

LRESULT CMainDialog::OnRestoreArea(WORD, WORD, HWND, BOOL&) {
    {
        // The inner block destroys the restore dialog before the link is brought up to date.
        CRestoreDialog restore;
        restore.DoModal(m_hWnd);
    }
    // The area may have lost its last entry.
    if (state_ == engine::StateIntro) ShowRestoreLink();
    return 0;
}

LRESULT CMainDialog::OnStart(WORD, WORD, HWND, BOOL&) {
    // May already end on the results page when the locating step finds a reason not to measure;
    // the repaint then shows whichever page is current.
    SetState(engine::StateLocating);
    Repaint();
    return 0;
}

LRESULT CMainDialog::OnResults(WORD, WORD, HWND, BOOL&) {
    if (view_) view_->OpenResults();
    Repaint();
    return 0;
}

// One button serves both purposes, and the view decides which applies.
LRESULT CMainDialog::OnApplyOrExit(WORD, WORD, HWND, BOOL&) {
    if (view_) view_->ApplyOrExit();
    return 0;
}

LRESULT CMainDialog::OnReoptimize(WORD, WORD, HWND, BOOL&) {
    // The adapter is looked up again first, since the network may have changed since the last run
    // and the locating step reads that adapter's servers.
    netconfig::AdapterKnown = netconfig::DiscoverActiveAdapter();
    // The old rows and both flags are cleared before SetState, which may add rows and set a flag
    // before it returns; clearing afterwards would wipe out the new run. An empty list also puts
    // the current servers back at rows 0 and 1.
    ClearRows();
    intranet_ = false;
    runFailed_ = false;
    SetState(engine::StateLocating);
    Repaint();
    return 0;
}

}  // namespace ui
