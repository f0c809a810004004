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

#include <chrono>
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

constexpr int kSites = 6;

std::string Host(int i) { return "s" + std::to_string(i + 1) + ".lab.test"; }

// The program measures from the adapter of the default route.
bool HasDefaultRoute() {
    std::ifstream routes("/proc/net/route");
    std::string line;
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
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, nullptr)) << text;
    return doc;
}

class VokdnsoptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HasDefaultRoute()) GTEST_SKIP() << "no default route, so no active adapter";
        quick = web.AddSite({});
        slowSite = web.AddSite({lab::WebBehaviour::Answer, 80, 200, "", ""});
        mediumSite = web.AddSite({lab::WebBehaviour::Answer, 40, 200, "", ""});
        ASSERT_NE(quick, 0u);
        current = StartServer(0);
        ASSERT_TRUE(current);
        fast = StartServer(current->Port());
        slow = StartServer(current->Port());
        failing = StartServer(current->Port());
        ASSERT_TRUE(fast && slow && failing);
        for (int i = 0; i < kSites; ++i) {
            Resolve(*current, i, mediumSite, 0);
            Resolve(*fast, i, quick, 10);
            Resolve(*slow, i, slowSite, 0);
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
        originalResolvConf = "# the machine's file\nnameserver " + current->Address() + "\n";
        ASSERT_TRUE(vok_test::WriteWholeFile(ResolvConf(), originalResolvConf));
        setenv("VOKDNSOPT_LAB", (root / "lab.conf").c_str(), 1);
        setenv("VOKDNSOPT_ROOT", root.path().c_str(), 1);
        setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
    }

    static std::unique_ptr<lab::DnsLabServer> StartServer(uint16_t port) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (auto server = lab::DnsLabServer::Start(lab::RandomLoopbackAddress(), port)) return server;
        }
        return nullptr;
    }
    static void Resolve(lab::DnsLabServer& server, int site, uint32_t address, int delayMs) {
        auto script = lab::DnsScript::A({Dotted(address)});
        script.delay = std::chrono::milliseconds(delayMs);
        server.Script(Host(site), script);
    }

    std::string ResolvConf() const { return root / "etc/resolv.conf"; }
    std::string HistoryFile() const { return root / "state/VokDnsOpt/OptimizeRecord.dat"; }
    int AllQueries() const {
        return current->TotalQueries() + fast->TotalQueries() + slow->TotalQueries() +
               failing->TotalQueries();
    }
    std::string Servers() const {
        return fast->Address() + "," + slow->Address() + "," + failing->Address();
    }

    static lab::RunResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), VOKDNSOPT);
        return lab::RunProgram(args, 120s);
    }

    vok_test::TempFolder root;
    lab::HttpLabServer web;
    uint32_t quick = 0, slowSite = 0, mediumSite = 0;
    std::unique_ptr<lab::DnsLabServer> current, fast, slow, failing;
    std::string originalResolvConf;
};

TEST_F(VokdnsoptTest, MeasureJsonRanksTheServersByTheirInjectedDelays) {
    const auto run = Run({"measure", "--json", "--servers", Servers()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Not a terminal: no progress line.
    EXPECT_EQ(run.errors.find('\r'), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Measuring"), std::string::npos);
    const Json::Value doc = ParseJson(run.output);
    EXPECT_EQ(doc["current"]["primary"].asString(), current->Address());
    EXPECT_TRUE(doc["current"]["automatic"].asBool());
    ASSERT_EQ(doc["rows"].size(), 5u);
    // Row 1: the adapter has no secondary server; noted and not measured.
    EXPECT_EQ(doc["rows"][1]["note"].asString(), "--");
    EXPECT_FALSE(doc["rows"][1]["measured"].asBool());
    EXPECT_EQ(doc["rows"][1]["provider"].asString(), "本地DNS");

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
        EXPECT_EQ(failingSites[s]["accessFailed"].asBool(), s == 2) << s;
    }
    std::vector<unsigned> ranking;
    for (const auto& i : doc["ranking"]) ranking.push_back(i.asUInt());
    EXPECT_EQ(ranking, (std::vector<unsigned>{2, 0, 3, 4, 1}));
    EXPECT_EQ(doc["decision"]["outcome"].asString(), "recommend");
    EXPECT_EQ(doc["decision"]["text"].asString(),
              "根据您的上网环境，帮您优选出了以下两个高质量的DNS服务器，建议立即启用！");
    EXPECT_EQ(doc["recommended"]["primary"]["address"].asString(), fast->Address());
    EXPECT_EQ(doc["recommended"]["alternate"]["address"].asString(), current->Address());
    // Measuring changes nothing.
    EXPECT_EQ(vok_test::ReadWholeFile(ResolvConf()), originalResolvConf);
}

TEST_F(VokdnsoptTest, CsvParsesWithPythonsCsvModule) {
    const auto run = Run({"measure", "--csv", "--servers", Servers(), "--sites", "s1.lab.test,s3.lab.test"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_TRUE(vok_test::WriteWholeFile(root / "out.csv", run.output));
    const std::string python = lab::FindProgram("python3");
    ASSERT_FALSE(python.empty());
    const char* script = R"(
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], encoding='utf-8', newline='')))
assert all(len(r) == 14 and None not in r for r in rows), rows
print(len(rows), ' '.join(sorted({r['host'] for r in rows if r['host']})))
print(' '.join(r['row'] + ':' + r['choice'] for r in rows if r['choice']))
print(' '.join(r['row'] + '/' + r['site'] for r in rows if r['resolve_failed'] == '1'))
print(next(r['note'] for r in rows if r['row'] == '1'))
)";
    const auto parsed = lab::RunProgram({python, "-c", script, root / "out.csv"}, 30s);
    ASSERT_EQ(parsed.exitCode, 0) << parsed.errors;
    // Four measured rows of two sites and the unmeasured row's single line.
    EXPECT_EQ(parsed.output,
              "9 s1.lab.test s3.lab.test\n"
              "0:alternate 0:alternate 2:primary 2:primary\n"
              "4/2\n"
              "--\n");
}

TEST_F(VokdnsoptTest, BadServerListIsAUsageErrorBeforeAnyTraffic) {
    for (const std::string& list : {fast->Address() + ",1.2.3", std::string(""), fast->Address() + ",dns.test"}) {
        const auto run = Run({"measure", "--servers", list});
        EXPECT_EQ(run.exitCode, 2) << list;
        EXPECT_NE(run.errors.find("--servers"), std::string::npos) << run.errors;
        EXPECT_TRUE(run.output.empty());
    }
    const auto unknown = Run({"measure", "--quick"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(AllQueries(), 0);
    EXPECT_EQ(web.TotalRequests(), 0);
}

TEST_F(VokdnsoptTest, EverySiteTimedOutEndsWithOne) {
    auto dead = StartServer(current->Port());
    ASSERT_TRUE(dead);  // answers every name with a name error
    const auto run = Run({"measure", "--json", "--no-current", "--servers", dead->Address()});
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    const Json::Value doc = ParseJson(run.output);
    EXPECT_EQ(doc["decision"]["outcome"].asString(), "all_sites_timed_out");
    EXPECT_TRUE(doc["recommended"].isNull());
    EXPECT_EQ(doc["rows"].size(), 1u);
}

TEST_F(VokdnsoptTest, ApplyWithoutYesOnClosedInputWritesNothing) {
    const auto run = Run({"apply", "127.0.0.70", "127.0.0.71"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.errors.find("Not applied"), std::string::npos) << run.errors;
    EXPECT_EQ(vok_test::ReadWholeFile(ResolvConf()), originalResolvConf);
    EXPECT_TRUE(vok_test::ReadWholeFile(HistoryFile()).empty());
    EXPECT_EQ(Run({"history"}).output, "No recorded settings.\n");
}

TEST_F(VokdnsoptTest, ApplyHistoryAndRestoreRoundTrip) {
    // From automatic servers: one automatic record.
    auto run = Run({"apply", "--yes", "127.0.0.70", "127.0.0.71"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string conf = vok_test::ReadWholeFile(ResolvConf());
    EXPECT_NE(conf.find("nameserver 127.0.0.70\nnameserver 127.0.0.71\n"), std::string::npos) << conf;
    EXPECT_EQ(conf.find(current->Address()), std::string::npos) << conf;
    EXPECT_GT(vok_test::ReadWholeFile(HistoryFile()).size(), 0u);
    Json::Value entries = ParseJson(Run({"history", "--json"}).output);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0]["automatic"].asBool());
    EXPECT_TRUE(entries[0]["time"].isNull());

    // From static servers: the pair it replaced, with its time.
    ASSERT_EQ(Run({"apply", "-y", "127.0.0.72"}).exitCode, 0);
    entries = ParseJson(Run({"history", "--json"}).output);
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
    entries = ParseJson(Run({"history", "--json"}).output);
    ASSERT_EQ(entries.size(), 1u);  // restored, so removed

    ASSERT_EQ(Run({"restore", "0"}).exitCode, 0);
    EXPECT_EQ(vok_test::ReadWholeFile(ResolvConf()), originalResolvConf);
    EXPECT_EQ(ParseJson(Run({"history", "--json"}).output).size(), 0u);
    EXPECT_EQ(Run({"restore", "0"}).exitCode, 2);  // no such entry
}

TEST_F(VokdnsoptTest, HistoryMarksServersOnTheRiskList) {
    // 192.0.2.0/24 is on the shipped risk list. Only the sandbox's file is written.
    ASSERT_EQ(Run({"apply", "-y", "192.0.2.53", "127.0.0.70"}).exitCode, 0);
    ASSERT_EQ(Run({"apply", "-y", "127.0.0.71"}).exitCode, 0);
    const Json::Value entries = ParseJson(Run({"history", "--json"}).output);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[1]["primaryRisky"].asBool());
    EXPECT_FALSE(entries[1]["secondaryRisky"].asBool());
    const std::string table = Run({"history"}).output;
    EXPECT_NE(table.find("风险"), std::string::npos) << table;
    EXPECT_NE(table.find("yes"), std::string::npos) << table;
}

// The program with standard error on a terminal (a pseudo-terminal read here) and an
// open, silent standard input, sent the signal once the terminal shows waitFor.
struct SignalledRun {
    int status = -1;       // the exit status; -1 when it did not exit by itself
    std::string terminal;  // what it drew on the terminal
    bool sawWaitFor = false;
};

SignalledRun RunUntilShownThenSignal(const std::vector<std::string>& args, const std::string& waitFor,
                                     int signal) {
    SignalledRun result;
    int master = -1, slave = -1;
    int input[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(input) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], 0);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(slave, 2);
        std::vector<char*> argv;
        std::string program = VOKDNSOPT;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
    close(input[0]);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fds{master, POLLIN, 0};
        if (poll(&fds, 1, 50) > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;  // the program has ended
            result.terminal.append(buffer, static_cast<size_t>(n));
        }
        if (!result.sawWaitFor && result.terminal.find(waitFor) != std::string::npos) {
            result.sawWaitFor = true;
            kill(child, signal);
        }
    }
    // A program that does not end on the signal is ended here, and fails the test.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 100 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(master);
    close(input[1]);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

// A signal while measuring or at the question: the live line goes, nothing is written,
// and the status says which signal it was.
TEST_F(VokdnsoptTest, ASignalWhileMeasuringOrAskingWritesNothing) {
    const auto measuring = RunUntilShownThenSignal({"measure", "--apply", "--servers", slow->Address()}, "Measuring:", SIGTERM);
    ASSERT_TRUE(measuring.sawWaitFor) << measuring.terminal;
    EXPECT_EQ(measuring.status, 143) << measuring.terminal;
    EXPECT_EQ(measuring.terminal.substr(measuring.terminal.size() - 4), "\r\x1b[K") << measuring.terminal;

    const auto asking = RunUntilShownThenSignal({"apply", "127.0.0.70"}, "[y/N] ", SIGINT);
    ASSERT_TRUE(asking.sawWaitFor) << asking.terminal;
    EXPECT_EQ(asking.status, 130) << asking.terminal;
    EXPECT_EQ(asking.terminal.substr(asking.terminal.size() - 2), "\r\n") << asking.terminal;

    EXPECT_EQ(vok_test::ReadWholeFile(ResolvConf()), originalResolvConf);
    EXPECT_EQ(vok_test::ReadWholeFile(HistoryFile()), "");
}

// A signal while the change waits for another process's lock ends the program there:
// nothing is written once the lock comes free.
TEST_F(VokdnsoptTest, ASignalWhileWaitingForTheLockWritesNothing) {
    ASSERT_EQ(Run({"apply", "-y", "127.0.0.70"}).exitCode, 0);
    const std::string lockPath = HistoryFile() + ".lock";
    for (const std::vector<std::string>& change :
         {std::vector<std::string>{"apply", "-y", "127.0.0.71"}, std::vector<std::string>{"restore", "0"}}) {
        const std::string name = change[0];
        const std::string resolvBefore = vok_test::ReadWholeFile(ResolvConf());
        const std::string historyBefore = vok_test::ReadWholeFile(HistoryFile());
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
        const auto opened = [&] {
            std::error_code error;
            if (std::filesystem::read_symlink(proc + "/exe", error) != std::filesystem::canonical(VOKDNSOPT))
                return false;
            for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error))
                if (std::filesystem::read_symlink(fd.path(), error) == lockPath) return true;
            return false;
        };
        for (int i = 0; i < 200 && !opened(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(opened()) << name;
        kill(child, SIGINT);
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 100 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        // Still waiting: the lock comes free, and the change must not follow the signal.
        close(held);
        if (ended == 0) waitpid(child, &status, 0);
        EXPECT_NE(ended, 0) << name << ": the signal waited for the lock";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << name << ": status " << status;
        EXPECT_EQ(vok_test::ReadWholeFile(ResolvConf()), resolvBefore) << name;
        EXPECT_EQ(vok_test::ReadWholeFile(HistoryFile()), historyBefore) << name;
    }
}

// Without a resolv.conf at first the way back is to remove ours; a file over the size cap
// is refused with its cause named, and the record made ahead is taken back.
TEST_F(VokdnsoptTest, ResolvConfWithoutAFileOrOverItsCap) {
    std::filesystem::remove(ResolvConf());
    ASSERT_EQ(Run({"apply", "-y", "127.0.0.70"}).exitCode, 0);
    ASSERT_TRUE(std::filesystem::exists(ResolvConf()));
    const auto restored = Run({"restore", "0"});
    EXPECT_EQ(restored.exitCode, 0) << restored.errors;
    EXPECT_FALSE(std::filesystem::exists(ResolvConf()));

    ASSERT_EQ(Run({"apply", "-y", "127.0.0.71"}).exitCode, 0);
    const auto automatic = Run({"restore", "--automatic"});
    EXPECT_EQ(automatic.exitCode, 0) << automatic.errors;
    EXPECT_FALSE(std::filesystem::exists(ResolvConf()));

    const std::string huge = originalResolvConf + std::string(2 << 20, '#') + "\n";
    ASSERT_TRUE(vok_test::WriteWholeFile(ResolvConf(), huge));
    const auto refused = Run({"apply", "-y", "127.0.0.72"});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_NE(refused.errors.find("is larger than 1 MiB and is left as it is"), std::string::npos) << refused.errors;
    EXPECT_TRUE(vok_test::ReadWholeFile(ResolvConf()) == huge);
    const Json::Value entries = ParseJson(Run({"history", "--json"}).output);
    EXPECT_EQ(entries.size(), 1u) << "only the record of the second apply's way back";
}

TEST_F(VokdnsoptTest, MeasureApplyWritesTheRecommendedPair) {
    const auto run = Run({"measure", "--json", "--apply", "--yes", "--servers", Servers()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const Json::Value doc = ParseJson(run.output);  // the document stays alone on out
    EXPECT_EQ(doc["decision"]["outcome"].asString(), "recommend");
    const std::string conf = vok_test::ReadWholeFile(ResolvConf());
    EXPECT_NE(conf.find("nameserver " + fast->Address() + "\nnameserver " + current->Address() + "\n"),
              std::string::npos)
        << conf;
    const Json::Value entries = ParseJson(Run({"history", "--json"}).output);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0]["automatic"].asBool());
}

}  // namespace
