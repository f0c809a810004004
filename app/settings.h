// app/settings: the fixed values built into the program.
//
// The maker's public resolver pair, the six test-site host names, the online service
// addresses, the location salt and the DNS and web ports. The program has no settings
// file of its own: these are compiled-in defaults. For end-to-end tests and demos on
// loopback, a lab file named by the environment variable VOKDNSOPT_LAB replaces any of
// them (lines "key = value", '#' starts a comment; keys as in ProgramSettings below).
//
// Settings() is read on first use and is constant afterwards; tests that need other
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
    uint16_t dnsPort = 53;         // key dns_port
    uint16_t webPort = 80;         // key web_port
};

const ProgramSettings& Settings();
void ReplaceSettings(const ProgramSettings& settings);

// Applies the lines of a lab file to base; false (base untouched) when the file cannot
// be read or a line is malformed.
bool ApplyLabFile(const std::string& path, ProgramSettings* base);

}  // namespace app
