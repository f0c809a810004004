/*
 * Runs a test body in a throw-away network made of two namespaces joined by a veth pair, leaving
 * the caller's own network and mounts alone. A forked child enters new network and mount
 * namespaces, forks a peer that holds the second network namespace, sets up addresses and a
 * default route, and then calls the body. The result returns through a pipe as text, the only
 * thing that crosses back: memory changed by the body stays in the child. A separate probe tells
 * beforehand whether the machine permits all this.
 */
#include "netns_lab.h"

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <vector>

extern char** environ;

namespace voktest {
namespace {

// Runs a program found through PATH and waits for it; only a normal exit with status 0 counts as
// success. The list must not be empty, and it is taken by value because the spawn call wants
// writable strings that outlive it.
bool RunCommand(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Splits on white space with no quoting, so a single argument cannot contain a space.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The child's part: namespaces, the pair, the body. Returns the report.
std::string RunInChild(NetnsLab& lab, const std::function<std::string(NetnsLab&)>& body,
                       std::string& sysfs, pid_t& peer) {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return std::string("lab: unshare: ") + strerror(errno);
    // Without this, mounts made below could propagate to the machine's own mount namespace where
    // "/" is shared.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("lab: private mounts: ") + strerror(errno);
    char folder[] = "/tmp/vok-netns-XXXXXX";
    if (!mkdtemp(folder)) return "lab: temp folder";
    // A sysfs mount shows the network devices of the namespace it was made in, so the inherited
    // /sys would still list the machine's; this must come after the unshare.
    if (mount("sysfs", folder, "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        rmdir(folder);
        return std::string("lab: sysfs: ") + strerror(errno);
    }
    sysfs = folder;

    // The peer namespace lives as long as this pipe stays open.
    int ready[2], hold[2];
    // The first pipe brings one byte saying whether the peer has its namespace. The second never
    // carries data: closing it tells the peer to leave.
    if (pipe(ready) != 0 || pipe(hold) != 0) return "lab: pipe";
    peer = fork();
    if (peer == 0) {
        close(ready[0]);
        // The peer must drop its own copy of the write end, or its read would never see the end of
        // the pipe and it would never exit.
        close(hold[1]);
        const char ok = unshare(CLONE_NEWNET) == 0 ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        char c;
        while (read(hold[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char ok = '0';
    // If the peer dies before writing, the read returns 0 because our write end is already closed,
    // and that counts as not ready.
    const bool peerReady = read(ready[0], &ok, 1) == 1 && ok == '1';
    close(ready[0]);

    std::string report;
    const std::string peerPid = std::to_string(peer);
    if (!peerReady) {
        report = "lab: peer namespace";
    } else if (!RunCommand({"ip", "link", "set", "lo", "up"}) ||
               !RunCommand({"ip", "link", "add", "vok0", "type", "veth", "peer", "name", "vok1",
                            "netns", peerPid}) ||
               !lab.Peer("addr add 198.18.0.1/24 dev vok1") || !lab.Peer("link set vok1 up") ||
               !lab.Local("addr add 198.18.0.2/24 dev vok0") || !lab.Local("link set vok0 up") ||
               !lab.Local("route add default via 198.18.0.1 dev vok0")) {
        report = "lab: setting up the veth pair failed";
    } else {
        report = body(lab);
    }
    // Close before waiting: the peer leaves only when this end is gone, so the other order would
    // hang.
    close(hold[1]);
    waitpid(peer, nullptr, 0);
    umount2(folder, MNT_DETACH);
    rmdir(folder);
    return report;
}

}  // namespace

// Returns an empty string when the lab can run, otherwise the reason. The child's exit status
// carries the failed step, which the switch turns into text.
std::string NetnsLab::Unavailable() {
    if (geteuid() != 0) return "needs root";
    // Try every step the lab takes in a throw-away child: containers may forbid some.
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) _exit(1);
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
        char folder[] = "/tmp/vok-netns-probe-XXXXXX";
        if (!mkdtemp(folder)) _exit(3);
        const bool mounted = mount("sysfs", folder, "sysfs", 0, nullptr) == 0;
        if (mounted) umount2(folder, MNT_DETACH);
        rmdir(folder);
        if (!mounted) _exit(3);
        _exit(RunCommand({"ip", "link", "add", "vokprobe0", "type", "veth", "peer", "name", "vokprobe1"}) ? 0 : 4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the namespace probe crashed";
    switch (WEXITSTATUS(status)) {
        case 0: return "";
        case 1: return "unshare is not allowed";
        case 2: return "mounts cannot be made private";
        case 3: return "sysfs cannot be mounted";
        default: return "no veth pair can be made (ip(8) missing?)";
    }
}

std::string NetnsLab::Run(const std::function<std::string(NetnsLab&)>& body) {
    int out[2];
    if (pipe(out) != 0) return "lab: pipe";
    const pid_t child = fork();
    if (child < 0) return "lab: fork";
    if (child == 0) {
        close(out[0]);
        NetnsLab lab;
        // Fills in the lab's folder and peer id by reference before the body runs, since Peer()
        // needs the id.
        const std::string report = RunInChild(lab, body, lab.sysfs_, lab.peer_);
        WriteAll(out[1], report);
        close(out[1]);
        // Skips the exit handlers and buffered output copied from the test process, which would
        // otherwise run or appear twice.
        _exit(0);
    }
    // With this end left open the read below would never finish. Reading comes before waitpid
    // because a report larger than the pipe's buffer would block the child.
    close(out[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (lab child ended abnormally)";
    return report;
}

// Runs ip inside the peer's namespace, found through /proc, so the peer process must still be
// alive.
bool NetnsLab::Peer(const std::string& arguments) const {
    std::vector<std::string> argv = {"nsenter", "--net=/proc/" + std::to_string(peer_) + "/ns/net", "ip"};
    for (auto& w : Words(arguments)) argv.push_back(w);
    return RunCommand(argv);
}

bool NetnsLab::Local(const std::string& arguments) const {
    std::vector<std::string> argv = {"ip"};
    for (auto& w : Words(arguments)) argv.push_back(w);
    return RunCommand(argv);
}

}  // namespace voktest
