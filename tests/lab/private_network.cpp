/*
 * Moves the calling process into a new network namespace with unshare, then has the ip tool bring
 * loopback up and add each requested address to it. A caller that is not root also gets a new user
 * namespace in which it is mapped to root, and that mapping has to be in place before ip runs. The
 * first failing step ends the call with its reason in why, and nothing already entered or added is
 * undone.
 */
#include "tests/lab/private_network.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "tests/lab/child_process.h"

namespace lab {
namespace {

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

bool Ip(const std::vector<std::string>& arguments, std::string* why) {
    return RunTool("ip", arguments, std::chrono::seconds(10), why);
}

}  // namespace

bool EnterPrivateNetwork(const std::vector<std::string>& loopbackAddresses, std::string* why) {
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNET) != 0) {
            *why = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
            return false;
        }
    } else {
        // Root inside a user namespace of our own is enough for the namespace's devices.
        const uid_t uid = geteuid();
        // Both ids are read before unshare, because inside the new, still unmapped user namespace
        // they would read as the overflow id.
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            *why = std::string("no private network namespace here: ") + strerror(errno);
            return false;
        }
        // The kernel accepts an unprivileged gid_map write only once setgroups is denied, so this
        // has to come first.
        WriteFile("/proc/self/setgroups", "deny");
        // For uid 1000 the line is "0 1000 1": root inside stands for 1000 outside, over a range
        // of one id.
        if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
            *why = "the user namespace's identity cannot be mapped";
            return false;
        }
    }
    if (!Ip({"link", "set", "lo", "up"}, why)) return false;
    for (const std::string& address : loopbackAddresses) {
        const bool v6 = address.find(':') != std::string::npos;
        std::vector<std::string> arguments = {v6 ? "-6" : "-4", "addr", "add",
                                              address + (v6 ? "/128" : "/32"), "dev", "lo"};
        // Without duplicate address detection there is no tentative phase, during which an address
        // cannot be bound.
        if (v6) arguments.push_back("nodad");
        if (!Ip(arguments, why)) return false;
    }
    return true;
}

}  // namespace lab
