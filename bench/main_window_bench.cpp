// How the main window keeps up: each page painted headless (median and 99th percentile
// of 200 paints), the time from ShowWindow to the first finished paint, and, during a
// whole lab run with the apply, how long a message posted to the window waits before
// the loop takes it (a probe thread posts one every millisecond). Goals: every page
// under 5 ms at p99, no wait over 16 ms.
//
//   build/tests/unit/ui/stage/bin/vok_bench_main_window [paints per page, default 200]
//
// The lab run needs a network namespace of its own (root, or user namespaces); without
// one only the paints are measured. The program sits in the UI tests' product folder.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentile.h"
#include "platform/gui/dialog.h"
#include "platform/gui/headless.h"
#include "platform/gui/window.h"
#include "tests/unit/ui/main_window_lab.h"
#include "ui/main_dialog.h"

namespace {

namespace gui = platform::gui;
using Clock = std::chrono::steady_clock;
using ui_test::MainWindowLab;
using ui_test::Speed;

constexpr gui::UINT ProbeMessage = gui::WM_USER + 40;

using bench::Percentile;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

void PaintPage(const char* page, gui::HWND window, int paints) {
    // The first paints of a page load its fonts and pictures; ShowWindow to first paint
    // is measured on its own below.
    for (int i = 0; i < 5; ++i) {
        gui::InvalidateRect(window, nullptr, gui::TRUE);
        gui::UpdateWindow(window);
    }
    std::vector<double> times;
    for (int i = 0; i < paints; ++i) {
        gui::InvalidateRect(window, nullptr, gui::TRUE);
        const auto start = Clock::now();
        gui::UpdateWindow(window);
        times.push_back(Ms(Clock::now() - start));
    }
    std::printf("  %-26s median %6.3f ms   p99 %6.3f ms\n", page, Percentile(times, 0.5), Percentile(times, 0.99));
}

ui_test::RunOptions LabRun() {
    ui_test::RunOptions options;
    options.nameServer = "127.0.1.1,127.0.1.2";
    options.speeds = {{"127.0.1.1", Speed::Slow},        {"127.0.1.2", Speed::Slow},
                      {ui_test::VokSecond, Speed::Slow}, {ui_test::VokFirst, Speed::Medium},
                      {ui_test::Dns114, Speed::Fast},    {ui_test::Google, Speed::Medium}};
    // The gateway test of the apply waits half a second: it must not show as a wait.
    options.gatewayAnswers = true;
    options.arpDelayMs = 500;
    return options;
}

// The loop of a whole run: it notes how long each probe waited and plays the user,
// who starts the run, applies the offer and exits.
class ProbedLoop : public gui::CMessageLoop {
public:
    explicit ProbedLoop(MainWindowLab& lab) : lab_(lab) {}

    gui::BOOL PreTranslateMessage(gui::MSG* msg) override {
        if (msg->message != ProbeMessage) return gui::FALSE;
        const double waited = static_cast<double>(Now() - static_cast<int64_t>(msg->lParam)) / 1e6;
        waits.push_back(waited);
        ui::CMainDialog& dialog = *lab_.Dialog();
        if (waited > longest) {
            longest = waited;
            longestState = dialog.State();
            longestKind = dialog.View() ? dialog.View()->Kind() : 0;
        }
        if (!dialog.IsWindow()) return gui::TRUE;
        if (dialog.State() == engine::StateIntro && !started_) {
            started_ = true;
            Click(ui::StartButtonId);
        } else if (dialog.State() == engine::StateResults && dialog.View()->Kind() == ui::KindRecommend &&
                   !applied_) {
            applied_ = true;
            Click(ui::ApplyButtonId);
        } else if (dialog.View()->Kind() == ui::KindApplied && !exited_) {
            exited_ = true;
            Click(ui::ApplyButtonId);
        }
        return gui::TRUE;
    }

    std::vector<double> waits;
    double longest = 0;
    int longestState = 0, longestKind = 0;

private:
    void Click(int id) {
        const gui::POINT centre = ui_test::ControlCentre(lab_.Window(), id);
        gui::headless::Click(lab_.Window(), centre.x, centre.y);
    }

    MainWindowLab& lab_;
    bool started_ = false, applied_ = false, exited_ = false;
};

// The whole run with the apply, probed; in a process of its own, so that its servers
// are measured afresh (a process measures a server once).
void ProbedRun() {
    MainWindowLab lab(LabRun());
    if (!lab.Dialog()) return;
    ProbedLoop loop(lab);
    std::atomic<bool> stop{false};
    const gui::HWND window = lab.Window();
    std::thread probe([&] {
        while (!stop.load()) {
            gui::PostMessage(window, ProbeMessage, 0, static_cast<gui::LPARAM>(Now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto start = Clock::now();
    const int code = loop.Run();
    const double runMs = Ms(Clock::now() - start);
    stop = true;
    probe.join();
    std::printf("lab run with the apply: %.0f ms, exit %d, %zu probes posted, wait median %.3f ms, p99 %.3f ms, "
                "longest %.3f ms (page %d, result kind %d)\n",
                runMs, code, loop.waits.size(), Percentile(loop.waits, 0.5), Percentile(loop.waits, 0.99),
                Percentile(loop.waits, 1.0), loop.longestState, loop.longestKind);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int paints = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::string why = MainWindowLab::EnterPrivateNetwork();
    if (!why.empty()) {
        std::printf("no lab run: %s\n", why.c_str());
    } else {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            ProbedRun();
            std::_Exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }

    // Paints of every page along one run (without the private network its servers do
    // not answer, and the run still passes the pages).
    MainWindowLab lab(LabRun());
    if (!lab.Dialog()) {
        std::printf("the desktop or the skin could not be set up\n");
        return 1;
    }
    ui::CMainDialog& dialog = *lab.Dialog();
    const gui::HWND window = lab.Window();
    std::printf("headless paint, %d paints per page:\n", paints);
    PaintPage("start", window, paints);
    lab.Click(ui::StartButtonId);
    lab.RunUntil([&] { return !dialog.PlaceLine().empty() || dialog.State() != engine::StateLocating; });
    PaintPage("locating (place, IP)", window, paints);
    lab.RunUntil([&] { return dialog.State() == engine::StateProbing && dialog.Painter()->CurrentRow() >= 2; });
    PaintPage("probing (mid-run)", window, paints);
    lab.RunUntilState(engine::StateResults);
    PaintPage("results (recommendation)", window, paints);
    lab.Click(ui::ApplyButtonId);
    lab.RunUntil([&] { return dialog.View()->Kind() == ui::KindApplied; }, 10000);
    PaintPage("applied (LAN hint)", window, paints);
    gui::SendMessage(window, engine::WM_OPT_SETSTATE, engine::StateNoNetwork, 0);
    PaintPage("no network", window, paints);

    // ShowWindow to the first finished paint, on fresh windows.
    std::vector<double> firsts;
    for (int i = 0; i < 50; ++i) {
        auto fresh = std::make_shared<ui::CMainDialog>();
        fresh->Create(nullptr);
        const auto start = Clock::now();
        fresh->ShowWindow(gui::SW_SHOW);
        gui::UpdateWindow(fresh->m_hWnd);
        firsts.push_back(Ms(Clock::now() - start));
        fresh->DestroyWindow();
        gui::headless::RunUntilIdle();
    }
    std::printf("ShowWindow to first paint: median %.3f ms   p99 %.3f ms (50 windows)\n", Percentile(firsts, 0.5),
                Percentile(firsts, 0.99));
    return 0;
}
