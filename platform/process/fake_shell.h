// platform/process/fake_shell: a Shell that records what it was asked to start and starts
// nothing. startSucceeds decides the answer.
#pragma once

#include "platform/process/shell.h"

namespace platform {

class FakeShell : public Shell {
  public:
    bool startSucceeds = true;
    std::vector<std::vector<std::string>> started;

    bool StartHidden(const std::vector<std::string>& argv) override {
        started.push_back(argv);
        return startSucceeds;
    }
};

}  // namespace platform
