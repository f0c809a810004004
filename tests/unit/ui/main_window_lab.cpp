/*
 * Runs the real main dialog inside one process against a made-up machine: DNS and web servers on a
 * private loopback, a file-backed registry, a fake adapter and a fake shell. The constructor sets
 * the environment, starts the servers, writes their ports into a settings file, installs the
 * platform fakes and only then creates the dialog. Tests click controls, pump the message loop
 * until a condition holds, and read back what the servers and the registry received. The
 * destructor goes the other way and waits for the worker before the servers stop.
 */
#include "tests/unit/ui/main_window_lab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/settings.h"
#include "platform/text/text_helpers.h"
#include "history/history_file.h"
#include "netconfig/adapter_discovery.h"
#include "netconfig/dns_settings.h"
#include "online/http_request.h"
#include "online/risk_list.h"
#include "online/usage_report.h"
#include "platform/net/dns_config.h"
#include "platform/net/fake_ip_helper.h"
#include "platform/process/fake_shell.h"
#include "platform/registry/file_registry.h"
#include "platform/gui/headless.h"
#include "platform/gui/window.h"
#include "platform/process/paths.h"
#include "resources/dialog_templates.h"
#include "resources/pictures/pictures.h"
#include "ui/skin_engine.h"

namespace ui_test {
namespace {

namespace gui = platform::gui;
namespace fs = std::filesystem;

// A DNS server's speed is acted out by the web: its answers lead to a site with this delay, so a
// slow server is one whose answers point to a slow site.
constexpr int SiteDelayMs[] = {0, 25, 70};  // Fast, Medium, Slow
constexpr uint32_t AdapterIndex = 7;
constexpr int NoNetworkPauseMs = 150;
// Ample for one row's measurement against the lab, the longest step a worker can be in.
constexpr int WorkerEndMs = 60000;

// Takes a zero-based index, so Host(0) is s1.lab.test. The DNS scripts and the settings file both
// use it, and the two must agree or the measured names would not resolve.
std::string Host(int i) { return "s" + std::to_string(i + 1) + ".lab.test"; }

// Makes a single write and counts a short one as failure, because the kernel accepts a user
// namespace's id map only in one piece. The file must already exist.
bool WriteText(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// The system asks the user before it changes the adapter's servers: the answer takes
// its time, and may be no. Everything else reaches the sandbox's store at once.
class AuthorisingRegistry : public platform::Registry {
public:
    AuthorisingRegistry(std::shared_ptr<platform::Registry> inner, bool refuse, int delayMs)
        : inner_(std::move(inner)), refuse_(refuse), delayMs_(delayMs) {}
    std::unique_ptr<platform::RegistryKey> OpenKey(platform::Hive hive, const std::wstring& path) override {
        return inner_->OpenKey(hive, path);
    }
    bool GetValue(platform::Hive hive, const std::wstring& path, const std::wstring& name, size_t capacity,
                  platform::RegistryValue* value) override {
        return inner_->GetValue(hive, path, name, capacity, value);
    }
    bool SetValue(platform::Hive hive, const std::wstring& path, const std::wstring& name,
                  const platform::RegistryValue& value) override {
        // Only setting or deleting the name server value waits for the answer. A refusal returns
        // false before the inner store is touched, so the old servers stay in place.
        if (name == netconfig::NameServerValue && !Authorised()) return false;
        return inner_->SetValue(hive, path, name, value);
    }
    bool DeleteValue(platform::Hive hive, const std::wstring& path, const std::wstring& name) override {
        if (name == netconfig::NameServerValue && !Authorised()) return false;
        return inner_->DeleteValue(hive, path, name);
    }

private:
    bool Authorised() const {
        // Sleeps on the calling thread, as a prompt would hold up its caller, and does so before a
        // refusal as well.
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        return !refuse_;
    }

    std::shared_ptr<platform::Registry> inner_;
    bool refuse_;
    int delayMs_;
};

// An adapter whose gateway takes its time to answer the ARP request.
class SlowArpIpHelper : public platform::FakeIpHelper {
public:
    int arpDelayMs = 0;
    bool SendArp(platform::Ipv4Address destination, platform::Ipv4Address source) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(arpDelayMs));
        return FakeIpHelper::SendArp(destination, source);
    }
};

// Goes up two levels from the program file: /stage/bin/test gives /stage, where the skin engine
// and its configuration are looked for.
std::string StageFolder() { return platform::ParentPath(platform::ParentPath(platform::ProgramFileName())); }

// A system that reports the same servers in effect whatever it was asked to change.
class ReportingDnsConfig : public platform::DnsConfig {
public:
    explicit ReportingDnsConfig(std::vector<std::string> servers) : servers_(std::move(servers)) {}
    platform::DnsPlace PlaceOf(const std::string&) override { return {}; }
    platform::PlaceRestore RestorePlace(const platform::DnsPlace&) override { return platform::PlaceRestore::Failed; }
    std::optional<std::vector<std::string>> ServersInEffect(const std::string&) override { return servers_; }
    std::string LastChangeError() override { return ""; }
    // Each change is reported as failed, and ServersInEffect keeps giving the constructor's list,
    // so a caller can learn the outcome only by comparing that list with what it asked for.
    bool SetServers(const std::string&, const std::vector<platform::DnsServer>&) override { return false; }

private:
    std::vector<std::string> servers_;
};

}  // namespace

// Returns an empty string on success, otherwise the reason. Call it before other threads start: a
// process with several threads may not enter a new user namespace, and a network namespace applies
// to the calling thread and those it creates later.
std::string MainWindowLab::EnterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
        // The ids are read before the user namespace is entered, since until the maps are written
        // the process sees only the overflow ids there.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            return std::string("no network namespace of our own: ") + std::strerror(errno);
        }
        // An unprivileged process may write gid_map only after setgroups is denied, so this comes
        // first. The maps then turn the caller into root inside: user 1000 writes "0 1000 1".
        WriteText("/proc/self/setgroups", "deny");
        if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return "no identity in the user namespace";
        }
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "no socket";
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // A new network namespace starts with its loopback down. The current flags are read first so
    // that raising it keeps the others.
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    int label = 1;
    // Each address gets its own alias, lo:1 and lo:2, which leaves the address of lo itself alone.
    // These are public resolver addresses, but in the private namespace they reach the lab's
    // servers.
    for (const char* address : {Dns114, Google}) {
        ifreq alias{};
        std::snprintf(alias.ifr_name, IFNAMSIZ, "lo:%d", label++);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &in.sin_addr);
        std::memcpy(&alias.ifr_addr, &in, sizeof in);
        ok = ok && ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
        // A /24: the lab server also answers from a neighbouring address.
        in.sin_addr.s_addr = htonl(0xFFFFFF00u);
        std::memcpy(&alias.ifr_netmask, &in, sizeof in);
        ok = ok && ::ioctl(fd, SIOCSIFNETMASK, &alias) == 0;
    }
    // Saved before close() can overwrite it. After a failure the remaining ioctl calls are
    // skipped, so they do not replace the error either.
    const int error = errno;
    ::close(fd);
    return ok ? "" : std::string("the private loopback could not be set up: ") + std::strerror(error);
}

bool StartDesktop(bool desktop) {
    // Set up once per process. The first call's argument decides between the GTK and the headless
    // host, and later calls get that first result, failures included, whatever they pass.
    static const bool started = [desktop] {
        if (!(desktop ? gui::UseGtkHost() : gui::UseHeadlessHost())) return false;
        const gui::HINSTANCE module = gui::GetModuleHandle(nullptr);
        resources::RegisterPictures(module);
        resources::RegisterDialogTemplates(module);
        // The main dialog's class is a copy of the standard dialog class under its own name. It
        // has to be registered before the skin engine is told to treat it like a dialog.
        gui::WNDCLASSEX dialogClass;
        if (!gui::GetClassInfoEx(module, gui::DialogClassName, &dialogClass)) return false;
        dialogClass.lpszClassName = resources::MainDialogClass;
        if (!gui::RegisterClassEx(&dialogClass)) return false;
        const std::string stage = StageFolder();
        if (!ui::LoadSkinEngineFrom(stage + "/Veneer.so")) return false;
        ui::SkinEngine* engine = ui::GetSkinEngine();
        const std::wstring skin = platform::AnsiToWide(stage + "/config/defaultskin");
        return engine && engine->Initialise(module, (skin + L"/Veneer.xml").c_str(), skin.c_str()) &&
               engine->RegisterSkinClass(gui::DialogClassName, resources::MainDialogClass);
    }();
    return started;
}

gui::POINT ControlCentre(gui::HWND dialog, int controlId) {
    gui::RECT rect;
    gui::GetWindowRect(gui::GetDlgItem(dialog, controlId), &rect);
    // The middle is taken in screen coordinates and then converted, because Click() needs a point
    // relative to the dialog.
    gui::POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    gui::ScreenToClient(dialog, &centre);
    return centre;
}

MainWindowLab::MainWindowLab(const RunOptions& options) {
    // These come first so that the state and configuration looked up below fall in the lab's own
    // folder and not in the user's.
    setenv("VOKDNSOPT_ROOT", root_.path().c_str(), 1);
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    StartServices(options);
    InstallPlatform(options);

    // Needs the fake IP helper from InstallPlatform(), which names the lab's adapter as the best
    // interface.
    netconfig::AdapterKnown = netconfig::DiscoverActiveAdapter();
    if (options.damagedHistory) {
        // The unreadable file must be in place before LoadHistory() runs, or the damaged case
        // would not be met.
        std::filesystem::create_directories(root_ / "state/VokDnsOpt");
        vok_test::WriteWholeFile(root_ / "state/VokDnsOpt/OptimizeRecord.dat", std::string(40, 'A'));
    }
    history::LoadHistory();
    for (int i = 0; i < options.historyRecords; ++i) history::AddHistoryRecord("127.0.9." + std::to_string(i + 1), "");
    if (options.historyRecords) history::SaveHistory();
    online::EnsureNetLibrary();
    online::LoadCloudEngine();

    // Without a desktop the lab is left with no dialog. The destructor allows for that.
    if (!StartDesktop(options.desktop)) return;
    dialog_ = std::make_shared<ui::CMainDialog>();
    dialog_->Create(nullptr);
    dialog_->ShowWindow(gui::SW_SHOW);
    gui::headless::RunUntilIdle();
}

MainWindowLab::~MainWindowLab() {
    if (dialog_ && gui::IsWindow(dialog_->m_hWnd)) gui::DestroyWindow(dialog_->m_hWnd);
    // A worker still measuring finds the window gone at its next step and drops its share
    // of the dialog: it must be done before the lab's servers and the process's settings go.
    const std::weak_ptr<ui::CMainDialog> dialog = Release();
    // The weak pointer expires when the last share is dropped, and the loop is pumped meanwhile so
    // that messages from the worker are still handled. If time runs out the process aborts, as
    // going on would take the servers away from a running worker.
    if (!RunUntil([&] { return dialog.expired(); }, WorkerEndMs)) {
        std::fprintf(stderr, "main window lab: the run's worker did not end\n");
        std::abort();
    }
    gui::headless::RunUntilIdle();
    // Reports still being sent end with the services, before the process does.
    web_.reset();
    online::WaitForReportThreads(30000);
}

// The order matters: sites are added first because the DNS scripts need their addresses, and the
// settings text comes last because it needs each port and address.
void MainWindowLab::StartServices(const RunOptions& options) {
    for (const auto& [speed, delay] : {std::pair{Speed::Fast, SiteDelayMs[0]}, std::pair{Speed::Medium, SiteDelayMs[1]},
                                       std::pair{Speed::Slow, SiteDelayMs[2]}}) {
        lab::WebSite site;
        site.delayMs = delay;
        sites_[speed] = web_->AddSite(site);
    }
    lab::WebSite location;
    location.body = R"({"errno":0,"ip":"203.0.113.9","data":{"city":"杭州市","isp":"电信"}})";
    if (!options.locationAnswers) {
        // The status alone is not looked at: a failing service answers with an error.
        location.status = 500;
        location.body = R"({"errno":1,"msg":"internal error"})";
    }
    location_ = web_->AddSite(location);
    lab::WebSite poll;
    poll.body = R"({"errno":0})";
    // A hanging service takes the request and leaves it unanswered, which shows whether the dialog
    // waits for its report.
    if (options.pollHangs) poll.behaviour = lab::WebBehaviour::Hang;
    poll_ = web_->AddSite(poll);
    if (!options.cloudDocument.empty()) {
        lab::WebSite cloud;
        cloud.body = options.cloudDocument;
        cloud_ = web_->AddSite(cloud);
    }

    // The settings hold a single DNS port, so the servers must share one. The first starts with 0
    // and its actual port is handed on: if it gets 40001, the next is asked for 40001 at its own
    // address.
    uint16_t dnsPort = 0;
    for (const auto& [address, speed] : options.speeds) {
        auto server = lab::DnsLabServer::Start(address, dnsPort);
        // An address that cannot be served is left out of dns_, and DnsQueries() then gives 0 for
        // it.
        if (!server) continue;
        dnsPort = server->Port();
        // A Missing server still runs and counts its queries, but has no script for the test
        // sites. With other speeds all the site names lead to one web site, for Medium the one
        // with a delay of 25 ms.
        if (speed != Speed::Missing) {
            for (int i = 0; i < engine::TestSiteCount; ++i) {
                server->Script(Host(i), lab::DnsScript::A({platform::FormatDottedQuad(sites_[speed])}));
            }
        }
        dns_[address] = std::move(server);
    }

    std::string text = "vok_first = " + std::string(VokFirst) + "\nvok_second = " + VokSecond + "\n";
    for (int i = 0; i < engine::TestSiteCount; ++i) text += "site" + std::to_string(i + 1) + " = " + Host(i) + "\n";
    text += "location_url = " + lab::ServiceUrl(*web_, location_, "/") + "\n";
    text += "location_salt = lab-salt\n";
    text += "poll_url = " + lab::ServiceUrl(*web_, poll_, "/poll/poll") + "\n";
    // The cloud line is written only when a document was given, so otherwise the setting keeps its
    // default.
    if (cloud_) text += "cloud_settings_url = " + lab::ServiceUrl(*web_, cloud_, "/settings.json") + "\n";
    if (dnsPort) text += "dns_port = " + std::to_string(dnsPort) + "\n";
    text += "web_port = " + std::to_string(web_->Port()) + "\n";
    text += "location_pause_ms = " + std::to_string(options.locationPauseMs) + "\n";
    text += "no_network_pause_ms = " + std::to_string(NoNetworkPauseMs) + "\n";
    const std::string file = root_ / "lab.conf";
    vok_test::WriteWholeFile(file, text);
    setenv("VOKDNSOPT_LAB", file.c_str(), 1);
    // The file just written is also read here and replaces the settings of this process, which may
    // already have been loaded for an earlier lab.
    app::ProgramSettings settings;
    app::ReadLabFile(file, &settings);
    app::ReplaceSettings(settings);
}

void MainWindowLab::InstallPlatform(const RunOptions& options) {
    auto store = std::make_shared<platform::FileRegistry>(platform::DefaultHiveFiles());
    const std::wstring key = std::wstring(netconfig::InterfacesKeyPath) + platform::AnsiToWide(AdapterName);
    // Written straight to the store before any wrapper goes around it, so the starting value meets
    // neither the delay nor the refusal.
    if (!options.nameServer.empty()) {
        store->SetText(platform::Hive::LocalMachine, key, netconfig::NameServerValue,
                       platform::AnsiToWide(options.nameServer));
    }
    if (options.refuseNameServer || options.nameServerWriteDelayMs > 0) {
        platform::InstallRegistry(
            std::make_shared<AuthorisingRegistry>(store, options.refuseNameServer, options.nameServerWriteDelayMs));
    } else {
        platform::InstallRegistry(store);
    }

    if (options.serversInEffect) platform::InstallDnsConfig(std::make_shared<ReportingDnsConfig>(*options.serversInEffect));

    auto ipHelper = std::make_shared<SlowArpIpHelper>();
    ipHelper->arpDelayMs = options.arpDelayMs;
    // The index is the link between these tables: best interface, status and DNS servers must all
    // use the adapter's own, or discovery would not find them together.
    ipHelper->adapters = {{AdapterName, "Lab Ethernet", AdapterIndex, options.adapterType, options.adapterAddress,
                           "255.255.255.0", Gateway}};
    ipHelper->bestInterface = AdapterIndex;
    ipHelper->operStatus[AdapterIndex] = 5;
    ipHelper->dnsServers[AdapterIndex] = options.automaticServers;
    // A silent gateway is one missing from this set. The ARP delay applies in both cases.
    if (options.gatewayAnswers) ipHelper->arpAnswers.insert(platform::ParseDottedQuad(Gateway));
    platform::InstallIpHelper(ipHelper);
    platform::InstallShell(std::make_shared<platform::FakeShell>());
}

// Gives up the lab's share and returns a way to see when the others are gone. The dialog lives on
// while a worker holds it.
std::weak_ptr<ui::CMainDialog> MainWindowLab::Release() {
    std::weak_ptr<ui::CMainDialog> weak = dialog_;
    dialog_.reset();
    return weak;
}

void MainWindowLab::Click(int controlId) {
    const gui::POINT centre = ControlCentre(Window(), controlId);
    gui::headless::Click(Window(), centre.x, centre.y);
    // Work posted by the click is handled before returning, so a test can look at the result at
    // once. What a worker does later needs RunUntil().
    gui::headless::RunUntilIdle();
}

bool MainWindowLab::RunUntil(const std::function<bool()>& condition, int timeoutMs) {
    return gui::headless::RunUntil(condition, timeoutMs);
}

bool MainWindowLab::RunUntilState(int state, int timeoutMs) {
    // A share of its own keeps the dialog alive for the whole wait, even if a handler releases the
    // lab's.
    const auto dialog = dialog_;
    return RunUntil([&] { return dialog->State() == state; }, timeoutMs);
}

void MainWindowLab::Snapshot(const std::string& name) {
    const char* binary = std::getenv("VOK_BINARY_DIR");
    const std::string folder = std::string(binary ? binary : ".") + "/snapshots";
    fs::create_directories(folder);
    // Pending painting is finished first, so the picture shows the current state.
    gui::headless::RunUntilIdle();
    gui::headless::WritePng(Window(), folder + "/" + name + ".png");
}

int MainWindowLab::DnsQueries(const std::string& server) const {
    const auto it = dns_.find(server);
    return it == dns_.end() ? 0 : it->second->TotalQueries();
}

int MainWindowLab::LocationRequests() const { return web_->RequestCount(location_); }
// Without a cloud document no site was added, so there is nothing to count.
int MainWindowLab::CloudRequests() const { return cloud_ ? web_->RequestCount(cloud_) : 0; }

std::vector<std::vector<lab::LabField>> MainWindowLab::PollPosts() const {
    std::vector<std::vector<lab::LabField>> posts;
    for (const auto& request : web_->Requests(poll_)) posts.push_back(lab::ParseMultipartForm(request.head, request.body));
    return posts;
}

// Reads through the installed registry. Reading is never put to the user, so this neither waits
// nor is refused, and it shows what a write really left behind.
std::wstring MainWindowLab::NameServer() const {
    std::wstring text;
    const std::wstring key = std::wstring(netconfig::InterfacesKeyPath) + platform::AnsiToWide(AdapterName);
    platform::GetRegistry().GetText(platform::Hive::LocalMachine, key, netconfig::NameServerValue,
                                    netconfig::NameServerBytes, &text);
    return text;
}

}  // namespace ui_test
