// app/settings: the fixed values built into the program.
//
// The maker's public resolver pair, the six test-site host names, the online service
// addresses, the location salt and the DNS and web ports. The program has no settings
// file of its own: these are compiled-in defaults. For end-to-end tests and demos on
// loopback, a lab file named by the environment variable VOKDNSOPT_LAB replaces any of
// them (lines "key = value", '#' starts a comment; keys as in ProgramSettings below).
//
// Settings() is read on first use (a rejected lab file stops the process, see
// LoadSettingsOrExit) and is constant afterwards; tests that need other
// values call ReplaceSettings() before starting any thread that reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct ProgramSettings {
    // The maker's resolver pair, in its order (first, second).
    std::string vokResolverFirst = "9.9.9.9";           // key vok_first
    std::string vokResolverSecond = "149.112.112.112";  // key vok_second
    // Front-page host names, in test-site order: 淘宝 京东 新浪 腾讯 Rurov 百度. Six of
    // them, unless a front end that lets the user name the sites replaces the list.
    std::vector<std::string> testSiteHosts = {  // keys site1 ... site6
        "www.taobao.com", "www.jd.com", "www.sina.com.cn",
        "www.qq.com",     "cn.bing.com", "www.baidu.com"};
    // Online services; empty means the feature silently does nothing.
    std::string locationUrl;       // key location_url
    std::string locationSalt;      // key location_salt
    std::string pollUrl;           // key poll_url
    // Read by VokUtil's configuration client, from its VokUtil.conf or the lab file.
    std::string cloudSettingsUrl;  // key cloud_settings_url
    // A CA certificate file that alone is trusted for DNS over TLS and HTTPS, instead
    // of the system's CA store: only a lab's test CA, so only a lab file sets it.
    std::string tlsCaFile;         // key tls_ca_file
    uint16_t dnsPort = 53;         // key dns_port
    uint16_t webPort = 80;         // key web_port
    // The optimization run's pauses: before it reports no network, and after the
    // location query while the locating page shows the place.
    uint32_t noNetworkPauseMs = 1000;  // key no_network_pause_ms
    uint32_t locationPauseMs = 2500;   // key location_pause_ms
};

const ProgramSettings& Settings();
void ReplaceSettings(const ProgramSettings& settings);

// A lab file read: ok, or why not, as "<path>:<line>: <what is wrong>" (or
// "<path>: cannot be read").
struct LabFileResult {
    bool ok = true;
    std::string error;
};

// Applies the lines of a lab file to base; not ok (base untouched) when the file cannot
// be read or a line is malformed.
LabFileResult ReadLabFile(const std::string& path, ProgramSettings* base);

// The exit status of a process stopped by a rejected lab file.
inline constexpr int LabFileExitStatus = 2;
// Prints "VOKDNSOPT_LAB: <error>" on standard error and ends the process at once.
[[noreturn]] void ExitWithLabFileError(const LabFileResult& result);
// Reads the settings now. A lab file that VOKDNSOPT_LAB names but that cannot be read
// or holds a malformed line stops the process (ExitWithLabFileError) instead of
// letting it run on the compiled-in values; start-up calls this first, on the main
// thread, so that the stop never comes later from another thread's first Settings().
void LoadSettingsOrExit();

}  // namespace app
