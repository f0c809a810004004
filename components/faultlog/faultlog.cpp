// FaultLog: the crash reporter. "Initialize" installs handlers for the fatal signals;
// a crash then leaves a short report (signal, fault address, program and version,
// backtrace) in $XDG_STATE_HOME/VokDnsOpt/crash/ and the process dies of the signal as
// it would have. "OnExiting" puts the previous handlers back.
//
// Everything the handler needs is prepared in Initialize; the handler itself only
// calls async-signal-safe functions and formats numbers by hand. backtrace() is called
// once beforehand so that its library is loaded outside the handler.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/process/paths.h"
#include "platform/process/version.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kAltStackBytes = 64 * 1024;
constexpr int kMaxFrames = 64;

struct CrashState {
    bool installed = false;
    char folder[1024] = {};
    char program[1024] = {};
    char version[64] = {};
    struct sigaction previous[kSignalCount] = {};
};

CrashState g_state;
alignas(16) char g_altStack[kAltStackBytes];

// A small fixed buffer that the handler fills without allocating.
struct Line {
    char text[1400];
    size_t size = 0;

    void Add(const char* s) {
        while (*s && size < sizeof text) text[size++] = *s++;
    }
    void AddNumber(unsigned long long value, unsigned base) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value && n < 24);
        while (n > 0 && size < sizeof text) text[size++] = digits[--n];
    }
    void AddSigned(long long value) {
        if (value < 0) Add("-");
        AddNumber(value < 0 ? 0ull - static_cast<unsigned long long>(value)
                            : static_cast<unsigned long long>(value),
                  10);
    }
    void WriteTo(int fd) const {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd, text + done, size - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
};

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
        case SIGSYS:
            return "SIGSYS";
        default:
            return "?";
    }
}

void OnCrash(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    Line path;
    path.Add(g_state.folder);
    path.Add("/crash-");
    path.AddNumber(static_cast<unsigned long long>(getpid()), 10);
    path.Add("-");
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    path.AddNumber(static_cast<unsigned long long>(now.tv_sec), 10);
    path.Add(".txt");
    if (path.size < sizeof path.text) {
        path.text[path.size] = '\0';
        const int fd = open(path.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            Line report;
            report.Add("VokDnsOpt crash report\nsignal: ");
            report.AddNumber(static_cast<unsigned>(signal), 10);
            report.Add(" (");
            report.Add(SignalName(signal));
            report.Add(")\ncode: ");
            // Codes of signals sent by a process (kill, tgkill) are negative.
            report.AddSigned(info ? info->si_code : 0);
            report.Add("\naddress: 0x");
            report.AddNumber(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
            report.Add("\nprogram: ");
            report.Add(g_state.program);
            report.Add("\nversion: ");
            report.Add(g_state.version);
            report.Add("\nbacktrace:\n");
            report.WriteTo(fd);
            void* frames[kMaxFrames];
            const int count = backtrace(frames, kMaxFrames);
            backtrace_symbols_fd(frames, count, fd);
            close(fd);
        }
    }
    // Die of the signal as without us: the default action, raised once we return.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    errno = savedErrno;
}

void CopyText(char* target, size_t capacity, const std::string& text) {
    std::snprintf(target, capacity, "%s", text.c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t Initialize() {
    if (g_state.installed) return 0;
    const std::string folder = platform::StateHome() + "/VokDnsOpt/crash";
    if (folder.size() >= sizeof g_state.folder - 64 || !platform::CreateFolders(folder, 0700)) {
        return -1;
    }
    CopyText(g_state.folder, sizeof g_state.folder, folder);
    const std::string program = platform::ProgramFileName();
    CopyText(g_state.program, sizeof g_state.program, program);
    const auto version = platform::ReadFileVersion(program);
    CopyText(g_state.version, sizeof g_state.version,
             version ? platform::FormatFileVersion(*version) : "unknown");
    void* frames[4];
    (void)backtrace(frames, 4);

    stack_t stack = {};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = &OnCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_state.previous[i]);
    g_state.installed = true;
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t OnExiting() {
    if (!g_state.installed) return 0;
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_state.previous[i], nullptr);
    g_state.installed = false;
    return 0;
}
