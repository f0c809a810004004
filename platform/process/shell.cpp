/*
 * Starts helper programs with posix_spawnp and hands out the process-wide Shell. GetShell and
 * InstallShell share one InstalledService object, built with MakeSystemShell, which picks the
 * variant that starts nothing when a sandbox root is set. SpawnShell prepares the child's
 * attributes, spawns it and leaves the waiting to a detached thread.
 */
#include "platform/process/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/process/installed_service.h"
#include "platform/process/paths.h"

extern char** environ;

namespace platform {
namespace {

// Starts nothing; the sandbox stands in for the machine.
class SandboxShell : public Shell {
  public:
    bool StartHidden(const std::vector<std::string>&) override { return false; }
};

// Holds the two posix_spawn objects for one call and destroys both afterwards. A child inherits
// blocked and ignored signals, so the mask is emptied and every signal is set back to its default.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        posix_spawnattr_init(&attr_);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_init(&actions_);
        for (int fd = 0; fd <= 2; ++fd) {
            posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
        }
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    const posix_spawnattr_t* attr() const { return &attr_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

  private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

}  // namespace

bool SpawnShell::StartHidden(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    std::vector<char*> args;
    // posix_spawnp wants char* but does not change the texts. The pointers borrow from argv, which
    // outlives the call, and a null pointer must end the array.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    SpawnAttributes spawn;
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], spawn.actions(), spawn.attr(), args.data(), environ) != 0) {
        return false;
    }
    // Reap this one child when it ends; waiting for it by pid leaves other children alone.
    try {
        // The pid is captured by value because the thread outlives this call.
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until this process ends.
    }
    return true;
}

std::shared_ptr<Shell> MakeSystemShell() {
    if (SandboxRoot()) return std::make_shared<SandboxShell>();
    return std::make_shared<SpawnShell>();
}

namespace {
InstalledService<Shell> installed(MakeSystemShell);
}  // namespace

Shell& GetShell() { return installed.Get(); }

std::shared_ptr<Shell> InstallShell(std::shared_ptr<Shell> shell) {
    return installed.Install(std::move(shell));
}

}  // namespace platform
