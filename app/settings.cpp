#include "app/settings.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

namespace app {
namespace {

std::once_flag g_once;
std::unique_ptr<ProgramSettings> g_settings;

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool ParsePort(const std::string& text, uint16_t* port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
        return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

// Milliseconds, at most a minute: a lab file shortens the pauses, never stalls a run.
bool ParsePause(const std::string& text, uint32_t* pause) {
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 60000) return false;
    *pause = value;
    return true;
}

bool ApplyLine(const std::string& key, const std::string& value, ProgramSettings* s) {
    if (key == "vok_first") {
        s->vokResolverFirst = value;
    } else if (key == "vok_second") {
        s->vokResolverSecond = value;
    } else if (key.size() == 5 && key.starts_with("site") && key[4] >= '1' && key[4] <= '6') {
        s->testSiteHosts[key[4] - '1'] = value;
    } else if (key == "location_url") {
        s->locationUrl = value;
    } else if (key == "location_salt") {
        s->locationSalt = value;
    } else if (key == "poll_url") {
        s->pollUrl = value;
    } else if (key == "cloud_settings_url") {
        s->cloudSettingsUrl = value;
    } else if (key == "dns_port") {
        return ParsePort(value, &s->dnsPort);
    } else if (key == "web_port") {
        return ParsePort(value, &s->webPort);
    } else if (key == "no_network_pause_ms") {
        return ParsePause(value, &s->noNetworkPauseMs);
    } else if (key == "location_pause_ms") {
        return ParsePause(value, &s->locationPauseMs);
    } else {
        return false;
    }
    return true;
}

void Load() {
    auto settings = std::make_unique<ProgramSettings>();
    if (const char* lab = std::getenv("VOKDNSOPT_LAB"); lab && *lab) {
        ApplyLabFile(lab, settings.get());
    }
    g_settings = std::move(settings);
}

}  // namespace

bool ApplyLabFile(const std::string& path, ProgramSettings* base) {
    std::ifstream in(path);
    if (!in) return false;
    ProgramSettings next = *base;
    std::string line;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) return false;
        if (!ApplyLine(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), &next)) return false;
    }
    *base = std::move(next);
    return true;
}

const ProgramSettings& Settings() {
    std::call_once(g_once, Load);
    return *g_settings;
}

void ReplaceSettings(const ProgramSettings& settings) {
    std::call_once(g_once, Load);
    *g_settings = settings;
}

}  // namespace app
