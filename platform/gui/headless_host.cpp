// The headless host: offscreen surfaces, injected input, one virtual monitor.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/gui/headless.h"
#include "platform/gui/window.h"
#include "platform/gui/window_system.h"

namespace platform::gui::internal {
namespace {

// Stands in for a desktop by keeping each top-level window's picture in a cairo image surface and
// its input in a queue. The headless functions append events under a mutex and wake the loop;
// ProcessInput takes them out one at a time, and Handle converts their coordinates and calls the
// same framework functions a real desktop host would. PaintPending draws invalid areas into the
// surfaces, which Surface, PixelAt and WritePng read after finishing pending painting. Nothing
// injected takes effect until the loop runs, which RunUntilIdle and RunUntil do on the
// user-interface thread.
enum class EventType { Move, Down, Up, Leave, Wheel, Key, Close };

struct Event {
    EventType type;
    HWND window;
    POINT client;
    int value = 0;  // wheel delta or key
};

// A window move in progress. The start values stay fixed for the whole drag, and each Move is
// measured against them.
struct Drag {
    bool active = false;
    HWND window = nullptr;
    POINT startScreen;
    RECT startRect;
};

class HeadlessHost final : public Host {
public:
    ~HeadlessHost() override {
        for (auto& [window, surface] : surfaces_) cairo_surface_destroy(surface);
    }

    bool Headless() const override { return true; }

    void Created(Window& top) override { Resize(top); }
    void Destroyed(Window& top) override {
        auto it = surfaces_.find(top.handle);
        if (it != surfaces_.end()) {
            cairo_surface_destroy(it->second);
            surfaces_.erase(it);
        }
        // A drag ends with its window.
        if (drag_.window == top.handle) drag_.active = false;
    }
    void Shown(Window&) override {}
    void Placed(Window& top, bool resized) override {
        if (resized) Resize(top);
    }
    // There is no desktop to inform, so these do nothing; FlashCount and IsTopmost read the
    // Window's own state instead.
    void Invalidated(Window&, const RECT&) override {}
    void TitleChanged(Window&) override {}
    void IconsChanged(Window&) override {}
    void TopmostChanged(Window&) override {}
    void Flash(Window&) override {}
    void Activate(Window&) override {}
    void ModalFor(Window&, Window*) override {}
    void LinkCursor(Window&, bool) override {}

    void BeginMoveDrag(Window& top, POINT screen) override {
        drag_ = Drag{true, top.handle, screen, top.rect};
    }

    bool Monitors(std::vector<MONITORINFO>* monitors) override {
        std::lock_guard lock(mutex_);
        MONITORINFO info;
        info.rcMonitor = monitor_;
        info.rcWork = work_;
        info.dwFlags = 1;  // primary
        monitors->push_back(info);
        return true;
    }

    // Setting the flag under the mutex means a Wait that has just checked it cannot go to sleep
    // and miss the notification.
    void Wake() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        wakeup_.notify_all();
    }

    // A Wake that came before the call still counts, because woken_ stays set until a Wait
    // consumes it. Queued events are not consumed here, so further calls return at once until
    // ProcessInput has emptied the queue. A negative timeout waits without limit.
    void Wait(int timeoutMs) override {
        std::unique_lock lock(mutex_);
        auto ready = [&] { return woken_ || !events_.empty(); };
        if (timeoutMs < 0)
            wakeup_.wait(lock, ready);
        else
            wakeup_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        woken_ = false;
    }

    // Paints at most one window per call and returns true, so the caller repeats until it gets
    // false.
    bool PaintPending() override {
        for (auto& top : TopLevelWindows()) {
            // A window painting now is finished first (UpdateWindow inside WM_PAINT).
            if (top->inPaint || IsRectEmpty(&top->invalid)) continue;
            cairo_surface_t* surface = SurfaceOf(*top);
            if (!surface) continue;
            // A copy, since painting changes top->invalid while the update rectangle is still in
            // use.
            const RECT update = top->invalid;
            cairo_t* cr = cairo_create(surface);
            // Clears the area first: what the painting itself invalidates is painted next.
            PaintTopLevel(*top, cr, update);
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            return true;
        }
        return false;
    }

    // The lock covers only taking the event out. Handling runs unlocked, so a handler may call
    // Inject or Wake without deadlock, and events it adds are handled in this same call.
    bool ProcessInput() override {
        bool any = false;
        for (;;) {
            Event event;
            {
                std::lock_guard lock(mutex_);
                if (events_.empty()) break;
                event = events_.front();
                events_.pop_front();
            }
            any = true;
            Handle(event);
        }
        return any;
    }

    void Inject(const Event& event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        wakeup_.notify_all();
    }

    cairo_surface_t* SurfaceOf(Window& top) {
        auto it = surfaces_.find(top.handle);
        return it == surfaces_.end() ? nullptr : it->second;
    }

    void SetMonitor(RECT monitor, RECT work) {
        std::lock_guard lock(mutex_);
        monitor_ = monitor;
        work_ = work;
    }

private:
    // Replaces the surface, so a pointer obtained from Surface earlier is no longer valid. The new
    // one is blank, hence the whole client area becomes invalid. Sizes are raised to at least 1 by
    // 1.
    void Resize(Window& top) {
        const int width = std::max<int>(1, top.rect.right - top.rect.left);
        const int height = std::max<int>(1, top.rect.bottom - top.rect.top);
        auto it = surfaces_.find(top.handle);
        if (it != surfaces_.end()) cairo_surface_destroy(it->second);
        surfaces_[top.handle] = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        top.invalid = ClientRectOf(top);
    }

    void Handle(const Event& event) {
        WindowPtr target = Find(event.window);
        if (!target) return;
        Window* top = TopLevelOf(*target);
        if (!top) return;
        WindowPtr keep = Find(top->handle);
        POINT client = event.client;
        // Events aimed at a child are shifted into the top-level window's client coordinates: (5,
        // 5) in a child at (20, 30) becomes (25, 35).
        if (target.get() != top) {
            client.x += target->rect.left;
            client.y += target->rect.top;
        }
        const bool dragging = drag_.active && drag_.window == top->handle;
        // During a drag, client points are taken relative to where the window was at the start.
        // With a window at (100, 100) and a drag begun at screen (110, 105), a Move to client (40,
        // 25) is screen (140, 125), so the window goes to (130, 120). Using the current position
        // instead would make a repeated identical Move shift the window again.
        POINT origin{dragging ? drag_.startRect.left : top->rect.left,
                     dragging ? drag_.startRect.top : top->rect.top};
        PointerEvent pointer{client, POINT{client.x + origin.x, client.y + origin.y}, 0};
        switch (event.type) {
            case EventType::Move:
                if (dragging) {
                    RECT moved = drag_.startRect;
                    OffsetRect(&moved, pointer.screen.x - drag_.startScreen.x,
                               pointer.screen.y - drag_.startScreen.y);
                    HostMoved(*top, moved);
                } else {
                    PointerMove(*top, pointer);
                }
                break;
            case EventType::Down:
                PointerButton(*top, pointer, true);
                break;
            case EventType::Up:
                // The release that ends a drag is not passed on to PointerButton.
                if (dragging)
                    drag_.active = false;
                else
                    PointerButton(*top, pointer, false);
                break;
            case EventType::Leave:
                PointerLeave(*top);
                break;
            case EventType::Wheel:
                Wheel(*top, pointer, event.value);
                break;
            case EventType::Key:
                KeyDown(*top, static_cast<WPARAM>(event.value));
                break;
            case EventType::Close:
                CloseRequest(*top);
                break;
        }
    }

    // Guards woken_, events_, monitor_ and work_, which other threads may touch through Wake,
    // Inject and SetMonitor.
    std::mutex mutex_;
    std::condition_variable wakeup_;
    bool woken_ = false;
    std::deque<Event> events_;
    RECT monitor_{0, 0, 1920, 1080};
    RECT work_{0, 0, 1920, 1040};
    // User-interface thread only.
    std::map<HWND, cairo_surface_t*> surfaces_;
    Drag drag_;
};

// The cast is unchecked and relies on HeadlessHost being the host that answers true to Headless().
HeadlessHost* TheHeadlessHost() {
    Host* host = CurrentHost();
    return host && host->Headless() ? static_cast<HeadlessHost*>(host) : nullptr;
}

// Without a headless host the event is dropped silently.
void Inject(EventType type, HWND window, int x, int y, int value = 0) {
    if (HeadlessHost* host = TheHeadlessHost()) host->Inject(Event{type, window, POINT{x, y}, value});
}

}  // namespace

std::unique_ptr<Host> MakeHeadlessHost() { return std::make_unique<HeadlessHost>(); }

}  // namespace platform::gui::internal

namespace platform::gui::headless {

using namespace internal;

// Longest single wait in RunUntil, and so roughly the delay before it notices a condition changed
// by another thread.
constexpr int ConditionPollMs = 5;

void MouseMove(HWND window, int x, int y) { Inject(EventType::Move, window, x, y); }
void MouseDown(HWND window, int x, int y) { Inject(EventType::Down, window, x, y); }
void MouseUp(HWND window, int x, int y) { Inject(EventType::Up, window, x, y); }
// Queues three separate events; the move comes first so that hover state is up to date before the
// press.
void Click(HWND window, int x, int y) {
    MouseMove(window, x, y);
    MouseDown(window, x, y);
    MouseUp(window, x, y);
}
void MouseLeave(HWND window) { Inject(EventType::Leave, window, 0, 0); }
void Wheel(HWND window, int x, int y, int delta) { Inject(EventType::Wheel, window, x, y, delta); }
void Key(HWND window, WPARAM virtualKey) {
    Inject(EventType::Key, window, 0, 0, static_cast<int>(virtualKey));
}
void Close(HWND window) { Inject(EventType::Close, window, 0, 0); }

// False can also mean that there is no headless host or that the caller is on another thread, in
// which case nothing ran.
bool RunUntilIdle() {
    if (!TheHeadlessHost() || !OnUiThread()) return false;
    return RunUntilIdleInternal();
}

// The condition never holds, so the loop runs until the time is up. Zero still handles what is
// ready once.
void RunFor(int milliseconds) {
    RunUntil([] { return false; }, milliseconds);
}

// Ready work is handled before the condition is first tested, so a timeout of 0 still makes one
// full pass. On another thread, or without a headless host, it does not wait and just evaluates
// the condition.
bool RunUntil(const std::function<bool()>& condition, int timeoutMs) {
    if (!TheHeadlessHost() || !OnUiThread()) return condition();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        RunUntilIdleInternal();
        if (condition()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // The remainder is cut to whole milliseconds, so less than one left counts as expired. The
        // condition gets a last test because it may have changed since the one above.
        if (left <= 0) return condition();
        // Short slices: the condition may be made true by another thread without a wake.
        WaitForWork(static_cast<int>(std::min<long long>(left, ConditionPollMs)));
    }
}

bool QuitRequested(int* exitCode) { return QuitPending(exitCode); }

int PendingSendCount() { return PendingSends(); }

cairo_surface_t* Surface(HWND window) {
    HeadlessHost* host = TheHeadlessHost();
    WindowPtr w = Find(window);
    if (!host || !w || w->kind != Kind::TopLevel) return nullptr;
    // PaintPending may pick a different window first, so it is repeated until this one has nothing
    // invalid. Its false result ends the loop when nothing can be painted, for example while this
    // window is inside its own painting.
    while (!IsRectEmpty(&w->invalid) && host->PaintPending()) {
    }
    return host->SurfaceOf(*w);
}

// Paints what is pending before reading. Cairo stores ARGB32 with premultiplied alpha, so
// half-transparent white reads as 0x80808080 rather than 0x80FFFFFF.
uint32_t PixelAt(HWND window, int x, int y) {
    cairo_surface_t* surface = Surface(window);
    if (!surface) return 0;
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Rows are stride bytes apart and pixels 4 bytes: with a stride of 400, pixel (3, 2) lies at 2
    // * 400 + 3 * 4 = 812.
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
}

bool WritePng(HWND window, const std::string& path) {
    cairo_surface_t* surface = Surface(window);
    return surface && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// An unknown handle gives 0, the same as a window that never flashed.
int FlashCount(HWND window) {
    WindowPtr w = Find(window);
    return w ? w->flashCount : 0;
}

bool IsTopmost(HWND window) {
    WindowPtr w = Find(window);
    return w && w->topmost;
}

// Only replaces the stored rectangles, which later Monitors calls return; no window is moved here.
void SetMonitor(RECT monitor, RECT workArea) {
    if (HeadlessHost* host = TheHeadlessHost()) host->SetMonitor(monitor, workArea);
}

}  // namespace platform::gui::headless
