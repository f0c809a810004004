// app/cli/cli_progress: the live progress line of a measurement on a terminal.
//
// One line, "[round r of R  ]row i of n  server  site j of m  elapsed", redrawn in place (carriage
// return, erase to the end of the line) as the run moves on and a few times a second
// while it waits, so the elapsed time keeps moving during a slow site. Disabled (for
// output that is not a terminal) it writes nothing at all. The measuring thread calls
// BeginRow and BeginSite; a thread of its own redraws; Finish erases the line.
// EraseLiveProgressLine erases the line of whichever ProgressLine is alive, from any
// thread, for a process about to end on a signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace cli {

// Erases the live progress line, if one is drawn; true when there was one.
bool EraseLiveProgressLine();

class ProgressLine {
public:
    ProgressLine(std::ostream& stream, bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Row index from 0 of count rows; the address may be empty.
    void BeginRow(size_t row, size_t count, const std::string& address);
    // Site index from 0 of count sites of the current row.
    void BeginSite(size_t site, size_t count);
    // Round index from 0 of count rounds; one round shows no round.
    void BeginRound(size_t round, size_t count);
    // Erases the line and stops redrawing; later calls write nothing.
    void Finish();

    // Erases the line and stops drawing, without waiting for the redrawing thread.
    void Abandon();

    // The line as it is drawn now, for tests.
    std::string Text() const;

private:
    std::string Compose() const;  // with mutex_ held
    void Draw();                  // with mutex_ held
    void Redraw();

    std::ostream& stream_;
    const bool enabled_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    size_t row_ = 0, rowCount_ = 0, site_ = 0, siteCount_ = 0, round_ = 0, roundCount_ = 0;
    bool inSite_ = false;
    std::string address_;
    std::thread redraw_;
};

}  // namespace cli
