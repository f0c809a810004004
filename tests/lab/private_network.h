// tests/lab/private_network: moves the calling test process into a network namespace
// of its own, with the loopback device up and extra addresses on it (IPv6 lab
// addresses such as 2001:db8::53 live only there). Nothing outside the namespace sees
// them, and servers in it may bind fixed addresses and ports without meeting other
// test runs. Call it first in a test, before any thread starts: threads and programs
// started later inherit the namespace. Needs root or user namespaces.
//
//   std::string why;
//   if (!lab::EnterPrivateNetwork({"127.0.0.53", "2001:db8::53"}, &why)) GTEST_SKIP() << why;
#pragma once

#include <string>
#include <vector>

namespace lab {

bool EnterPrivateNetwork(const std::vector<std::string>& loopbackAddresses, std::string* why);

}  // namespace lab
