// The built vokdnsopt against the loopback lab, in a sandbox root: DNS lab servers with
// known behaviour at loopback addresses, web lab sites with known delays, the sandbox's
// resolv.conf naming the current server, the history in the sandbox's state home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/lab/child_process.h"
#include "tests/lab/dns_lab_server.h"
#include "tests/lab/http_lab_server.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// The lab file lists this many sites and each lab server is scripted for as many names. Expected
// counts below are derived from it: 4 rounds of 6 sites make 24 samples, 3 rounds make 18 pairs.
constexpr int kSites = 6;

// Turns a zero-based index into a one-based name, so Host(0) is s1.lab.test and belongs to the key
// site1 in the lab file.
std::string Host(int i) { return "s" + std::to_string(i + 1) + ".lab.test"; }

// The program measures from the adapter of the default route.
bool HasDefaultRoute() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    // The first line of the table holds the column titles, not a route.
    std::getline(routes, line);
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination;
        if (fields >> name >> destination && destination == "00000000") return true;
    }
    return false;
}

std::string Dotted(uint32_t address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

Json::Value ParseJson(const std::string& text) {
    Json::Value doc;
    std::istringstream in(text);
    // A fatal assertion cannot be used in a function that returns a value, so bad text is recorded
    // as a failure and the caller goes on with whatever was parsed.
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, nullptr)) << text;
    return doc;
}

// Gives each test a fresh lab: four DNS servers on one port at different loopback addresses, one
// web lab whose sites are told apart by address, and a temporary root folder. The program learns
// of all this through environment variables and files, so Run and the forked children need no
// further setup.
class VokdnsoptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so the bodies can rely on an active
        // adapter.
        if (!HasDefaultRoute()) GTEST_SKIP() << "no default route, so no active adapter";
        // The web sites differ in their delay: none expected for quick, 80 ms for slowSite and 40
        // ms for mediumSite. The address a server resolves a name to therefore decides the access
        // time the program measures for that server.
        quick = web.AddSite({});
        slowSite = web.AddSite({lab::WebBehaviour::Answer, 80, 200, "", ""});
        mediumSite = web.AddSite({lab::WebBehaviour::Answer, 40, 200, "", ""});
        ASSERT_NE(quick, 0u);
        // Port 0 leaves the choice of a port to the system. The servers started after this one
        // must take the same number, because the lab file has room for a single dns_port.
        current = StartServer(0);
        ASSERT_TRUE(current);
        fast = StartServer(current->Port());
        slow = StartServer(current->Port());
        failing = StartServer(current->Port());
        ASSERT_TRUE(fast && slow && failing);
        for (int i = 0; i < kSites; ++i) {
            // The current server pairs instant DNS with 40 ms sites, fast pairs 10 ms DNS with
            // instant sites, and slow pairs instant DNS with 80 ms sites. A ranking by access time
            // and one by DNS time would thus come out differently.
            Resolve(*current, i, mediumSite, 0);
            Resolve(*fast, i, quick, 10);
            Resolve(*slow, i, slowSite, 0);
            // Only s3.lab.test fails on this server; its other five names lead to the quick site.
            // Tests that expect a failure at index 2, or at s3 in a shorter site list, depend on
            // this.
            if (i == 2) {
                failing->Script(Host(i), lab::DnsScript::NxDomain());
            } else {
                Resolve(*failing, i, quick, 0);
            }
        }
        std::string lab = "dns_port = " + std::to_string(current->Port()) + "\n" +
                          "web_port = " + std::to_string(web.Port()) + "\n";
        for (int i = 0; i < kSites; ++i) lab += "site" + std::to_string(i + 1) + " = " + Host(i) + "\n";
        ASSERT_TRUE(vok_test::WriteWholeFile(root / "lab.conf", lab));
        // A single nameserver line leaves the adapter without a secondary server, which is why row
        // 1 of a measurement is present but not measured. The tests expect this file, which the
        // program did not write, to be reported as automatic.
        originalResolvConf = "# the machine's file\nnameserver " + current->Address() + "\n";
        ASSERT_TRUE(vok_test::WriteWholeFile(ResolvConf(), originalResolvConf));
        // The environment belongs to the whole test process and outlives a test, so each variable
        // is overwritten (last argument 1) with paths in this test's own folder. Home, state and
        // config all point below the root, away from the user's own.
        setenv("VOKDNSOPT_LAB", (root / "lab.conf").c_str(), 1);
        setenv("VOKDNSOPT_ROOT", root.path().c_str(), 1);
        setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
    }

    // Another process may already hold the random address and port, so up to eight addresses are
    // tried. The result is null when none could be used, and callers have to check for it.
    static std::unique_ptr<lab::DnsLabServer> StartServer(uint16_t port) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (auto server = lab::DnsLabServer::Start(lab::RandomLoopbackAddress(), port)) return server;
        }
        return nullptr;
    }
    // Scripts one address and one DNS delay for one site name on one server. The site is the
    // zero-based index that Host takes.
    static void Resolve(lab::DnsLabServer& server, int site, uint32_t address, int delayMs) {
        auto script = lab::DnsScript::A({Dotted(address)});
        script.delay = std::chrono::milliseconds(delayMs);
        server.Script(Host(site), script);
    }

    std::string ResolvConf() const { return root / "etc/resolv.conf"; }
    // Follows the XDG_STATE_HOME set in SetUp. A test that changes that variable has to work out
    // the path for itself.
    std::string HistoryFile() const { return root / "state/VokDnsOpt/OptimizeRecord.dat"; }
    // Counts the four fixture servers only; a server that a test starts for itself is not
    // included.
    int AllQueries() const {
        return current->TotalQueries() + fast->TotalQueries() + slow->TotalQueries() +
               failing->TotalQueries();
    }
    // The order fixes the row numbers the tests use. Rows 0 and 1 are the adapter's primary and
    // secondary, so fast is row 2, slow row 3 and failing row 4; with --no-current the list starts
    // at row 0.
    std::string Servers() const {
        return fast->Address() + "," + slow->Address() + "," + failing->Address();
    }

    static lab::RunResult Run(std::vector<std::string> args) {
        // The path of the built program goes in front, so callers pass only the command and its
        // options.
        args.insert(args.begin(), VOKDNSOPT);
        return lab::RunProgram(args, 120s);
    }

    // Members are destroyed in reverse order, so the DNS servers go first, then the web lab, and
    // the folder last. Keep the folder declared ahead of whatever may still use it.
    vok_test::TempFolder root;
    lab::HttpLabServer web;
    uint32_t quick = 0, slowSite = 0, mediumSite = 0;
    std::unique_ptr<lab::DnsLabServer> current, fast, slow, failing;
    std::string originalResolvConf;
};

// Checks the whole JSON document of one round against the delays scripted in SetUp. The fixed
// delays lie far enough apart for the expected order to be exact.
TEST_F(VokdnsoptTest, MeasureJsonRanksTheServersByTheirInjectedDelays) {
    const auto run = Run({"measure", "--json", "--servers", Servers()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Not a terminal: no progress line.
    EXPECT_EQ(run.errors.find('\r'), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Measuring"), std::string::npos);
    const Json::Value doc = ParseJson(run.output);
    EXPECT_EQ(doc["current"]["primary"].asString(), current->Address());
    EXPECT_TRUE(doc["current"]["automatic"].asBool());
    // Two rows for the adapter's primary and secondary, then the three servers of the list.
    ASSERT_EQ(doc["rows"].size(), 5u);
    // Row 1: the adapter has no secondary server; noted and not measured.
    EXPECT_EQ(doc["rows"][1]["note"].asString(), "--");
    EXPECT_FALSE(doc["rows"][1]["measured"].asBool());
    EXPECT_EQ(doc["rows"][1]["provider"].asString(), "本地DNS");

    // Rows 1 and 4 are left out because one is not measured and the other has a failing site; both
    // have checks of their own.
    struct Expect {
        int row;
        int accessMs;  // injected web delay
        int resolveMs; // injected DNS delay
    } expected[] = {{0, 40, 0}, {2, 0, 10}, {3, 80, 0}};
    for (const Expect& e : expected) {
        const Json::Value& sites = doc["rows"][e.row]["sites"];
        ASSERT_EQ(sites.size(), static_cast<unsigned>(kSites)) << e.row;
        for (int s = 0; s < kSites; ++s) {
            EXPECT_EQ(sites[s]["host"].asString(), Host(s));
            EXPECT_GE(sites[s]["accessMs"].asDouble(), e.accessMs) << e.row << " " << s;
            // The slack of 40 ms takes up the program's own overhead without letting the servers
            // overlap: access stays in 0 to 40 for row 2, 40 to 80 for row 0 and 80 to 120 for row
            // 3.
            EXPECT_LT(sites[s]["accessMs"].asDouble(), e.accessMs + 40) << e.row << " " << s;
            EXPECT_GE(sites[s]["resolveMs"].asDouble(), e.resolveMs) << e.row << " " << s;
            EXPECT_LT(sites[s]["resolveMs"].asDouble(), e.resolveMs + 40) << e.row << " " << s;
            EXPECT_FALSE(sites[s]["resolveFailed"].asBool());
        }
    }
    // The lab's name error is a failure of that site alone.
    const Json::Value& failingSites = doc["rows"][4]["sites"];
    for (int s = 0; s < kSites; ++s) {
        EXPECT_EQ(failingSites[s]["resolveFailed"].asBool(), s == 2) << s;
        // Without an address there is nothing to request, so a failed resolve counts as a failed
        // access too.
        EXPECT_EQ(failingSites[s]["accessFailed"].asBool(), s == 2) << s;
    }
    std::vector<unsigned> ranking;
    for (const auto& i : doc["ranking"]) ranking.push_back(i.asUInt());
    // By access time the order is fast, current, slow. The server with a failed site comes after
    // them although its other sites are quick, and the unmeasured row comes last.
    EXPECT_EQ(ranking, (std::vector<unsigned>{2, 0, 3, 4, 1}));
    EXPECT_EQ(doc["decision"]["outcome"].asString(), "recommend");
    EXPECT_EQ(doc["decision"]["text"].asString(),
              "根据您的上网环境，帮您优选出了以下两个高质量的DNS服务器，建议立即启用！");
    EXPECT_EQ(doc["recommended"]["primary"]["address"].asString(), fast->Address());
    // The current server may itself be half of the recommended pair: it ranks second here and
    // becomes the alternate.
    EXPECT_EQ(doc["recommended"]["alternate"]["address"].asString(), current->Address());
    // Measuring changes nothing.
    EXPECT_EQ(vok_test::ReadWholeFile(ResolvConf()), originalResolvConf);
}

TEST_F(VokdnsoptTest, CsvParsesWithPythonsCsvModule) {
    // Only the first and third site are measured. The failing server's name error for s3 therefore
    // shows up as site 2, the position in this list and not the number in the name.
    const auto run = Run({"measure", "--csv", "--servers", Servers(), "--sites", "s1.lab.test,s3.lab.test"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_TRUE(vok_test::WriteWholeFile(root / "out.csv", run.output));
    const std::string python = lab::FindProgram("python3");
    ASSERT_FALSE(python.empty());
    // DictReader files surplus fields under the key None, so the first assertion catches a line
    // with too many fields, such as one with a badly quoted comma. Any failed assertion or
    // conversion makes Python exit with an error, which the exit code check below reports. Choices
    // are printed from the lines for all sites only, so a server is not listed once more for each
    // site.
    const char* script = R"(
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], encoding='utf-8', newline='')))
assert all(len(r) == 35 and None not in r for r in rows), rows
assert {r['protocol'] for r in rows} == {'udp'}, rows
print(len(rows), ' '.join(sorted({r['host'] for r in rows if r['host']})))
print(' '.join(r['row'] + ':' + r['choice'] for r in rows if r['choice'] and r['site'] == 'all'))
print(' '.join(r['row'] + '/' + r['site'] for r in rows if r['resolve_failures'] not in ('', '0')))
print(next(r['status'] for r in rows if r['row'] == '1'))
# every time column is a number where it is not empty
for r in rows:
    for k, v in r.items():
        if k.endswith('_ms') and v: float(v)
)";
    const auto parsed = lab::RunProgram({python, "-c", script, root / "out.csv"}, 30s);
    ASSERT_EQ(parsed.exitCode, 0) << parsed.errors;
    // Four measured rows of a line for all sites and two for each site, and the
    // unmeasured row's single line.
    EXPECT_EQ(parsed.output,
              "13 s1.lab.test s3.lab.test\n"
              "0:alternate 2:primary\n"
              "4/all 4/2\n"
              "no_server\n");
}

TEST_F(VokdnsoptTest, BadServerListIsAUsageErrorBeforeAnyTraffic) {
    // A good address followed by a malformed one, an empty list, and a good address followed by a
    // name. The good address in front shows that the whole list is checked before its first server
    // is asked.
    for (const std::string& list : {fast->Address() + ",1.2.3", std::string(""), fast->Address() + ",dns.test"}) {
        const auto run = Run({"measure", "--servers", list});
        EXPECT_EQ(run.exitCode, 2) << list;
        EXPECT_NE(run.errors.find("--servers"), std::string::npos) << run.errors;
        EXPECT_TRUE(run.output.empty());
    }
    // An option the program does not know ends with the same status as a bad value.
    const auto unknown = Run({"measure", "--quick"});
    EXPECT_EQ(unknown.exitCode, 2);
    // The lab servers are new for this test, so totals of zero cover all the runs above together.
    EXPECT_EQ(AllQueries(), 0);
    EXPECT_EQ(web.TotalRequests(), 0);
}

TEST_F(VokdnsoptTest, EverySiteTimedOutEndsWithOne) {
    auto dead = StartServer(current->Port());
    ASSERT_TRUE(dead);  // answers every name with a name error
    // Leaving the current servers out makes the dead server the only row, so no other row can
    // supply a recommendation.
    const auto run = Run({"measure", "--json", "--no-current", "--servers", dead->Address()});
    // The status tells a measurement without a usable server from a usage error, and the JSON
    // document is still written in full.
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    const Json::Value doc = ParseJson(run.output);
    EXPECT_EQ(doc["decision"]["outcome"].asString(), "all_sites_timed_out");
    EXPECT_TRUE(doc["recommended"].isNull());
    EXPECT_EQ(doc["rows"].size(), 1u);
}

// With no terminal to ask on and no --yes, the program has to refuse. Both the configuration and
// the history are checked, because a record made before the refusal would be a change too.
TEST_F(VokdnsoptTest, ApplyWithoutYesOnClosedInputWritesNothing) {
    const auto run = Run({"apply", "127.0.0.70", "127.0.0.71"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.errors.find("--yes"), std::string::npos) << run.errors;
    EXPECT_EQ(vok_test::ReadWholeFile(ResolvConf()), originalResolvConf);
    EXPECT_TRUE(vok_test::ReadWholeFile(HistoryFile()).empty());
    EXPECT_EQ(Run({"history"}).output, "No recorded settings.\n");
}

// Follows the history through two applies and two restores. Each apply records the setting it
// replaces, and each restore puts a record back and removes it. The test starts no server at the
// addresses it applies, so apply must not depend on an answer from them.
TEST_F(VokdnsoptTest, ApplyHistoryAndRestoreRoundTrip) {
    // From automatic servers: one automatic record.
    auto run = Run({"apply", "--yes", "127.0.0.70", "127.0.0.71"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string conf = vok_test::ReadWholeFile(ResolvConf());
    EXPECT_NE(conf.find("nameserver 127.0.0.70\nnameserver 127.0.0.71\n"), std::string::npos) << conf;
    // The replaced server must not linger in the file as a further fallback.
    EXPECT_EQ(conf.find(current->Address()), std::string::npos) << conf;
    EXPECT_GT(vok_test::ReadWholeFile(HistoryFile()).size(), 0u);
    Json::Value entries = ParseJson(Run({"history", "--json"}).output)["entries"];
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0]["automatic"].asBool());
    // The record of the automatic setting carries no time, unlike the static pair recorded below.
    EXPECT_TRUE(entries[0]["time"].isNull());

    // From static servers: the pair it replaced, with its time.
    ASSERT_EQ(Run({"apply", "-y", "127.0.0.72"}).exitCode, 0);
    entries = ParseJson(Run({"history", "--json"}).output)["entries"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]["primary"].asString(), "127.0.0.70");
    EXPECT_EQ(entries[1]["secondary"].asString(), "127.0.0.71");
    EXPECT_FALSE(entries[1]["time"].isNull());
    const std::string table = Run({"history"}).output;
    EXPECT_NE(table.find("自动获取"), std::string::npos) << table;
    EXPECT_NE(table.find("原始DNS"), std::string::npos) << table;

    run = Run({"restore", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    conf = vok_test::ReadWholeFile(ResolvConf());
    EXPECT_NE(conf.find("nameserver 127.0.0.70\nnameserver 127.0.0.71\n"), std::string::npos) << conf;
    entries = ParseJson(Run({"history", "--json"}).output)["entries"];
    ASSERT_EQ(entries.size(), 1u);  // restored, so removed

    // Going back to the automatic setting returns the first file byte for byte, its comment line
    // included, and not merely the same server.
    ASSERT_EQ(Run({"restore", "0"}).exitCode, 0);
    EXPECT_EQ(vok_test::ReadWholeFile(ResolvConf()), originalResolvConf);
    EXPECT_EQ(ParseJson(Run({"history", "--json"}).output)["entries"].size(), 0u);
    EXPECT_EQ(Run({"restore", "0"}).exitCode, 2);  // no such entry
}

TEST_F(VokdnsoptTest, HistoryMarksServersOnTheRiskList) {
    // 192.0.2.0/24 is on the shipped risk list. Only the sandbox's file is written.
    ASSERT_EQ(Run({"apply", "-y", "192.0.2.53", "127.0.0.70"}).exitCode, 0);
    // The history records what was replaced, so the listed address appears there only once a
    // second apply has taken its place. It becomes entry 1, behind the automatic record.
    ASSERT_EQ(Run({"apply", "-y", "127.0.0.71"}).exitCode, 0);
    const Json::Value entries = ParseJson(Run({"history", "--json"}).output)["entries"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[1]["primaryRisky"].asBool());
    EXPECT_FALSE(entries[1]["secondaryRisky"].asBool());
    const std::string table = Run({"history"}).output;
    EXPECT_NE(table.find("风险"), std::string::npos) << table;
    EXPECT_NE(table.find("yes"), std::string::npos) << table;
}

// Deadlines stretch for sanitizer builds (VOK_WAIT_SCALE), where a signal that a thread
// waits for with sigwait arrives up to a second late.
int WaitScale() {
    // Unset gives 1, and so does text that is not a number or is below 1, because atoi returns 0
    // for text without digits. A value of 3 triples the deadlines that use it.
    const char* scale = std::getenv("VOK_WAIT_SCALE");
    const int value = scale ? std::atoi(scale) : 1;
    return value > 0 ? value : 1;
}

// The program with standard error on a terminal (a pseudo-terminal read here) and an
// open, silent standard input, sent the signal once the terminal shows waitFor.
struct SignalledRun {
    int status = -1;       // the exit status; -1 when it did not exit by itself
    std::string terminal;  // what it drew on the terminal
    // Set just before the signal goes out, so false also means that no signal was sent and the
    // status says nothing about one.
    bool sawWaitFor = false;
};

// Forks the program onto the terminal, collects what it draws, signals it once when waitFor
// appears, and then keeps reading until it ends. Reading on after the signal is what lets callers
// check the last bytes drawn.
SignalledRun RunUntilShownThenSignal(const std::vector<std::string>& args, const std::string& waitFor,
                                     int signal) {
    SignalledRun result;
    int master = -1, slave = -1;
    int input[2];
    // The untouched result has sawWaitFor false, so the callers' first assertion stops the test.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(input) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
        // The program ends on the signal without joining its workers, by design; under
        // ThreadSanitizer that would be reported on the terminal read here.
        const char* tsan = std::getenv("TSAN_OPTIONS");
        setenv("TSAN_OPTIONS", (std::string(tsan ? tsan : "") + ":report_thread_leaks=0").c_str(), 1);
        // Standard input is a pipe that gets no data. The parent keeps the write end open until
        // the program has ended, so a question waits there instead of meeting the end of the
        // input.
        dup2(input[0], 0);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        // Only standard error is the terminal; standard output is discarded, so the text collected
        // is just the progress line, questions and messages.
        dup2(slave, 2);
        std::vector<char*> argv;
        std::string program = VOKDNSOPT;
        argv.push_back(program.data());
        // execv takes pointers to writable text, so the arguments are copied. The copies and the
        // program path must stay alive until the call, because argv only points into them.
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when the program could not be started. Leaving through _exit keeps the
        // child from running the test process's exit handlers.
        _exit(127);
    }
    // With the parent's copy closed, the child holds the last open end of the terminal. Reading
    // then fails as soon as the child has ended; otherwise the loop would run on to its deadline.
    close(slave);
    close(input[0]);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fds{master, POLLIN, 0};
        // The short timeout brings the loop back to its deadline check even when the program draws
        // nothing.
        if (poll(&fds, 1, 50) > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;  // the program has ended
            result.terminal.append(buffer, static_cast<size_t>(n));
        }
        // The whole text so far is searched because the phrase may arrive split over two reads.
        // The flag makes sure the signal is sent only once.
        if (!result.sawWaitFor && result.terminal.find(waitFor) != std::string::npos) {
            result.sawWaitFor = true;
            kill(child, signal);
        }
    }
    // A program that does not end on the signal is ended here, and fails the test.
    int status = 0;
    pid_t ended = 0;
    // Polls for up to 100 times 50 ms, which is 5 seconds, so a program that ignores the signal
    // cannot hang the test.
    for (int i = 0; i < 100 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    // A program killed here did not exit by itself, so its status stays at -1 and matches none of
    // the expected values.
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(master);
    close(input[1]);
    // A program that the signal itself kills leaves -1 as well. A status such as 143 therefore
    // shows that it handled the signal and chose to exit.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

// A signal while measuring or at the question: the live line goes, nothing is written,
// and the status says which signal it was.
TEST_F(VokdnsoptTest, ASignalWhileMeasuringOrAskingWritesNothing) {
    // The slow server keeps the measurement running for a while. The rounds grow with the wait
    // scale, so that a signal delivered late in a sanitizer build still arrives during the
    // measuring.
    const auto measuring = RunUntilShownThenSignal(
        {"measure", "--apply", "--rounds", std::to_string(WaitScale()), "--servers", slow->Address()},
        "Measuring:", SIGTERM);
    ASSERT_TRUE(measuring.sawWaitFor) << measuring.terminal;
    // By shell convention the status is 128 plus the signal number: 143 for SIGTERM (15), and 130
    // for SIGINT (2) below.
    EXPECT_EQ(measuring.status, 143) << measuring.terminal;
    // The last four bytes are the carriage return and the three bytes that erase the line. Taking
    // them off the end is in range because the text is known to hold at least the phrase waited
    // for.
    EXPECT_EQ(measuring.terminal.substr(measuring.terminal.size() - 4), "\r\x1b[K") << measuring.terminal;

    const auto asking = RunUntilShownThenSignal({"apply", "127.0.0.70"}, "[y/N] ", SIGINT);
    ASSERT_TRUE(asking.sawWaitFor) << asking.terminal;
    EXPECT_EQ(asking.status, 130) << asking.terminal;
    // The program leaves the question's line before it ends, so the shell prompt starts on a new
    // one. A terminal turns a newline into a carriage return and a newline.
    EXPECT_EQ(asking.terminal.substr(asking.terminal.size() - 2), "\r\n") << asking.terminal;

    EXPECT_EQ(vok_test::ReadWholeFile(ResolvConf()), originalResolvConf);
    EXPECT_EQ(vok_test::ReadWholeFile(HistoryFile()), "");
}

// A signal while the change waits for another process's lock ends the program there:
// nothing is written once the lock comes free.
TEST_F(VokdnsoptTest, ASignalWhileWaitingForTheLockWritesNothing) {
    // This apply creates the lock file that is opened below without O_CREAT, and the history entry
    // that restore 0 needs.
    ASSERT_EQ(Run({"apply", "-y", "127.0.0.70"}).exitCode, 0);
    const std::string lockPath = HistoryFile() + ".lock";
    for (const std::vector<std::string>& change :
         {std::vector<std::string>{"apply", "-y", "127.0.0.71"}, std::vector<std::string>{"restore", "0"}}) {
        const std::string name = change[0];
        const std::string resolvBefore = vok_test::ReadWholeFile(ResolvConf());
        const std::string historyBefore = vok_test::ReadWholeFile(HistoryFile());
        // An flock lock belongs to the open file, which a forked child shares. Without O_CLOEXEC
        // the program would inherit it: the lock would outlast the close below, and the search for
        // the program's own descriptor would find this one instead.
        const int held = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        const pid_t child = fork();
        if (child == 0) {
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::vector<std::string> args = change;
            args.insert(args.begin(), VOKDNSOPT);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Waiting: the program runs and has the lock file open.
        const std::string proc = "/proc/" + std::to_string(child);
        // Looks through the descriptors of the child for the lock file. The calls take an error
        // code where the process may disappear in the middle of the search.
        const auto opened = [&] {
            std::error_code error;
            // Until it calls execv the child is still the test binary and holds a copy of the
            // locked descriptor, which would look like a match. Requiring the program's own
            // executable rules that out; the link holds a resolved path, hence canonical.
            if (std::filesystem::read_symlink(proc + "/exe", error) != std::filesystem::canonical(VOKDNSOPT))
                return false;
            for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error))
                if (std::filesystem::read_symlink(fd.path(), error) == lockPath) return true;
            return false;
        };
        // Waits up to 200 times 10 ms, which is 2 seconds, for the program to reach the lock file.
        // A signal sent earlier could end it before it gets there and prove nothing about the
        // waiting.
        for (int i = 0; i < 200 && !opened(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(opened()) << name;
        kill(child, SIGINT);
        int status = 0;
        pid_t ended = 0;
        // The lock is still held throughout this second (longer with the wait scale), so a program
        // that ends now must have been ended by the signal and not by getting the lock.
        for (int i = 0; i < 100 * WaitScale() && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        // Still waiting: the lock comes free, and the change must not follow the signal.
        close(held);
        // Only for a program that outlasted the wait. It has to be gone before the files are
        // compared, or it could still write after the check.
        if (ended == 0) waitpid(child, &status, 0);
        EXPECT_NE(ended, 0) << name << ": the signal waited for the lock";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << name << ": status " << status;
        // Compared with the contents from just before this change, because the first apply has
        // already altered both files.
        EXPECT_EQ(vok_test::ReadWholeFile(ResolvConf()), resolvBefore) << name;
        EXPECT_EQ(vok_test::ReadWholeFile(HistoryFile()), historyBefore) << name;
    }
}

// Without a resolv.conf at first the way back is to remove ours; a file over the size cap
// is refused with its cause named, and the record made ahead is taken back.
TEST_F(VokdnsoptTest, ResolvConfWithoutAFileOrOverItsCap) {
    // With no file at the start, the setting to go back to is the absence of one, so both ways of
    // restoring must delete what apply created.
    std::filesystem::remove(ResolvConf());
    ASSERT_EQ(Run({"apply", "-y", "127.0.0.70"}).exitCode, 0);
    ASSERT_TRUE(std::filesystem::exists(ResolvConf()));
    const auto restored = Run({"restore", "0"});
    EXPECT_EQ(restored.exitCode, 0) << restored.errors;
    EXPECT_FALSE(std::filesystem::exists(ResolvConf()));

    ASSERT_EQ(Run({"apply", "-y", "127.0.0.71"}).exitCode, 0);
    // Asks for the automatic setting directly instead of by entry. The record of the apply above
    // stays in the history, which the count at the end relies on.
    const auto automatic = Run({"restore", "--automatic"});
    EXPECT_EQ(automatic.exitCode, 0) << automatic.errors;
    EXPECT_FALSE(std::filesystem::exists(ResolvConf()));

    // One comment line of 2 MiB behind valid contents: the size alone, and not the syntax, is the
    // reason for refusing the file.
    const std::string huge = originalResolvConf + std::string(2 << 20, '#') + "\n";
    ASSERT_TRUE(vok_test::WriteWholeFile(ResolvConf(), huge));
    const auto refused = Run({"apply", "-y", "127.0.0.72"});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_NE(refused.errors.find("is larger than 1 MiB and is left as it is"), std::string::npos) << refused.errors;
    // Compared inside EXPECT_TRUE so that a failure does not print both texts of 2 MiB.
    EXPECT_TRUE(vok_test::ReadWholeFile(ResolvConf()) == huge);
    const Json::Value entries = ParseJson(Run({"history", "--json"}).output)["entries"];
    // The first record went with restore 0, the second apply added one that --automatic left in
    // place, and the refused apply must leave none behind. That makes one.
    EXPECT_EQ(entries.size(), 1u) << "only the record of the second apply's way back";
}

// Runs the measurement and the change in one command. The pair is the same as in the JSON test, so
// the current server moves from primary to alternate.
TEST_F(VokdnsoptTest, MeasureApplyWritesTheRecommendedPair) {
    const auto run = Run({"measure", "--json", "--apply", "--yes", "--servers", Servers()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const Json::Value doc = ParseJson(run.output);  // the document stays alone on out
    EXPECT_EQ(doc["decision"]["outcome"].asString(), "recommend");
    const std::string conf = vok_test::ReadWholeFile(ResolvConf());
    EXPECT_NE(conf.find("nameserver " + fast->Address() + "\nnameserver " + current->Address() + "\n"),
              std::string::npos)
        << conf;
    const Json::Value entries = ParseJson(Run({"history", "--json"}).output)["entries"];
    // Applying a recommendation records the replaced setting just as a plain apply does.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0]["automatic"].asBool());
}

// A server of its own: every site resolves (after a jittered DNS delay) to a web site of
// its own (answering after a jittered delay), so that every request in the web lab's
// log belongs to this server.
struct JitteredServer {
    // Null when no server could be started; sites is then empty too, so test this pointer before
    // using either. Otherwise sites[i] is the web address that Host(i) resolves to.
    std::unique_ptr<lab::DnsLabServer> dns;
    std::vector<uint32_t> sites;
};

// Adds servers with varying delays to the fixed lab of the base class, which is still set up in
// full. Tests pick the servers they need through --servers.
class VokdnsoptVerdictTest : public VokdnsoptTest {
  protected:
    // Starts a server on the shared port and gives it one new web site for each name. The same
    // sigma shapes the DNS and the web delays around their own base values.
    JitteredServer Jittered(int dnsMs, int webMs, double sigma, uint64_t seed) {
        JitteredServer server;
        server.dns = StartServer(current->Port());
        if (!server.dns) return server;
        server.dns->SetJitterSeed(seed);
        for (int i = 0; i < kSites; ++i) {
            lab::WebSite site{lab::WebBehaviour::Answer, webMs, 200, "", ""};
            site.jitterSigma = sigma;
            server.sites.push_back(web.AddSite(site));
            auto script = lab::DnsScript::A({Dotted(server.sites.back())});
            script.delay = std::chrono::milliseconds(dnsMs);
            script.jitterSigma = sigma;
            server.dns->Script(Host(i), script);
        }
        return server;
    }
    // The current server answers like this too.
    void CurrentLike(const JitteredServer& server) {
        // Points the names at the web sites the given server uses, in place of the 40 ms site from
        // SetUp. Only the addresses are taken over, not the DNS delay, so the two match in access
        // time. The given server must have started, as its list is indexed without a check.
        for (int i = 0; i < kSites; ++i) {
            auto script = lab::DnsScript::A({Dotted(server.sites[i])});
            current->Script(Host(i), script);
        }
    }
};

// Takes a copy because it sorts. An even count gives the mean of the middle two, so 1, 2, 4, 9
// gives 3. The list must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Divides by one less than the count, as for a sample, so at least two values are needed. For 1,
// 2, 3 the squares add up to 2, and the result is the root of 2 / 2, which is 1.
double SampleSd(const std::vector<double>& v) {
    double mean = 0, squares = 0;
    for (double x : v) mean += x / static_cast<double>(v.size());
    for (double x : v) squares += (x - mean) * (x - mean);
    return std::sqrt(squares / static_cast<double>(v.size() - 1));
}

// Checks the program's figures twice: loosely against the delays the lab logged, which shows that
// it measures the right thing, and closely against its own samples, which shows that it calculates
// correctly.
TEST_F(VokdnsoptVerdictTest, StatisticsFollowTheLabsOwnLog) {
    web.SetJitterSeed(7);
    const JitteredServer server = Jittered(15, 30, 0.3, 11);
    ASSERT_TRUE(server.dns);
    constexpr int kRounds = 4;
    // A single server without the current one, so row 0 is the jittered server and every site
    // request belongs to it.
    const auto run = Run({"measure", "--json", "--no-current", "--rounds", std::to_string(kRounds), "--servers",
                          server.dns->Address()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const Json::Value doc = ParseJson(run.output);
    const Json::Value& row = doc["rows"][0];
    ASSERT_EQ(row["sites"].size(), static_cast<unsigned>(kSites));

    std::vector<double> loggedResolve, loggedAccess, resolve, access;
    const auto log = server.dns->Log();
    for (int s = 0; s < kSites; ++s) {
        std::vector<double> dnsDelays;
        for (const auto& entry : log) {
            // The log also holds a query for a name that is not a site, so entries are picked by
            // name and not by position.
            if (entry.name == Host(s)) dnsDelays.push_back(entry.delayMs);
        }
        const auto requests = web.Requests(server.sites[s]);
        const Json::Value& samples = row["sites"][s]["samples"];
        // One query for each round shows that every round asks the server again instead of reusing
        // an earlier answer.
        ASSERT_EQ(dnsDelays.size(), static_cast<size_t>(kRounds)) << s;
        ASSERT_EQ(requests.size(), static_cast<size_t>(kRounds)) << s;
        ASSERT_EQ(samples.size(), static_cast<unsigned>(kRounds)) << s;
        std::vector<double> siteAccess;
        // Entry r of the log is compared with sample r, which holds only while the rounds of one
        // site follow each other in order.
        for (int r = 0; r < kRounds; ++r) {
            // Each sample is its own delay plus a little of the program's and the link's
            // (more when other tests load the machine).
            const double ms = samples[r]["resolveMs"].asDouble();
            EXPECT_GE(ms, dnsDelays[r] - 0.05) << s << "/" << r;
            EXPECT_LT(ms, dnsDelays[r] + 25) << s << "/" << r;
            // Inside this loop the name hides the fixture's web lab, so the requests are fetched
            // before it.
            const double web = samples[r]["accessMs"].asDouble();
            EXPECT_GE(web, requests[r].delayMs - 0.05) << s << "/" << r;
            EXPECT_LT(web, requests[r].delayMs + 25) << s << "/" << r;
            loggedResolve.push_back(dnsDelays[r]);
            loggedAccess.push_back(requests[r].delayMs);
            resolve.push_back(ms);
            access.push_back(web);
            siteAccess.push_back(web);
        }
        // Samples and median are each rounded to three decimals, off by at most 0.0005. Together
        // that is 0.001, just inside the tolerance.
        EXPECT_NEAR(row["sites"][s]["access"]["medianMs"].asDouble(), Median(siteAccess), 0.0015) << s;
    }
    // The server's figures against those of the lab's own log.
    const Json::Value& a = row["access"];
    EXPECT_EQ(a["samples"].asUInt(), static_cast<unsigned>(kRounds * kSites));
    EXPECT_EQ(a["failures"].asUInt(), 0u);
    // The program's overhead shifts the measured median upwards, so the lab's figure is met only
    // to within some milliseconds.
    EXPECT_NEAR(a["medianMs"].asDouble(), Median(loggedAccess), 8);
    EXPECT_NEAR(a["minMs"].asDouble(), *std::min_element(loggedAccess.begin(), loggedAccess.end()), 8);
    // Overhead that is the same for each sample moves the median but not the spread, so this
    // tolerance can be tighter.
    EXPECT_NEAR(a["stddevMs"].asDouble(), SampleSd(loggedAccess), 3);
    EXPECT_NEAR(row["resolve"]["medianMs"].asDouble(), Median(loggedResolve), 8);
    EXPECT_NEAR(row["resolve"]["stddevMs"].asDouble(), SampleSd(loggedResolve), 3);
    // And exactly those of its own samples, three decimals kept.
    EXPECT_NEAR(a["medianMs"].asDouble(), Median(access), 0.0015);
    EXPECT_NEAR(a["stddevMs"].asDouble(), SampleSd(access), 0.0015);
    // One sample with a fraction is enough to show that times are not cut to whole milliseconds.
    EXPECT_TRUE(std::any_of(access.begin(), access.end(), [](double ms) { return std::fmod(ms, 1.0) != 0; }));
}

// A switch needs both a statistically clear difference and a gain above the margin. The first run
// meets both conditions, and the second, with a server like the current one, must fail at least
// one.
TEST_F(VokdnsoptVerdictTest, GuardedVerdictSwitchesOnlyToAClearlyFasterServer) {
    const JitteredServer like = Jittered(2, 60, 0.08, 21);
    const JitteredServer equal = Jittered(2, 60, 0.08, 22);
    const JitteredServer faster = Jittered(2, 20, 0.08, 23);
    ASSERT_TRUE(like.dns && equal.dns && faster.dns);
    // From here on the current server leads to sites of about 60 ms, which is the baseline for
    // both runs.
    CurrentLike(like);

    auto run = Run({"measure", "--json", "--rounds", "3", "--jobs", "2", "--servers", faster.dns->Address()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    Json::Value doc = ParseJson(run.output);
    EXPECT_EQ(doc["method"]["rankedBy"].asString(), "paired_access_ms");
    // Row 2 is the server from the list, as rows 0 and 1 are the adapter's. The same numbers name
    // the candidate and its opponent in the test below.
    EXPECT_EQ(doc["rankingReference"].asUInt(), 2u);  // the lowest median
    EXPECT_EQ(doc["decision"]["outcome"].asString(), "recommend") << doc["decision"]["reason"];
    const Json::Value& test = doc["decision"]["test"];
    EXPECT_EQ(test["name"].asString(), "wilcoxon_signed_rank");
    EXPECT_EQ(test["candidate"].asUInt(), 2u);
    EXPECT_EQ(test["against"].asUInt(), 0u);
    // Each site in each round gives one pair, so 3 rounds of 6 sites make 18.
    EXPECT_EQ(test["pairs"].asUInt(), 18u);
    EXPECT_LT(test["pValue"].asDouble(), 0.05);
    EXPECT_DOUBLE_EQ(test["marginMs"].asDouble(), 5.0);
    // The base delays are 60 ms and 20 ms, so the gain should be near 40; the tolerance covers the
    // jitter.
    EXPECT_NEAR(test["gainMs"].asDouble(), 40, 10);
    EXPECT_EQ(doc["recommended"]["primary"]["address"].asString(), faster.dns->Address());

    // As fast, give or take the jitter: whichever ranks first, nothing is switched.
    run = Run({"measure", "--json", "--rounds", "3", "--min-gain", "6", "--servers", equal.dns->Address()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    doc = ParseJson(run.output);
    EXPECT_EQ(doc["decision"]["outcome"].asString(), "current_is_best") << doc["decision"]["reason"];
    // Jitter decides which of two equal servers comes first. If it is the current one there is
    // nothing to test and the document has no test, only a reason.
    if (doc["decision"]["test"].isNull()) {
        EXPECT_NE(doc["decision"]["reason"].asString().find("current primary has the lowest"), std::string::npos)
            << doc["decision"]["reason"];
    } else {
        const Json::Value& test = doc["decision"]["test"];
        EXPECT_DOUBLE_EQ(test["marginMs"].asDouble(), 6.0);
        // Not faster with confidence, or by less than the margin.
        if (test["pValue"].asDouble() < 0.05) {
            EXPECT_LT(test["gainMs"].asDouble(), 6.0);
            EXPECT_NE(doc["decision"]["reason"].asString().find("less than the margin"), std::string::npos)
                << doc["decision"]["reason"];
        } else {
            EXPECT_NE(doc["decision"]["reason"].asString().find("not faster"), std::string::npos)
                << doc["decision"]["reason"];
        }
    }
    EXPECT_EQ(vok_test::ReadWholeFile(ResolvConf()), originalResolvConf);
}

TEST_F(VokdnsoptVerdictTest, AServerThatAnswersUnknownNamesIsNeverRecommended) {
    // With 2 ms sites against 80 ms for slow, this server would win on speed alone, so only the
    // exclusion can keep it out of the recommendation.
    const JitteredServer redirecting = Jittered(0, 2, 0, 31);
    ASSERT_TRUE(redirecting.dns);
    // Names without a script now get an address instead of a name error, which is the behaviour
    // the program has to detect.
    redirecting.dns->SetDefaultScript(lab::DnsScript::A({"192.0.2.80"}));
    // The exclusion has to hold for a single round as well as for several.
    for (const char* rounds : {"1", "3"}) {
        const auto run = Run({"measure", "--json", "--no-current", "--rounds", rounds, "--servers",
                              redirecting.dns->Address() + "," + slow->Address()});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const Json::Value doc = ParseJson(run.output);
        EXPECT_TRUE(doc["rows"][0]["redirects"].asBool()) << rounds;
        EXPECT_EQ(doc["rows"][0]["unknownNames"].asString(), "redirected");
        EXPECT_EQ(doc["rows"][0]["standing"].asString(), "redirects");
        EXPECT_FALSE(doc["rows"][1]["redirects"].asBool());
        EXPECT_EQ(doc["recommended"]["primary"]["address"].asString(), slow->Address()) << rounds;
        // The only other server is excluded and not merely moved down, so the alternate stays
        // empty.
        EXPECT_TRUE(doc["recommended"]["alternate"].isNull()) << rounds;
    }
    const auto table = Run({"measure", "--no-current", "--servers", redirecting.dns->Address()});
    EXPECT_NE(table.output.find("redirects unknown names"), std::string::npos) << table.output;
    // When the redirecting server is the only one, the table recommends nothing at all instead of
    // falling back to it.
    EXPECT_EQ(table.output.find("Primary:"), std::string::npos) << table.output;
}

// Runs the program with standard input and error on a terminal (a pty), TERM as given;
// the bytes the terminal received.
std::string OnATerminal(const std::vector<std::string>& args, const std::string& term) {
    const std::string python = lab::FindProgram("python3");
    if (python.empty()) return "(no python3)";
    // The first argument is the TERM value and the rest is the command to run. The script closes
    // its copy of the terminal end so that reading fails once the program has ended, and it reads
    // everything before waiting, so the program cannot block on a full terminal buffer.
    std::vector<std::string> argv = {python, "-c", R"(
import os, pty, subprocess, sys
master, slave = pty.openpty()
env = dict(os.environ, TERM=sys.argv[1])
p = subprocess.Popen(sys.argv[2:], stdin=slave, stderr=slave, stdout=subprocess.DEVNULL, env=env)
os.close(slave)
seen = b''
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
p.wait()
sys.stdout.write(seen.decode('utf-8', 'replace'))
)", term, VOKDNSOPT};
    argv.insert(argv.end(), args.begin(), args.end());
    return lab::RunProgram(argv, 60s).output;
}

// Runs a table of command lines against their exit status, the text of both streams and whether
// any traffic was sent, then checks some conventions that need more than one run.
TEST_F(VokdnsoptVerdictTest, Conventions) {
    const std::string f = fast->Address();
    struct Row {
        const char* why;
        std::vector<std::string> args;
        int exitCode;
        // An empty text is found in any string, so leaving this or the next field empty switches
        // its check off.
        std::string out;      // part of standard output ("" : anything)
        std::string err;      // part of standard error ("" : anything)
        bool sendsNothing;    // no query and no request at all
    } rows[] = {
        {"version", {"--version"}, 0, "vokdnsopt (VokDnsOpt) 1.", "", true},
        {"help of the program", {"help"}, 0, "history", "", true},
        {"help of a command", {"help", "restore"}, 0, "ENTRY", "", true},
        {"unknown option", {"measure", "--bogus"}, 2, "", "vokdnsopt: measure: ", true},
        {"leading zeros", {"measure", "--servers", "0177.0.0.1"}, 2, "", "'0177.0.0.1'", true},
        {"leading zeros in apply", {"apply", "-y", "127.0.0.070"}, 2, "", "no leading zeros", true},
        {"the same server twice", {"apply", "-y", "127.0.0.70", "127.0.0.70"}, 2, "", "alternate", true},
        {"no terminal, no --yes: apply", {"apply", "127.0.0.70"}, 3, "", "--yes", true},
        {"no terminal, no --yes: measure --apply", {"measure", "--apply", "--servers", f}, 3, "", "--yes", true},
        {"a number with a leading zero", {"measure", "--rounds", "05"}, 2, "", "'05'", true},
        {"no such entry id", {"restore", "0badf00d"}, 2, "", "no entry 0badf00d", true},
        {"quiet: nothing on standard error", {"measure", "--quiet", "--no-current", "--servers", f}, 0,
         "Primary:", "", false},
        {"a picture that cannot be written", {"measure", "--no-current", "--servers", f, "--plot", "/nonexistent/x.png"},
         3, "Primary:", "could not be written", false},
        {"a picture", {"measure", "--no-current", "--servers", f, "--plot", root / "run.svg"}, 0, "Primary:", "", false},
    };
    for (const Row& row : rows) {
        // Earlier rows may have measured, so traffic is compared with the count before this run
        // instead of with zero.
        const int before = AllQueries() + web.TotalRequests();
        const auto run = Run(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.why << ": " << run.errors;
        EXPECT_NE(run.output.find(row.out), std::string::npos) << row.why << ": " << run.output;
        EXPECT_NE(run.errors.find(row.err), std::string::npos) << row.why << ": " << run.errors;
        std::istringstream lines(run.errors);
        // Each line on standard error must carry the program's name, including those of a message
        // that spans several lines. No output at all passes too.
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind("vokdnsopt: ", 0), 0u) << row.why << ": " << line;
        }
        if (row.sendsNothing) {
            EXPECT_EQ(AllQueries() + web.TotalRequests(), before) << row.why;
        }
    }
    // The table's empty text accepts anything, so silence under --quiet needs this check of its
    // own.
    EXPECT_TRUE(Run({"measure", "--quiet", "--no-current", "--servers", f}).errors.empty());
    // A lab file the program cannot take says so in the program's own words.
    ASSERT_TRUE(vok_test::WriteWholeFile(root / "bad.conf", "dns_port = many\n"));
    setenv("VOKDNSOPT_LAB", (root / "bad.conf").c_str(), 1);
    // The lab file is read even for a command that measures nothing, so the bad value is reported
    // here as well.
    const auto badLab = Run({"history"});
    EXPECT_EQ(badLab.exitCode, 2);
    EXPECT_EQ(badLab.errors.rfind("vokdnsopt: VOKDNSOPT_LAB: ", 0), 0u) << badLab.errors;
    // Puts the good lab file back, as the measurements below need it.
    setenv("VOKDNSOPT_LAB", (root / "lab.conf").c_str(), 1);
    // Written by the last row of the table; the ending .svg selected the format.
    EXPECT_NE(vok_test::ReadWholeFile(root / "run.svg").find("<svg"), std::string::npos);

    // A server given twice is measured once; one measured server has no alternate.
    const int before = fast->TotalQueries();
    // The address comes twice in one list and once more in a repeated option, so duplicates have
    // to be removed across both.
    Json::Value doc = ParseJson(Run({"measure", "--json", "--no-current", "--servers", f + "," + f, "--servers", f}).output);
    EXPECT_EQ(doc["schemaVersion"].asInt(), 1);
    EXPECT_EQ(doc["rows"].size(), 1u);
    // Six site names and one more, the unknown name that shows whether a server redirects. A
    // server measured twice would have seen more.
    EXPECT_EQ(fast->TotalQueries() - before, kSites + 1);
    EXPECT_TRUE(doc["recommended"]["alternate"].isNull());
    const std::string started = doc["startedAt"].asString();
    // The date takes 10 characters, the T one, the time 8 and the offset 6, which makes 25 and
    // puts the sign of the offset at index 19. A time ending in Z would not pass.
    EXPECT_EQ(started.size(), 25u) << started;  // 2026-12-18T10:00:00+01:00
    EXPECT_EQ(started[10], 'T');
    EXPECT_TRUE(started[19] == '+' || started[19] == '-') << started;

    // The progress line only on a terminal that can redraw it, and not when asked not to.
    const std::vector<std::string> measure = {"measure", "--no-current", "--servers", slow->Address()};
    EXPECT_NE(OnATerminal(measure, "xterm").find("\r\x1b[K"), std::string::npos);
    // The terminal puts a carriage return before each newline, so this passes only if no complete
    // line at all is written to standard error.
    EXPECT_EQ(OnATerminal(measure, "dumb").find('\r'), std::string::npos);
    std::vector<std::string> quiet = measure;
    quiet.push_back("--no-progress");
    EXPECT_EQ(OnATerminal(quiet, "xterm").find('\r'), std::string::npos);
}

// An entry can be named by its number, which shifts when an earlier one goes, or by its id, which
// must not. The test also checks where the history lands when the state home is an absolute path
// outside the root.
TEST_F(VokdnsoptVerdictTest, EntryIdsStayWithTheirEntryAndTheSandboxHoldsTheHistory) {
    // A state home outside the sandbox moves into it.
    setenv("XDG_STATE_HOME", "/var/tmp/vokdnsopt-real-state-home-never-written", 1);
    ASSERT_EQ(Run({"apply", "-y", "127.0.0.70", "127.0.0.71"}).exitCode, 0);
    ASSERT_EQ(Run({"apply", "-y", "127.0.0.72"}).exitCode, 0);
    ASSERT_EQ(Run({"apply", "-y", "127.0.0.73"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists("/var/tmp/vokdnsopt-real-state-home-never-written"));
    // The whole absolute path is appended to the root. HistoryFile does not apply here, because
    // the state home was changed above.
    EXPECT_TRUE(std::filesystem::exists(root / "var/tmp/vokdnsopt-real-state-home-never-written/VokDnsOpt/OptimizeRecord.dat"));

    Json::Value entries = ParseJson(Run({"history", "--json"}).output)["entries"];
    ASSERT_EQ(entries.size(), 3u);
    const std::string second = entries[2]["id"].asString();  // 127.0.0.72
    EXPECT_EQ(entries[2]["primary"].asString(), "127.0.0.72");
    EXPECT_NE(Run({"history"}).output.find(second), std::string::npos);
    // Entry 1 goes; the numbers move, the id does not.
    ASSERT_EQ(Run({"restore", "1"}).exitCode, 0);
    entries = ParseJson(Run({"history", "--json"}).output)["entries"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]["id"].asString(), second);
    // The number drops from 2 to 1 while the id stays the same, so a script that keeps numbers
    // between commands would hit the wrong entry.
    EXPECT_EQ(entries[1]["number"].asUInt(), 1u);
    const auto restored = Run({"restore", second});
    ASSERT_EQ(restored.exitCode, 0) << restored.errors;
    EXPECT_NE(vok_test::ReadWholeFile(ResolvConf()).find("nameserver 127.0.0.72\n"), std::string::npos);
    // The entry was removed when it was restored, and its id must not lead to another one.
    EXPECT_EQ(Run({"restore", second}).exitCode, 2);
}

}  // namespace
