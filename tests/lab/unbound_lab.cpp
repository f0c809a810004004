/*
 * Runs a real unbound as a child process for tests. Start finds the program, makes a folder if
 * none was given, has openssl write the certificates there, writes a configuration that points at
 * them, spawns the server and polls it until it answers. Each step uses files left by the one
 * before, so the order is fixed. The UnboundLab object owns the process and, when Start made it,
 * the folder; an early return from Start cleans up through the same destructor.
 */
#include "tests/lab/unbound_lab.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace lab {
namespace {

using namespace std::chrono_literals;

bool Openssl(const std::vector<std::string>& arguments, std::string* why) {
    return RunTool("openssl", arguments, 30s, why);
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// A plain query over TCP, which unbound answers once its listeners are up.
bool Answers(const std::string& address, uint16_t port) {
    const std::string kdig = FindProgram("kdig");
    if (kdig.empty()) return true;  // nothing to ask with: the caller's probes will tell
    const RunResult result = RunProgram(
        {kdig, "@" + address, "-p", std::to_string(port), "+tcp", "+time=1", "+retry=0", "lab.test", "SOA"},
        3s);
    // Whatever status the reply carries counts, since the question is whether the server listens
    // and not what data it holds.
    return result.exitCode == 0 && result.output.find("status: ") != std::string::npos;
}

}  // namespace

std::string FindUnbound() {
    if (std::string found = FindProgram("unbound"); !found.empty()) return found;
    const char* roots[] = {std::getenv("VOK_PEERS_DIR"), VOK_PEERS_DIR_DEFAULT};
    for (const char* root : roots) {
        // An unset or empty variable is passed over. One that names a folder without the program
        // does not end the search either: the default folder is still tried.
        if (!root || !*root) continue;
        const std::string candidate = std::string(root) + "/unbound/usr/sbin/unbound";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool MakeTestCertificates(const std::string& folder, const std::string& serverName,
                          const std::vector<std::string>& addresses, std::string* why) {
    std::string names = "subjectAltName=DNS:" + serverName;
    for (const std::string& a : addresses) names += ",IP:" + a;
    // The extensions go through a file because openssl x509 -req does not copy them from the
    // request by default.
    const std::string ext = folder + "/server.ext";
    if (!WriteText(ext, names + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")) {
        *why = "cannot write " + ext;
        return false;
    }
    // The -nodes option leaves the keys unencrypted, so neither openssl nor unbound stops to ask
    // for a passphrase.
    const std::string ec[] = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
    std::vector<std::string> ca = {"req", "-x509"};
    ca.insert(ca.end(), std::begin(ec), std::end(ec));
    ca.insert(ca.end(), {"-keyout", folder + "/ca.key", "-out", folder + "/ca.pem", "-days", "2",
                         "-subj", "/CN=VokDnsOpt lab CA"});
    std::vector<std::string> request = {"req"};
    request.insert(request.end(), std::begin(ec), std::end(ec));
    request.insert(request.end(), {"-keyout", folder + "/server.key", "-out", folder + "/server.csr",
                                   "-subj", "/CN=" + serverName});
    // The last call signs server.csr with the CA's key, so both earlier calls must have succeeded;
    // the first failure skips the rest and leaves its reason in why.
    return Openssl(ca, why) && Openssl(request, why) &&
           Openssl({"x509", "-req", "-in", folder + "/server.csr", "-CA", folder + "/ca.pem", "-CAkey",
                    folder + "/ca.key", "-CAcreateserial", "-out", folder + "/server.pem", "-days", "2",
                    "-extfile", ext},
                   why);
}

std::unique_ptr<UnboundLab> UnboundLab::Start(const Options& options, std::string* why) {
    const std::string unbound = FindUnbound();
    if (unbound.empty()) {
        *why = "unbound is not installed (scripts/fetch-peers unpacks it)";
        return nullptr;
    }
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<UnboundLab> lab(new UnboundLab);
    lab->options_ = options;
    if (lab->options_.folder.empty()) {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/vok-unbound-XXXXXX";
        // mkdtemp replaces the X's inside pattern itself, so pattern holds the real path
        // afterwards.
        if (!mkdtemp(pattern.data())) {
            *why = "no temporary folder";
            return nullptr;
        }
        lab->options_.folder = pattern;
        lab->ownFolder_ = true;
    }
    // From here on the lab's copy is read, because the caller's options may still have an empty
    // folder.
    const Options& o = lab->options_;
    if (!MakeTestCertificates(o.folder, kServerName, o.addresses, why)) return nullptr;
    lab->caFile_ = o.folder + "/ca.pem";

    std::ostringstream conf;
    // The empty username and chroot keep unbound under the calling user and with the normal file
    // tree, so it can read the keys by the paths given here. Without daemonizing it stays the
    // child that process_ controls. The static zone answers a name it lacks with an error instead
    // of looking further.
    conf << "server:\n"
         << "  verbosity: 1\n  use-syslog: no\n  logfile: \"" << o.folder << "/unbound.log\"\n"
         << "  username: \"\"\n  chroot: \"\"\n  pidfile: \"\"\n"
         << "  directory: \"" << o.folder << "\"\n"
         << "  do-daemonize: no\n  do-ip6: yes\n  num-threads: 1\n"
         << "  tls-service-key: \"" << o.folder << "/server.key\"\n"
         << "  tls-service-pem: \"" << o.folder << "/server.pem\"\n"
         << "  tls-port: " << o.tlsPort << "\n  https-port: " << o.httpsPort << "\n"
         << "  access-control: 0.0.0.0/0 allow\n  access-control: ::/0 allow\n"
         // Only the lab's own data is served: nothing is ever asked upstream.
         << "  module-config: \"iterator\"\n  do-not-query-localhost: yes\n"
         << "  local-zone: \"lab.test.\" static\n";
    for (const std::string& address : o.addresses) {
        for (const uint16_t port : {o.udpPort, o.tlsPort, o.httpsPort}) {
            conf << "  interface: " << address << "@" << port << "\n";
        }
    }
    for (const std::string& record : o.records) conf << "  local-data: \"" << record << "\"\n";
    for (const std::string& line : o.extra) conf << "  " << line << "\n";
    const std::string confFile = o.folder + "/unbound.conf";
    if (!WriteText(confFile, conf.str())) {
        *why = "cannot write " + confFile;
        return nullptr;
    }
    lab->process_ = ChildProcess::Spawn({unbound, "-d", "-c", confFile});
    if (!lab->process_) {
        *why = "unbound cannot be started";
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // A server that has already exited, for instance over a bad extra line, ends the wait at
        // once instead of using up the ten seconds.
        if (!lab->process_->Running()) break;
        // Only the first address is asked, so addresses must not be empty. Without kdig this holds
        // on the first pass, and the lab is returned before its listeners are known to be up.
        if (Answers(o.addresses.front(), o.udpPort)) return lab;
        std::this_thread::sleep_for(20ms);
    }
    *why = "unbound did not come up: " + lab->Log();
    return nullptr;
}

UnboundLab::~UnboundLab() {
    // The process goes first because it keeps its log in the folder removed next.
    process_.reset();
    if (ownFolder_) {
        std::error_code ignored;
        std::filesystem::remove_all(options_.folder, ignored);
    }
}

std::string UnboundLab::Log() const {
    // A log that does not exist yet reads as empty text.
    std::ifstream in(options_.folder + "/unbound.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace lab
