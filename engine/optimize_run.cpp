#include "engine/optimize_run.h"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

#include "app/settings.h"
#include "engine/candidate_rows.h"
#include "platform/text/text_helpers.h"
#include "netconfig/dns_settings.h"
#include "online/location.h"
#include "platform/process/clock.h"
#include "platform/gui/window.h"

namespace engine {
namespace {

namespace gui = platform::gui;

// Every message to the window goes through here: false once the window is gone, when
// the run has nobody left to tell and ends.
bool Send(HWND window, UINT message, gui::WPARAM wParam, gui::LPARAM lParam) {
    gui::SendMessage(window, message, wParam, lParam);
    return gui::IsWindow(window);
}

// The system is only ever given dotted quads: a pair whose first server is none, or
// whose second is neither empty nor one, could never be applied.
bool WritablePair(const online::CloudRecommendation& cloud) {
    const std::string second = platform::WideToAnsi(cloud.second);
    return netconfig::IsDottedQuad(platform::WideToAnsi(cloud.first)) && (second.empty() || netconfig::IsDottedQuad(second));
}

// The run's pause; cut short (false) when the window goes away meanwhile, since the
// process is ending then.
bool Pause(HWND window, uint32_t milliseconds) {
    constexpr uint32_t SliceMs = 50;
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        if (!gui::IsWindow(window)) return false;
        const uint32_t waited = platform::GetTickCount() - start;
        if (waited >= milliseconds) return true;
        platform::Sleep(std::min(SliceMs, milliseconds - waited));
    }
}

}  // namespace

void OptimizeWorker(std::shared_ptr<OptimizeTarget> dialog) {
    if (!dialog) return;
    const HWND window = dialog->RunWindow();
    const app::ProgramSettings& settings = app::Settings();

    if (!netconfig::HasUsableAddress()) {
        if (Pause(window, settings.noNetworkPauseMs)) Send(window, WM_OPT_SETSTATE, StateNoNetwork, 0);
        return;
    }

    online::LocationInfo location;
    if (online::QueryLocation(&location)) {
        const std::wstring place = platform::FormatWide(L"%s-%s", location.city.c_str(), location.isp.c_str());
        if (!Send(window, WM_OPT_LOCATION, reinterpret_cast<gui::WPARAM>(place.c_str()),
                  reinterpret_cast<gui::LPARAM>(location.ip.c_str()))) {
            return;
        }
    }
    if (!Pause(window, settings.locationPauseMs)) return;

    auto cloud = std::make_unique<online::CloudRecommendation>();
    if (online::FetchCloudRecommendation(cloud.get()) && WritablePair(*cloud)) {
        dialog->StoreCloudRecommendation(std::move(cloud));
        Send(window, WM_OPT_SETSTATE, StateResults, 0);
        return;
    }
    dialog->StoreCloudRecommendation(nullptr);

    if (!Send(window, WM_OPT_SETSTATE, StateProbing, 0)) return;
    // The count is read afresh before each row: the probing page appended its rows.
    for (size_t i = 0; i < dialog->CandidateCount(); ++i) {
        DnsCandidate row;
        if (!Send(window, WM_OPT_GETCANDIDATE, i, reinterpret_cast<gui::LPARAM>(&row))) return;
        std::wstring note;
        const bool measured = MeasureCandidate(row, &note);
        if (!Send(window, WM_OPT_SETNOTE, i,
                  measured ? reinterpret_cast<gui::LPARAM>(note.c_str()) : 0)) {
            return;
        }
    }
    Send(window, WM_OPT_SETSTATE, StateResults, 0);
}

bool StartOptimizeWorker(std::shared_ptr<OptimizeTarget> dialog) {
    try {
        std::thread(OptimizeWorker, std::move(dialog)).detach();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace engine
