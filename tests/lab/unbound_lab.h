// tests/lab/unbound_lab: a real unbound serving plain DNS, DNS over TLS and DNS over
// HTTPS (HTTP/2) from local data, with a test CA and a server certificate that openssl
// makes when the lab starts. The certificate names kServerName and every address the
// lab listens on. Run it in a private network (tests/lab/private_network) or on
// loopback addresses of its own; it ends with the object.
//
// unbound comes from the system or, unpacked by scripts/fetch-peers, from the peers
// folder (VOK_PEERS_DIR); FindUnbound says where.
//
//   UnboundLab::Options options;
//   options.addresses = {"127.0.0.53", "2001:db8::53"};
//   options.records = {"s1.lab.test. A 127.0.0.7", "s1.lab.test. AAAA 2001:db8::7"};
//   std::string why;
//   auto unbound = UnboundLab::Start(options, &why);
//   ... "tls://127.0.0.53:" + std::to_string(unbound->TlsPort()) + "#" + UnboundLab::kServerName ...
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/lab/child_process.h"

namespace lab {

class UnboundLab {
public:
    static constexpr const char* kServerName = "dns.lab.test";

    struct Options {
        std::vector<std::string> addresses = {"127.0.0.53"};
        uint16_t udpPort = 5353;  // also TCP
        uint16_t tlsPort = 8853;
        uint16_t httpsPort = 8443;
        // local-data lines ("name. A address"), all under the zone lab.test.
        std::vector<std::string> records;
        // More "server:" lines, as unbound.conf(5) has them ("tcp-idle-timeout: 200").
        std::vector<std::string> extra;
        std::string folder;  // where the configuration, keys and log go; made when empty
    };

    // Null with why when unbound or openssl is missing or the server does not come up.
    static std::unique_ptr<UnboundLab> Start(const Options& options, std::string* why);
    ~UnboundLab();

    const std::string& CaFile() const { return caFile_; }
    const std::string& Folder() const { return options_.folder; }
    uint16_t UdpPort() const { return options_.udpPort; }
    uint16_t TlsPort() const { return options_.tlsPort; }
    uint16_t HttpsPort() const { return options_.httpsPort; }
    // The server's log so far.
    std::string Log() const;

private:
    UnboundLab() = default;
    Options options_;
    std::string caFile_;
    bool ownFolder_ = false;
    std::unique_ptr<ChildProcess> process_;
};

// The unbound program: PATH and the system folders, then VOK_PEERS_DIR/unbound/usr/sbin;
// empty when there is none.
std::string FindUnbound();

// Makes a CA (ca.pem) and a certificate for serverName and the addresses signed by it
// (server.pem, server.key) in folder with the openssl program; false with why.
bool MakeTestCertificates(const std::string& folder, const std::string& serverName,
                          const std::vector<std::string>& addresses, std::string* why);

}  // namespace lab
