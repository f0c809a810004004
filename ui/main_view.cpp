/*
 * Presents a pair of DNS servers as the outcome of a run and carries out the change to it, with
 * kind_ as the state on which the button, headline and hint depend. ShowRanking or ShowGivenPair
 * sets the pair and kind_, and PaintResults reads them back through Lines, HintText and
 * PaintServerBlock. ApplyOrExit either closes the window or records the old setting, sets
 * applying_ and hands the write to a helper thread, whose posted answer ends in ApplyFinished.
 * Until then applying_ holds off a second write and the results dialog. SetWindow, SetupControls
 * and LoadPictures belong before the first result, because controls are found through window_ and
 * pictures are drawn from members.
 */
#include "ui/main_view.h"

#include "app/settings.h"
#include "engine/ranking.h"
#include "platform/text/text_helpers.h"
#include "history/history_file.h"
#include "history/history_places.h"
#include "history/restore.h"
#include "netconfig/adapter_discovery.h"
#include "netconfig/dns_settings.h"
#include "platform/gui/window.h"
#include "ui/centre_window.h"
#include "ui/helper_thread.h"
#include "ui/markup.h"
#include "ui/text_catalogue.h"

namespace ui {

using platform::gui::FALSE;
using platform::gui::RECT;
using platform::gui::TRUE;

namespace {

namespace gui = platform::gui;
using platform::FormatNarrow;
using platform::FormatWide;

constexpr int BoxPicture = 125, ButtonPicture = 116;
constexpr int InfoMarkPicture = 109, TickPicture = 106, WarningPicture = 110, SmallTickPicture = 112,
              SmallWarningPicture = 114;
// The box controls and the text painted over them are placed separately: PrimaryBlockY and
// AlternateBlockY lie 5 pixels below these tops (225 and 283 against 220 and 278). Moving a box
// means moving its block by the same amount.
constexpr int PrimaryBoxX = 228, PrimaryBoxY = 220, AlternateBoxY = 278;
constexpr RECT ResultsLinkRect{103, 367, 203, 382};
constexpr RECT ApplyButtonRect{454, 359, 551, 391};
constexpr int PictureX = 40, PictureY = 132;
constexpr RECT HeadlineRect{100, 147, 630, 167};
constexpr int CurrentIsBestRight = 580;
// Icon and text start 26 pixels apart, here 77 and 103 as well as beside the link, 215 and 241.
constexpr int HintIconX = 77, HintY = 365;
constexpr RECT HintRect{103, 365, 440, 380};
// Where the refused-write line starts when the results link takes the hint row's start.
constexpr int HintBesideLinkIconX = 215, HintBesideLinkX = 241;
constexpr int PrimaryBlockY = 225, AlternateBlockY = 283;
// A server block, from its top: the label, the four fields of the address box (one
// piece each), the tick, the provider line and the users line.
constexpr RECT BlockLabelRect{103, 0, 223, 20};
constexpr RECT FirstFieldRect{250, 0, 290, 40};
// Four address pieces start at 250, 306, 362 and 418. The last ends at 458, which leaves room
// before the tick at 475.
constexpr int FieldStep = 56;
constexpr int BlockTickX = 475, BlockTickDy = 3;
constexpr RECT ProviderLineRect{500, 3, 640, 23};
constexpr RECT UsersLineRect{500, 19, 640, 39};
// The codes the poll service knows: none, the cloud's pair, and the listed servers.
constexpr const char* ReportNoServer = "dns_0";
constexpr const char* ReportCloudFirst = "dns_9";
constexpr const char* ReportCloudSecond = "dns_10";
constexpr const char* ReportCloudPair = "dns_9,dns_10";
// DnsReportCode adds this to a position in its list of six addresses, giving 3 to 8. A seventh
// address would get 9, which is already the first cloud code.
constexpr int FirstListedCode = 3;
// Report states.
constexpr const char* StateApplied = "1";
constexpr const char* StateCurrentIsBest = "2";
constexpr const char* StateAllTimedOut = "3";
// Used for a given pair in both cases: when it already is the current one, and after it has been
// applied.
constexpr const char* StateCloudPair = "6";

}  // namespace

// Keeps a reference, not a copy, so rows added later are seen here and the list must outlive the
// view. CMainDialog ensures this by declaring candidates_ before view_, as members are destroyed
// in reverse order.
MainView::MainView(const std::vector<engine::DnsCandidate>& candidates) : candidates_(candidates) {}

MainView::~MainView() = default;

// Leaves all four controls placed but hidden. ShowResultControls later reveals the boxes and the
// button, while the results link waits for a recommendation from a ranking.
void MainView::SetupControls() {
    for (const auto& [id, y] : {std::pair{PrimaryBoxId, PrimaryBoxY}, std::pair{AlternateBoxId, AlternateBoxY}}) {
        const gui::HWND box = gui::GetDlgItem(window_, id);
        SetSkinVisibility(box, false);
        SetupShape(box, BoxPicture, true);
        MoveControl(box, PrimaryBoxX, y);
    }
    const gui::HWND link = gui::GetDlgItem(window_, ResultsLinkId);
    PlaceControl(link, ResultsLinkRect);
    gui::ShowWindow(link, gui::SW_HIDE);
    // The control's own id is formatted into the link's markup, so the text has to be built here
    // rather than taken as it stands from the catalogue.
    gui::SetWindowText(link, FormatWide(texts::AllResultsLink, ResultsLinkId).c_str());
    const gui::HWND button = gui::GetDlgItem(window_, ApplyButtonId);
    SetSkinPicture(button, ButtonPicture, PictureFourFrames);
    PlaceControl(button, ApplyButtonRect);
    gui::ShowWindow(button, gui::SW_HIDE);
}

void MainView::LoadPictures() {
    infoMark_ = LoadSkinImage(InfoMarkPicture);
    tick_ = LoadSkinImage(TickPicture);
    warning_ = LoadSkinImage(WarningPicture);
    // The same picture as tick_, held separately for the cloud offer, so a change of TickPicture
    // alters both headlines.
    cloudTick_ = LoadSkinImage(TickPicture);
    smallTick_ = LoadSkinImage(SmallTickPicture);
    smallWarning_ = LoadSkinImage(SmallWarningPicture);
}

void MainView::ShowResultControls() {
    gui::ShowWindow(gui::GetDlgItem(window_, ApplyButtonId), gui::SW_SHOW);
    SetSkinVisibility(gui::GetDlgItem(window_, PrimaryBoxId), true);
    SetSkinVisibility(gui::GetDlgItem(window_, AlternateBoxId), true);
}

void MainView::SetButtonText(const wchar_t* markup) {
    gui::SetDlgItemText(window_, ApplyButtonId, markup);
}

void MainView::ShowRanking() {
    ShowResultControls();
    const engine::RunDecision decision = engine::DecideRunEnd(CurrentIsAutomatic);
    // Copied before the outcome is looked at, because PaintResults draws both server blocks for
    // every kind that has a headline, the timed-out page included.
    primary_ = decision.primary;
    alternate_ = decision.alternate;
    switch (decision.outcome) {
        case engine::RunOutcome::AllSitesTimedOut:
            kind_ = KindAllTimedOut;
            SetButtonText(texts::ExitButton);
            StartReport(ReportNoServer, "", ReportNoServer, StateAllTimedOut, 0);
            return;
        case engine::RunOutcome::CurrentIsBest:
            recommendedPrimary_ = primary_;
            recommendedAlternate_ = alternate_;
            kind_ = KindCurrentIsBest;
            SetButtonText(texts::ExitButton);
            StartReport(ReportNoServer, "", ReportCode(primary_) + "," + ReportCode(alternate_),
                        StateCurrentIsBest, 0);
            return;
        case engine::RunOutcome::Recommend:
            // The recommendation is kept apart from primary_ and alternate_, which the results
            // dialog may change. The report after applying can then name both the chosen and the
            // recommended pair.
            recommendedPrimary_ = primary_;
            recommendedAlternate_ = alternate_;
            kind_ = KindRecommend;
            gui::ShowWindow(gui::GetDlgItem(window_, ResultsLinkId), gui::SW_SHOW);
            // No report yet: for a recommendation it is sent by ApplyFinished, once the pair is in
            // effect.
            SetButtonText(texts::ApplyButton);
            return;
    }
}

void MainView::ShowGivenPair(uint32_t primary, uint32_t alternate, const std::wstring& notice,
                             const std::wstring& completion) {
    ShowResultControls();
    primary_ = primary;
    alternate_ = alternate;
    notice_ = notice;
    completion_ = completion;
    // A notice without a completion text is a plain message with nothing to apply. With both texts
    // the pair remains an offer, and the completion becomes the headline once it is applied.
    if (!notice_.empty() && completion_.empty()) {
        kind_ = KindNotice;
        SetButtonText(texts::ExitButton);
    } else if (engine::GivenPairIsCurrent(candidates_, primary_, alternate_)) {
        kind_ = KindCurrentIsBest;
        SetButtonText(texts::ExitButton);
        // The same kind as a measured result, but reported with the cloud's codes and state, since
        // no ranking chose this pair.
        StartReport(ReportNoServer, "", ReportCloudPair, StateCloudPair, 0);
    } else {
        kind_ = KindCloudRecommend;
        SetButtonText(texts::ApplyButton);
    }
}

void MainView::ApplyOrExit() {
    switch (kind_) {
        case KindRecommend:
        case KindCloudRecommend:
            break;
        case KindCurrentIsBest:
        case KindAllTimedOut:
        case KindNotice:
        case KindApplied:
            // SendMessage returns after the dialog's close handler has run, so the method leaves
            // at once and touches neither the window nor its controls afterwards.
            gui::SendMessage(window_, gui::WM_COMMAND, CloseButtonId, 0);
            return;
        default:
            return;
    }
    // The button is disabled during a write, but a command can still be sent to the window. A
    // second pass would replace recorded_, which the running write still needs if its record has
    // to be taken back.
    if (applying_) return;
    // These point into the window's row list and hold only until that list changes. The helper
    // thread is therefore given copies of the addresses.
    const engine::DnsCandidate* primary = Candidate(primary_);
    const engine::DnsCandidate* alternate = Candidate(alternate_);
    if (!primary || !alternate) {
        ApplyFinished({});
        return;
    }
    // The setting about to be replaced is recorded before anything is written, so the
    // way back exists even if the program ends halfway. Without a history (the load at
    // start failed) it is loaded again first; still without one, nothing is written.
    applyFailed_ = false;
    // HintText prefers this hint to the failed-write one, so one left from an earlier attempt
    // would hide the result of this attempt.
    noHistory_ = nullptr;
    // Rows 0 and 1 stand for the setting in use, whichever pair is chosen. A missing row is
    // recorded as an empty address.
    const engine::DnsCandidate* first = Candidate(0);
    const engine::DnsCandidate* second = Candidate(1);
    // The order of the tests matters: loading is tried only when the history is not already held,
    // and recording only when one of the two succeeded. emplace gives the record a fresh entry to
    // fill.
    if ((!history::HistoryLocked() && !history::LoadHistory()) ||
        !history::RecordReplacedSetting(CurrentIsAutomatic, first ? first->address : "",
                                        second ? second->address : "", &recorded_.emplace())) {
        // emplace has filled the optional even though recording failed. Left in place, it would
        // look like a record that can be taken back.
        recorded_.reset();
        noHistory_ = NoHistoryHint(history::HistoryFileStatus());
        gui::InvalidateRect(window_, nullptr, TRUE);
        return;
    }
    // Where the change goes, so that its restore goes back there.
    if (const platform::DnsPlace place = netconfig::CurrentDnsPlace(); !place.backend.empty())
        history::RememberRecordPlace(recorded_->record, place);
    // Set before the thread starts, so that the failure path below finds the same state as a
    // posted answer and undoes it in the same way.
    applying_ = true;
    gui::EnableWindow(gui::GetDlgItem(window_, ApplyButtonId), FALSE);
    gui::InvalidateRect(window_, nullptr, TRUE);
    // The write may wait for the user's authorisation, the gateway test for an ARP
    // answer: neither on the user-interface thread. The thread touches no member.
    const bool started = StartHelperThread([window = window_, first = primary->address, second = alternate->address] {
        // The applied page only for a pair the system reports in effect.
        const netconfig::DnsChange change = netconfig::ChangeStaticDns(first, second);
        // Being in effect is tested first. A change that was written but is not reported in effect
        // becomes ApplyChangedAnyway, which keeps the history record; with neither flag set the
        // record is taken back.
        const ApplyOutcome outcome = change.inEffect  ? ApplyInEffect
                                     : change.changed ? ApplyChangedAnyway
                                                      : ApplyNothingChanged;
        // The && skips the gateway test, and its wait, unless the pair is in effect.
        PostApplyFinished(window, {outcome, change.inEffect && netconfig::GatewayAnswers()});
    });
    // Without a thread no message will arrive, so the view is released here: applying_ is cleared
    // and the button enabled again.
    if (!started) ApplyFinished({});
}

void MainView::CloseAfterApply() {
    if (!applying_) return;
    // ApplyFinished clears this flag, so a caller that wants to close afterwards has to read
    // ClosingAfterApply before calling it.
    closeAfterApply_ = true;
    gui::InvalidateRect(window_, nullptr, TRUE);
}

void MainView::ApplyFinished(const ApplyAnswer& answer) {
    const ApplyOutcome outcome = answer.outcome;
    const bool onLan = answer.onLan;
    applying_ = false;
    closeAfterApply_ = false;
    gui::EnableWindow(gui::GetDlgItem(window_, ApplyButtonId), TRUE);
    if (outcome != ApplyInEffect) {
        // The offer stays and nothing is reported; the record made ahead goes again,
        // unless the system changed all the same: then it is the way back.
        if (outcome == ApplyNothingChanged && recorded_) history::TakeBackRecord(*recorded_);
        // Drops only the view's hold on the record. After ApplyChangedAnyway the entry itself
        // stays in the history.
        recorded_.reset();
        applyFailed_ = true;
        gui::InvalidateRect(window_, nullptr, TRUE);
        return;
    }
    applyFailed_ = false;
    recorded_.reset();
    // Read before kind_ is overwritten on the next line, as it decides which codes are reported.
    const bool cloudPair = kind_ == KindCloudRecommend;
    kind_ = KindApplied;
    onLan_ = onLan;
    dialUp_ = netconfig::ActiveAdapter().type == platform::kIfTypePpp;
    gui::ShowWindow(gui::GetDlgItem(window_, ResultsLinkId), gui::SW_HIDE);
    SetButtonText(texts::ExitButton);
    gui::InvalidateRect(window_, nullptr, TRUE);
    if (cloudPair) {
        // The cloud's own pair: reported by the cloud's codes, whichever texts it gave.
        StartReport(ReportCloudFirst, ReportCloudSecond, ReportCloudPair, StateCloudPair, 0);
    } else {
        StartReport(ReportCode(primary_), ReportCode(alternate_),
                    ReportCode(recommendedPrimary_) + "," + ReportCode(recommendedAlternate_),
                    StateApplied, static_cast<int32_t>(reinterpret_cast<intptr_t>(window_)));
    }
}

void MainView::OpenResults() {
    // The pair being written stays the pair that is recorded and reported.
    if (applying_) return;
    if (!results_) results_ = std::make_unique<COptimizeDialog>();
    // The dialog runs modally and returns both row numbers in one word. If that word is unusable,
    // the pair chosen before stays.
    const gui::INT_PTR word = results_->DoModal(window_);
    uint32_t primary = primary_, alternate = alternate_;
    if (PairFromResultWord(word, candidates_.size(), &primary, &alternate)) {
        primary_ = primary;
        alternate_ = alternate;
    }
}

bool MainView::SetUsersText(gui::WPARAM which, const wchar_t* text) {
    // Values 0 and 1 are accepted. A null text clears the line, and PaintServerBlock then leaves
    // it out.
    if (which > 1) return false;
    (which == 0 ? primaryUsers_ : alternateUsers_) = text ? text : L"";
    return true;
}

int MainView::DnsReportCode(uint32_t i) const {
    const engine::DnsCandidate* row = Candidate(i);
    // Code 0 gives "dns_0", the same text as ReportNoServer.
    if (!row) return 0;
    const auto& settings = app::Settings();
    const std::string listed[] = {settings.vokResolverFirst, settings.vokResolverSecond, "114.114.114.114",
                                  "114.114.115.115", "8.8.8.8", "8.8.4.4"};
    for (int p = 0; p < 6; ++p) {
        if (row->address == listed[p]) return p + FirstListedCode;
    }
    return static_cast<int>(i) + 1;
}

std::string MainView::ReportCode(uint32_t i) const { return FormatNarrow("dns_%d", DnsReportCode(i)); }

void MainView::StartReport(const std::string& first, const std::string& second, const std::string& recommend,
                           const std::string& state, int32_t number) {
    online::StartUsageReport(report_.get(), first, second, recommend, state, number);
}

// The returned pointer is stored in noHistory_ and drawn later without a copy, so it must refer to
// text that outlives the view.
const wchar_t* NoHistoryHint(const history::HistoryStatus& status) {
    switch (status.problem) {
        case history::HistoryProblem::Held:
            return status.holderProgram == "vokdnsopt" ? texts::HistoryHeldByCommandHint : texts::HistoryHeldHint;
        case history::HistoryProblem::FolderNotWritable: return texts::HistoryFolderNotWritableHint;
        default: return texts::HistoryUnusableHint;
    }
}

// Turns an index outside the list into null, which covers a pair not yet set and a list that has
// since become shorter. Callers test the result instead of the index.
const engine::DnsCandidate* MainView::Candidate(uint32_t i) const {
    return i < candidates_.size() ? &candidates_[i] : nullptr;
}

ResultLines MainView::Lines() const {
    ResultLines lines;
    lines.headlineRight = HeadlineRect.right;
    switch (kind_) {
        case KindRecommend:
            lines.picture = infoMark_.get();
            lines.headline = texts::RecommendHeadline;
            break;
        case KindCurrentIsBest:
            lines.picture = tick_.get();
            lines.headline = texts::CurrentIsBestHeadline;
            lines.headlineRight = CurrentIsBestRight;
            break;
        case KindAllTimedOut:
            lines.picture = warning_.get();
            lines.headline = texts::AllTimedOutHeadline;
            break;
        case KindNotice:
            lines.picture = infoMark_.get();
            lines.headline = FormatWide(texts::NoticeFormat, notice_.c_str());
            break;
        case KindApplied:
            lines.picture = tick_.get();
            lines.headline = !notice_.empty() && !completion_.empty()
                                 ? FormatWide(texts::CompletionFormat, completion_.c_str())
                                 : std::wstring(texts::AppliedHeadline);
            break;
        case KindCloudRecommend:
            lines.picture = cloudTick_.get();
            // Nothing was measured: without the cloud's notice the headline claims nothing.
            lines.headline = notice_.empty() ? std::wstring(texts::CloudPairHeadline)
                                             : FormatWide(texts::CloudRecommendFormat, notice_.c_str());
            break;
        default:
            // Before the first result the headline stays empty, which PaintResults takes as the
            // sign to draw nothing.
            return lines;
    }
    lines.hint = HintText();
    // The results link holds the start of the hint row while it shows.
    const bool besideLink = kind_ == KindRecommend;
    // The link covers 103 to 203, exactly where the hint text would normally begin, so beside it
    // the icon moves to 215 and the text to 241.
    lines.hintIconX = besideLink ? HintBesideLinkIconX : HintIconX;
    lines.hintX = besideLink ? HintBesideLinkX : HintRect.left;
    return lines;
}

const wchar_t* MainView::HintText() const {
    switch (kind_) {
        case KindRecommend:
        case KindCloudRecommend:
            // The running write comes first, then the missing history, then the failed write, so
            // the line shows the latest state when several flags could apply.
            if (applying_) return closeAfterApply_ ? texts::ClosingAfterApplyHint : texts::ApplyingHint;
            if (noHistory_) return noHistory_;
            return applyFailed_ ? texts::ApplyFailedHint : nullptr;
        case KindAllTimedOut:
            return texts::AllTimedOutHint;
        case KindApplied:
            // An answering gateway takes precedence over a dial-up adapter when both are true.
            if (onLan_) return texts::LanHint;
            return dialUp_ ? texts::DialUpHint : nullptr;
        default:
            return nullptr;
    }
}

void MainView::PaintResults(gui::HDC dc) const {
    const ResultLines lines = Lines();
    if (lines.headline.empty()) return;
    DrawSkinImage(dc, lines.picture, PictureX, PictureY);
    DrawMarkup(dc, {HeadlineRect.left, HeadlineRect.top, lines.headlineRight, HeadlineRect.bottom}, lines.headline);
    if (lines.hint) {
        DrawSkinImage(dc, smallWarning_.get(), lines.hintIconX, HintY);
        DrawMarkup(dc, {lines.hintX, HintRect.top, HintRect.right, HintRect.bottom}, lines.hint);
    }
    PaintServerBlock(dc, PrimaryBlockY, texts::PrimaryServerLabel, primary_, primaryUsers_);
    PaintServerBlock(dc, AlternateBlockY, texts::AlternateServerLabel, alternate_, alternateUsers_);
}

void MainView::PaintServerBlock(gui::HDC dc, int y0, const wchar_t* label, uint32_t index,
                                const std::wstring& users) const {
    DrawMarkup(dc, MovedDown(BlockLabelRect, y0), label);
    const engine::DnsCandidate* row = Candidate(index);
    // A block without a usable row keeps its label and shows nothing else.
    if (!row || row->address.empty()) return;
    const std::vector<std::wstring> pieces = platform::SplitText(row->displayAddress, L".");
    for (size_t j = 0; j < pieces.size(); ++j) {
        // The block rectangles count from the block's top, so y0 moves them into place. For the
        // alternate block, piece 2 lands at x 362, y 283.
        gui::RECT field = MovedDown(FirstFieldRect, y0);
        gui::OffsetRect(&field, FieldStep * static_cast<int>(j), 0);
        DrawMarkupCentred(dc, field, FormatWide(texts::AddressPieceFormat, pieces[j].c_str()));
    }
    DrawSkinImage(dc, smallTick_.get(), BlockTickX, y0 + BlockTickDy);
    std::wstring provider;
    // While a notice is set the row's note is left out, even if it has one.
    if (!notice_.empty() || row->note.empty()) {
        // No empty brackets: a row without a note shows its provider alone.
        provider = FormatWide(texts::SmallLabelFormat, row->provider.c_str());
    } else if (row->provider.empty()) {
        provider = FormatWide(texts::SmallLabelFormat, row->note.c_str());
    } else {
        provider = FormatWide(texts::ProviderWithNoteFormat, row->provider.c_str(), row->note.c_str());
    }
    DrawMarkup(dc, MovedDown(ProviderLineRect, y0), provider);
    if (!users.empty()) DrawMarkup(dc, MovedDown(UsersLineRect, y0), FormatWide(texts::UsersFormat, users.c_str()));
}

bool PairFromResultWord(gui::INT_PTR word, size_t rowCount, uint32_t* primary, uint32_t* alternate) {
    // Tested before splitting, because -1 would otherwise read as row 65535 for both servers.
    if (word == -1) return false;
    const uint32_t first = gui::LOWORD(static_cast<uintptr_t>(word));
    const uint32_t second = gui::HIWORD(static_cast<uintptr_t>(word));
    // Both rows must exist before either output is written, so a refusal leaves the caller's
    // values alone. The word 0x00030001 means primary 1 and alternate 3: accepted with five rows,
    // refused with three.
    if (first >= rowCount || second >= rowCount) return false;
    *primary = first;
    *alternate = second;
    return true;
}

}  // namespace ui
