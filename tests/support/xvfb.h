// tests/support/xvfb: a private X server for the desktop host's tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace tests {

inline constexpr const char* XvfbPath = "/usr/bin/Xvfb";

// An X server of our own on a display number it picks itself.
class Xvfb {
public:
    bool Start() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(XvfbPath), const_cast<char*>("-displayfd"),
                        const_cast<char*>("3"), const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),
                        const_cast<char*>("-screen"), const_cast<char*>("0"),
                        const_cast<char*>("1024x768x24"), nullptr};
        const int spawned = posix_spawn(&pid_, XvfbPath, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            pid_ = -1;
            return false;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        for (int waited = 0; waited < 20000;) {
            pollfd p{fds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, 100);
            waited += 100;
            if (ready <= 0) continue;
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

    // Starts the server and points GTK at it, with events sent through the server
    // reaching GTK as desktop input.
    bool StartAsDisplay() {
        if (!Start()) return false;
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        return true;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace tests
