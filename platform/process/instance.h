// platform/process/instance: named mutexes across the processes of one user, and a line of
// talk between the instance that holds one and the instances that find it taken.
//
// A named mutex is an flock'd file "<name>.lock" in the runtime folder: the sandbox
// root's "run" folder when VOKDNSOPT_ROOT is set, else $XDG_RUNTIME_DIR, else a private
// folder under /tmp. The lock is held until the process ends (never released earlier).
// The holder listens on a unix socket beside it; a process that finds the mutex taken
// can ask the holder questions (one line each way). Both ends talk only to a process
// of the same user. The window framework answers "find"/"flash" so that FindWindow and
// FlashWindow reach the first instance's window.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct NamedMutex {
    bool created = false;        // false: the mutex could not be made
    bool alreadyExisted = false; // another process holds it (ERROR_ALREADY_EXISTS, 183)
};

constexpr unsigned ErrorAlreadyExists = 183;

NamedMutex CreateNamedMutex(std::wstring_view name);

// The holder's answer to a request from another instance; runs on a listener thread.
using InstanceRequestHandler = std::string (*)(const std::string& request);
void SetInstanceRequestHandler(InstanceRequestHandler handler);

// Asks the holders of the mutexes this process found taken; (peer, answer) per holder
// that answered.
std::vector<std::pair<std::string, std::string>> AskOtherInstances(const std::string& request);
// Asks one holder; empty when it does not answer within a second.
std::string AskInstance(const std::string& peer, const std::string& request);

// The folder of locks and sockets (created with mode 0700 when missing); empty when
// none can be had.
std::string RuntimeFolder();

}  // namespace platform
