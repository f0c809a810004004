// Start-up time of the program's window: from exec to the first finished paint, under an
// X server (xvfb-run), beside the same for a minimal GTK 3 program of ours (the floor).
//
//   xvfb-run -a build/bench/vok_bench_startup [starts, default 20] [program]
//
// A start counts as painted when the program's top-level window (found by its
// _NET_WM_PID) is viewable and its pixels are no longer all alike: GTK draws a frame
// off screen and copies it whole, so that is the first finished paint. The program
// runs in a fresh sandbox root each time and is killed once painted.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long WindowPid(Display* display, Window window) {
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1 && format == 32) {
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
}

// True when the viewable top-level window of pid shows anything but one colour.
bool Painted(Display* display, pid_t pid) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    bool painted = false;
    for (unsigned i = 0; i < count && !painted; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (attributes.width < 100 || attributes.height < 100 || WindowPid(display, children[i]) != pid) continue;
        XImage* image =
            XGetImage(display, children[i], 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image) continue;
        const unsigned long first = XGetPixel(image, 0, 0);
        for (int y = 0; y < attributes.height && !painted; y += 3) {
            for (int x = 0; x < attributes.width && !painted; x += 3) painted = XGetPixel(image, x, y) != first;
        }
        XDestroyImage(image);
    }
    if (children) XFree(children);
    return painted;
}

// Milliseconds from the fork to the first finished paint; negative when none came.
double OneStart(Display* display, const std::string& program, const std::string& sandbox) {
    fs::remove_all(sandbox);
    fs::create_directories(sandbox + "/root");
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("VOKDNSOPT_ROOT", (sandbox + "/root").c_str(), 1);
        setenv("XDG_STATE_HOME", (sandbox + "/state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (sandbox + "/config").c_str(), 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    double elapsed = -1;
    const auto deadline = start + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        if (Painted(display, pid)) {
            elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XSync(display, False);
    return elapsed;
}

struct Series {
    std::vector<double> ms;
    double Median() const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n == 0 ? 0 : (n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2);
    }
    double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

}  // namespace

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string floor = (self.parent_path() / "vok_bench_startup_floor").string();
    const std::string program =
        argc > 2 ? argv[2] : (self.parent_path().parent_path() / "product/VokDnsOpt/VokDnsOpt").string();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "vok_bench_startup: no X display (run it under xvfb-run -a)\n");
        return 2;
    }
    if (!fs::exists(program)) {
        std::fprintf(stderr, "vok_bench_startup: %s is not built\n", program.c_str());
        return 2;
    }
    const std::string sandbox = (fs::temp_directory_path() / ("vok-bench-startup-" + std::to_string(getpid()))).string();
    Series floorTimes, programTimes;
    // Taken in turns, so that a change in the machine's load touches both alike.
    for (int i = 0; i < starts; ++i) {
        for (auto [path, series] : {std::pair{floor, &floorTimes}, std::pair{program, &programTimes}}) {
            const double ms = OneStart(display, path, sandbox);
            if (ms < 0) {
                std::fprintf(stderr, "vok_bench_startup: %s did not paint a window\n", path.c_str());
                fs::remove_all(sandbox);
                return 1;
            }
            series->ms.push_back(ms);
        }
    }
    fs::remove_all(sandbox);
    std::printf("exec to first finished paint, %d starts each (median, slowest)\n", starts);
    std::printf("  floor (minimal GTK 3 window)  %7.1f ms  %7.1f ms\n", floorTimes.Median(), floorTimes.Max());
    std::printf("  %-29s %7.1f ms  %7.1f ms\n", fs::path(program).filename().c_str(), programTimes.Median(),
                programTimes.Max());
    std::printf("  ratio to the floor             %7.2f    (goal: below 300 ms and within 1.5x)\n",
                programTimes.Median() / floorTimes.Median());
    XCloseDisplay(display);
    return 0;
}
