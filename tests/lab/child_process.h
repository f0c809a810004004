// tests/lab/child_process: real programs (DNS servers, clients) run from tests.
//
//   auto server = lab::ChildProcess::Spawn({lab::FindProgram("dnsmasq"), "--no-daemon", ...});
//   auto out = lab::RunProgram({lab::FindProgram("dig"), "@127.0.0.9", "name"}, 5s);
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace lab {

// Full path of an executable in PATH or the system folders; empty when absent.
std::string FindProgram(const std::string& name);

// A program running beside the test; its output and errors are discarded.
class ChildProcess {
public:
    // argv[0] is the program's path. Null when it cannot be started.
    static std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& argv);
    // Ends the program (SIGTERM, SIGKILL after a second) and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False once the program has exited.
    bool Running();
    int Pid() const { return pid_; }

private:
    explicit ChildProcess(int pid) : pid_(pid) {}
    int pid_;
    bool reaped_ = false;
};

struct RunResult {
    int exitCode = -1;   // -1: could not start, killed at the time-out or by a signal
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs argv to the end, standard input empty, and collects its standard output and
// error; killed after timeout.
RunResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// Runs the installed program name with arguments; true when it ended with 0, else false
// with why ("NAME is not installed", or the command and its error output).
bool RunTool(const std::string& name, const std::vector<std::string>& arguments,
             std::chrono::milliseconds timeout, std::string* why);

}  // namespace lab
