/*
 * Starts programs with posix_spawn and sees to it that each is waited for, so that tests leave no
 * zombies behind. SpawnWith does the starting and WaitUntil the timed waiting, both for a
 * ChildProcess that runs in the background and for RunProgram, which collects output until a
 * deadline. RunTool puts FindProgram in front of RunProgram and turns failure into a message.
 * Programs are started by path, so a bare name has to go through FindProgram first.
 */
#include "tests/lab/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

extern char** environ;

namespace lab {
namespace {

using Clock = std::chrono::steady_clock;

// Starts argv with stdout on outFd and stderr on errFd (each /dev/null when -1) and
// stdin on /dev/null.
int SpawnWith(const std::vector<std::string>& argv, int outFd, int errFd = -1) {
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which outlive the spawn call; the list must end
    // with a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        // dup2 leaves the copy without close-on-exec, so the program keeps descriptors 1 and 2
        // while the pipe ends from RunProgram close at exec.
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (errFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for pid until the deadline; the exit status, or nothing when it still runs.
bool WaitUntil(int pid, Clock::time_point deadline, int* status) {
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        // An error also ends the wait, as a child that cannot be waited for would never be
        // reported. The deadline is tested afterwards, so even a late call looks once.
        if (done == pid || done < 0) return true;
        if (Clock::now() >= deadline) return false;
        usleep(2000);
    }
}

}  // namespace

std::string FindProgram(const std::string& name) {
    std::string path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    // PATH goes first, so its programs win over those in the system folders.
    if (const char* env = std::getenv("PATH"); env && *env) path = std::string(env) + ":" + path;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::unique_ptr<ChildProcess> ChildProcess::Spawn(const std::vector<std::string>& argv) {
    const int pid = SpawnWith(argv, -1);
    if (pid <= 0) return nullptr;
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() {
    // A reaped pid may already belong to another process and must not be signalled.
    if (reaped_) return;
    int status = 0;
    kill(pid_, SIGTERM);
    if (!WaitUntil(pid_, Clock::now() + std::chrono::seconds(1), &status)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
}

bool ChildProcess::Running() {
    if (reaped_) return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    // waitpid gives 0 while the program runs. Any other result is remembered, so that the pid is
    // not used again.
    if (done == pid_ || done < 0) reaped_ = true;
    return !reaped_;
}

RunResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    RunResult result;
    int out[2], err[2];
    // Close-on-exec keeps these ends out of programs started elsewhere, which would otherwise hold
    // the pipe open and delay its end.
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    const int pid = SpawnWith(argv, out[1], err[1]);
    // The parent's write ends must go before reading, or the pipes would never report their end.
    close(out[1]);
    close(err[1]);
    if (pid <= 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    const auto deadline = Clock::now() + timeout;
    char chunk[4096];
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.output, &result.errors};
    // Both pipes are drained together: a program blocked on a full error pipe would never finish
    // its output.
    while (p[0].fd >= 0 || p[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        // A time-out or an interrupted poll goes back to the top, where the time left is worked
        // out anew.
        if (poll(p, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up may come without POLLIN, and only a read then shows the end of the pipe.
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = read(p[i].fd, chunk, sizeof chunk);
            if (got <= 0) {
                close(p[i].fd);
                p[i].fd = -1;  // poll skips negative descriptors
                continue;
            }
            into[i]->append(chunk, static_cast<size_t>(got));
        }
    }
    for (const pollfd& f : p) {
        if (f.fd >= 0) close(f.fd);
    }
    int status = 0;
    // Reading and waiting share one deadline: with 5 s allowed and the pipes closed after 3 s, 2 s
    // remain for the exit. Output gathered before a kill is kept.
    if (!WaitUntil(pid, deadline, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.exitCode = -1;
        return result;
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool RunTool(const std::string& name, const std::vector<std::string>& arguments,
             std::chrono::milliseconds timeout, std::string* why) {
    const std::string program = FindProgram(name);
    if (program.empty()) {
        *why = name + " is not installed";
        return false;
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // A failed start, a time-out and a signal all give -1, so the message may end with no error
    // text.
    const RunResult result = RunProgram(argv, timeout);
    if (result.exitCode == 0) return true;
    std::string command = name;
    for (const auto& a : arguments) command += " " + a;
    *why = command + ": " + result.errors;
    return false;
}

}  // namespace lab
