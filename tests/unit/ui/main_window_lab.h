// A whole main window on the headless desktop against the loopback lab, in a sandbox
// root: every DNS server of a run is a lab server (the built-in public addresses
// included, on the loopback device of a network namespace of the test's own, so no
// datagram can leave the machine), the test sites are web lab sites of chosen speeds,
// and the location, poll and cloud-settings services are lab fakes. The registry file
// store, the history file and the cloud cache live under the sandbox root; the adapter
// is a fake one.
//
//   if (auto why = MainWindowLab::EnterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
//   RunOptions options;  options.speeds = {{"127.0.1.1", Speed::Slow}, ...};
//   MainWindowLab lab(options);
//   lab.Click(StartButtonId);
//   ASSERT_TRUE(lab.RunUntilState(engine::StateResults));
#pragma once

#include <optional>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/types.h"
#include "tests/lab/dns_lab_server.h"
#include "tests/lab/http_lab_server.h"
#include "tests/lab/service_lab.h"
#include "tests/support/temp_folder.h"
#include "ui/main_dialog.h"

namespace ui_test {

// How a lab DNS server's answers reach the test sites: every site through an address
// that answers at once, after a little or after a while; or no answer (NXDOMAIN).
enum class Speed { Fast, Medium, Slow, Missing };

inline constexpr const char* VokFirst = "127.0.2.1";
inline constexpr const char* VokSecond = "127.0.2.2";
inline constexpr const char* Dns114 = "114.114.114.114";
inline constexpr const char* Google = "8.8.8.8";
inline constexpr const char* AdapterName = "lab0";
inline constexpr const char* Gateway = "192.168.1.1";

struct RunOptions {
    // The adapter's static NameServer ("a,b"); empty: automatic servers.
    std::string nameServer;
    std::vector<std::string> automaticServers;
    // The lab DNS servers and how they answer; an address not listed has no server.
    std::map<std::string, Speed> speeds;
    std::string adapterAddress = "192.168.1.10";
    uint32_t adapterType = 6;
    bool gatewayAnswers = false;
    int arpDelayMs = 0;
    // The cloud-settings document; empty: no cloud settings address.
    std::string cloudDocument;
    bool locationAnswers = true;
    bool pollHangs = false;
    // The system refuses to set the servers (the user declined the authorisation), and
    // how long it takes to answer a change of them (the authorisation prompt).
    bool refuseNameServer = false;
    int nameServerWriteDelayMs = 0;
    // The system takes the change but reports these servers in effect (a daemon that
    // dropped it); unset, the system tells nothing of what is in effect.
    std::optional<std::vector<std::string>> serversInEffect;
    // The run's pause after the location query (the locating page stays this long).
    int locationPauseMs = 150;
    // History records present before the window opens.
    int historyRecords = 0;
    bool damagedHistory = false;  // a history file that fails its check, there at start
    // The desktop host (GTK, on the display the environment names) instead of the
    // headless one.
    bool desktop = false;
};

class MainWindowLab {
public:
    // Moves this process into a network namespace of its own with the loopback device
    // up and the public addresses of the built-in servers on it. Call first, before any
    // thread starts. Gives why it could not ("" when done).
    static std::string EnterPrivateNetwork();

    explicit MainWindowLab(const RunOptions& options);
    ~MainWindowLab();

    const std::shared_ptr<ui::CMainDialog>& Dialog() const { return dialog_; }
    platform::gui::HWND Window() const { return dialog_->m_hWnd; }
    // Drops the test's share of the dialog (the worker may hold its own).
    std::weak_ptr<ui::CMainDialog> Release();

    // A click in the middle of the control.
    void Click(int controlId);
    bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 60000);
    bool RunUntilState(int state, int timeoutMs = 60000);
    // build/snapshots/<name>.png
    void Snapshot(const std::string& name);

    int DnsQueries(const std::string& server) const;
    int LocationRequests() const;
    int CloudRequests() const;
    // The poll service's posts so far, each its form fields in order.
    std::vector<std::vector<lab::LabField>> PollPosts() const;
    // The adapter's NameServer value in the sandbox's registry ("" when absent).
    std::wstring NameServer() const;
    const std::string& Root() const { return root_.path(); }

private:
    void StartServices(const RunOptions& options);
    void InstallPlatform(const RunOptions& options);

    vok_test::TempFolder root_;
    std::unique_ptr<lab::HttpLabServer> web_ = std::make_unique<lab::HttpLabServer>();
    std::map<Speed, uint32_t> sites_;
    std::map<std::string, std::unique_ptr<lab::DnsLabServer>> dns_;
    uint32_t location_ = 0;
    uint32_t poll_ = 0;
    uint32_t cloud_ = 0;
    std::shared_ptr<ui::CMainDialog> dialog_;
};

// Sets up the host (headless, or GTK for desktop), the program's resources and the skin
// engine once.
bool StartDesktop(bool desktop = false);
// The centre of a control in its dialog's client coordinates.
platform::gui::POINT ControlCentre(platform::gui::HWND dialog, int controlId);

}  // namespace ui_test
