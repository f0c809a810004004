// The program's start-up with a stand-in for the main dialog, for the start-up tests.
// It runs from a product folder that the test lays out, on the headless host. The
// stand-in dialog (the main dialog's template and class) reports what it sees in lines
// on standard output and in marker files:
//   VOK_HARNESS_MARKS      folder for the marker files "runner" and "shown"
//   VOK_HARNESS_WAIT_FOR   wait in the runner until this file exists before making
//                          the window (the lock is held by then)
//   VOK_HARNESS_TEMPLATE   template id of the window (an unknown one: no window)
//   VOK_HARNESS_LIFE_MS    close this long after showing, or at once when flashed
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog_loop.h"
#include "app/startup.h"
#include "engine/ranking.h"
#include "platform/gui/dialog.h"
#include "platform/gui/headless.h"
#include "platform/gui/window.h"
#include "resources/dialog_templates.h"

namespace {

namespace gui = platform::gui;
using namespace platform::gui;

int EnvNumber(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

void Mark(const char* name) {
    if (const char* folder = std::getenv("VOK_HARNESS_MARKS")) std::ofstream(std::string(folder) + "/" + name) << "1";
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class StandInDialog : public gui::CDialogImpl<StandInDialog> {
public:
    enum { IDD = resources::MainDialogTemplate };
    HWND Create(HWND parent) {
        return CreateFromTemplate(EnvNumber("VOK_HARNESS_TEMPLATE", IDD), parent, 0);
    }

    BEGIN_MSG_MAP(StandInDialog)
        MESSAGE_HANDLER(gui::WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(gui::WM_TIMER, OnTimer)
    END_MSG_MAP()

    // The window is looked at from a timer, so that the loop runs by then.
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
        gui::SetTimer(m_hWnd, 1, 20, nullptr);
        return 1;
    }

    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&) {
        if (!shown_) {
            shown_ = true;
            Mark("shown");
            started_ = Now();
        }
        const int flashes = gui::headless::FlashCount(m_hWnd);
        if (flashes > 0 || Now() - started_ >= EnvNumber("VOK_HARNESS_LIFE_MS", 0)) {
            Say("flashed " + std::to_string(flashes));
            gui::KillTimer(m_hWnd, 1);
            gui::DestroyWindow(m_hWnd);
            gui::PostQuitMessage(0);
        }
        return 0;
    }

private:
    static long long Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool shown_ = false;
    long long started_ = 0;
};

int RunStandIn(int showCommand) {
    Say(std::string("prefer ") + (engine::PreferOwnResolver() ? "1" : "0"));
    Mark("runner");
    if (const char* file = std::getenv("VOK_HARNESS_WAIT_FOR")) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::ifstream(file) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return app::RunDialogLoop<StandInDialog>(app::AppModule(), showCommand);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int code = app::VokDnsOptMain(arguments, gui::SW_SHOWNORMAL, RunStandIn);
    Say("exit " + std::to_string(code));
    app::EndProcess(code);
}
