/*
 * Keeps one status line on a stream current from two threads: the measuring thread stores its
 * position through the Begin calls, and a timer thread redraws so that the elapsed time moves.
 * Both write under mutex_, so their output does not interleave. g_live lets EraseLiveProgressLine
 * reach the current object; the lock order is g_liveMutex, then mutex_.
 */
#include "app/cli/cli_progress.h"

#include "platform/text/text_helpers.h"

namespace cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr const char* kEraseLine = "\r\x1b[K";

// The one progress line alive, for EraseLiveProgressLine.
std::mutex g_liveMutex;
ProgressLine* g_live = nullptr;

}  // namespace

bool EraseLiveProgressLine() {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    if (!g_live) return false;
    // g_liveMutex stays held through this call, and the destructor takes it first, so the object
    // cannot be destroyed meanwhile.
    g_live->Abandon();
    return true;
}

ProgressLine::ProgressLine(std::ostream& stream, bool enabled) : stream_(stream), enabled_(enabled) {
    if (enabled_) redraw_ = std::thread([this] { Redraw(); });
    std::lock_guard<std::mutex> lock(g_liveMutex);
    g_live = this;
}

ProgressLine::~ProgressLine() {
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        if (g_live == this) g_live = nullptr;
    }
    Finish();
}

// Sends no notification and joins nothing: the redrawing thread sees finished_ after its next
// wake, about 200 ms later at most, and Finish still has to join it.
void ProgressLine::Abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    finished_ = true;
    if (enabled_ && rowCount_ > 0) stream_ << kEraseLine << std::flush;
}

void ProgressLine::BeginRow(size_t row, size_t count, const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    row_ = row;
    rowCount_ = count;
    address_ = address.empty() ? "-" : address;
    inSite_ = false;
    Draw();
}

void ProgressLine::BeginSite(size_t site, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    site_ = site;
    siteCount_ = count;
    inSite_ = true;
    Draw();
}

void ProgressLine::BeginRound(size_t round, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Not drawn here; the new round shows with the next row, site or timed redraw.
    round_ = round;
    roundCount_ = count;
}

void ProgressLine::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!finished_ && enabled_ && rowCount_ > 0) stream_ << kEraseLine << std::flush;
        finished_ = true;
    }
    wake_.notify_all();
    // Joined with mutex_ released, because Redraw must lock it again to leave its wait. A second
    // Finish finds nothing to join.
    if (redraw_.joinable()) redraw_.join();
}

std::string ProgressLine::Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Compose();
}

std::string ProgressLine::Compose() const {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string text;
    if (roundCount_ > 1) text = platform::FormatNarrow("round %zu of %zu  ", round_ + 1, roundCount_);
    text += platform::FormatNarrow("row %zu of %zu  %s", row_ + 1, rowCount_, address_.c_str());
    if (inSite_) text += platform::FormatNarrow("  site %zu of %zu", site_ + 1, siteCount_);
    return text + platform::FormatNarrow("  %.1f s", elapsed);
}

void ProgressLine::Draw() {
    if (!enabled_ || finished_ || rowCount_ == 0) return;
    stream_ << kEraseLine << "Measuring: " << Compose() << std::flush;
}

void ProgressLine::Redraw() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!finished_) {
        wake_.wait_for(lock, kRedrawInterval);
        Draw();
    }
}

}  // namespace cli
