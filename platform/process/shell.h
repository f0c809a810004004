// platform/process/shell: starts helper commands.
//
// StartHidden starts a program with an argument vector (no command interpreter, so no
// text is ever parsed as shell syntax): argv[0] is looked up in PATH unless it holds a
// '/'; the child gets /dev/null as standard input, output and error, default signal
// handling and an empty signal mask. The caller never waits: the child is reaped in the
// background when it ends, so none stays behind as a zombie. True when the program was
// started; its outcome is never known.
//
// GetShell() returns the process-wide implementation: the one installed with
// InstallShell(), else MakeSystemShell(), which starts nothing when the sandbox root
// VOKDNSOPT_ROOT is set (a sandboxed run acts on no part of the real machine). Tests
// install a FakeShell (fake_shell.h). Install before other threads use it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

class Shell {
  public:
    virtual ~Shell() = default;
    virtual bool StartHidden(const std::vector<std::string>& argv) = 0;
};

// posix_spawn without waiting.
class SpawnShell : public Shell {
  public:
    bool StartHidden(const std::vector<std::string>& argv) override;
};

std::shared_ptr<Shell> MakeSystemShell();

Shell& GetShell();
// Returns the implementation it replaces (null when none was installed or made yet).
std::shared_ptr<Shell> InstallShell(std::shared_ptr<Shell> shell);

}  // namespace platform
