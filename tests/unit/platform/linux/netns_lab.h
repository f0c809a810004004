// A private pair of network namespaces for tests of real kernel behaviour (routes,
// neighbours, operstate). Nothing here touches the test process's own namespace: Run()
// forks a child that unshares a network and a mount namespace, makes a peer namespace,
// joins the two by a veth pair and runs the body there; both namespaces and the pair
// end with the child. Addresses come from the benchmarking range 198.18.0.0/15.
//
//   this side:  vok0  198.18.0.2/24, default route via 198.18.0.1
//   peer side:  vok1  198.18.0.1/24
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace voktest {

class NetnsLab {
public:
    static constexpr const char* kLocalAddress = "198.18.0.2";
    static constexpr const char* kPeerAddress = "198.18.0.1";
    static constexpr const char* kMask = "255.255.255.0";

    // Why the lab cannot run here ("" when it can): not root, or a step the system forbids.
    static std::string Unavailable();

    // Runs body inside the lab and returns what it reports, or "lab: ..." when the lab
    // could not be set up. The body's text is its verdict, checked by the caller.
    static std::string Run(const std::function<std::string(NetnsLab&)>& body);

    // A sysfs mounted in this side's namespace.
    const std::string& SysfsRoot() const { return sysfs_; }
    // Runs an ip(8) command on the peer side; true when it succeeded.
    bool Peer(const std::string& arguments) const;
    bool Local(const std::string& arguments) const;

private:
    std::string sysfs_;
    pid_t peer_ = -1;
};

}  // namespace voktest
