// engine/optimize_run: the protocol of one optimization run between the main window and
// its worker thread, and the worker itself.
//
// The window (on the user-interface thread) owns the candidate rows; the worker reads
// and writes them only through the synchronous WM_OPT_* messages below, sent to the
// window's handle, so every change to the rows happens on the user-interface thread
// while the worker waits. The worker holds a shared reference to its window object for
// its whole life, so a window closed during a run leaves a valid object behind; the
// worker's later sends then fail (SendMessage gives 0 for a window that is gone) and it
// ends at its next step without touching anything.
//
//   class CMainDialog : public OptimizeTarget, ... { ... };
//   StartOptimizeWorker(shared_from_this());   // never waited for
#pragma once

#include <cstddef>
#include <memory>

#include "online/cloud_recommendation.h"
#include "platform/gui/types.h"

namespace engine {

using platform::gui::HWND;
using platform::gui::UINT;

// The pages of the main window.
enum DialogState : int {
    StateIntro = 1,
    StateLocating = 2,
    StateProbing = 3,
    StateResults = 4,
    StateNoNetwork = 5,
};

// wParam: the place text ("%s-%s" of city and carrier); lParam: the public IP text.
inline constexpr UINT WM_OPT_LOCATION = platform::gui::WM_USER + 1;
// wParam: the DialogState to enter.
inline constexpr UINT WM_OPT_SETSTATE = platform::gui::WM_USER + 2;
// wParam: row index; lParam: the worker's DnsCandidate, which receives a copy of the row.
inline constexpr UINT WM_OPT_GETCANDIDATE = platform::gui::WM_USER + 3;
// wParam: row index; lParam: the row's new note, or null; the progress marker moves on.
inline constexpr UINT WM_OPT_SETNOTE = platform::gui::WM_USER + 4;
// wParam: 0 primary, 1 alternate users text; lParam: the text. Nothing sends it.
inline constexpr UINT WM_OPT_SETVIEWTEXT = platform::gui::WM_USER + 5;

// What the worker needs of its window object.
class OptimizeTarget {
public:
    virtual ~OptimizeTarget() = default;
    // The window the worker sends to.
    virtual HWND RunWindow() const = 0;
    // The number of candidate rows now; any thread.
    virtual size_t CandidateCount() const = 0;
    // Stored before the message that makes the window read it; null clears it.
    virtual void StoreCloudRecommendation(std::unique_ptr<online::CloudRecommendation> record) = 0;
};

// The worker's steps: the network test (no network: StateNoNetwork after the pause),
// the location, the location pause, the cloud's ready pair (StateResults at once; a
// pair whose servers could not be written counts as none), else StateProbing and every
// row measured in order, then StateResults. The pauses come from
// the settings (noNetworkPauseMs, locationPauseMs).
void OptimizeWorker(std::shared_ptr<OptimizeTarget> dialog);

// Runs OptimizeWorker on a new detached thread; false when no thread could be started.
bool StartOptimizeWorker(std::shared_ptr<OptimizeTarget> dialog);

}  // namespace engine
