/*
 * Builds the process-wide settings once, on first use, from compiled-in defaults and an optional
 * lab file. Settings and ReplaceSettings both go through g_once, so Load has run before either
 * touches g_settings. ReadLabFile hands the parsed lines to ApplyLine, and one bad line rejects
 * the whole file. Reads after the load take no lock, so a replacement must come before other
 * threads read.
 */
#include "app/settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/process/settings_file.h"

namespace app {
namespace {

std::once_flag g_once;
std::unique_ptr<ProgramSettings> g_settings;

bool ParsePort(const std::string& text, uint16_t* port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so the end check refuses "53x"; an empty text or a
    // leading sign is refused through ec.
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
    // Unlike a port, 0 is accepted here; 60000 still passes and 60001 does not.
    if (ec != std::errc() || end != text.data() + text.size() || value > 60000) return false;
    *pause = value;
    return true;
}

// Empty when the line was taken, else what is wrong with it.
std::string ApplyLine(const std::string& key, const std::string& value, ProgramSettings* s) {
    if (key == "vok_first") {
        s->vokResolverFirst = value;
    } else if (key == "vok_second") {
        s->vokResolverSecond = value;
    } else if (key.size() == 5 && key.starts_with("site") && key[4] >= '1' && key[4] <= '6') {
        // site1 to site6 map to indexes 0 to 5, so the list must already hold six entries.
        s->testSiteHosts[key[4] - '1'] = value;
    } else if (key == "location_url") {
        s->locationUrl = value;
    } else if (key == "location_salt") {
        s->locationSalt = value;
    } else if (key == "poll_url") {
        s->pollUrl = value;
    } else if (key == "cloud_settings_url") {
        s->cloudSettingsUrl = value;
    } else if (key == "tls_ca_file") {
        s->tlsCaFile = value;
    } else if (key == "dns_port" || key == "web_port") {
        if (!ParsePort(value, key == "dns_port" ? &s->dnsPort : &s->webPort)) {
            return "\"" + value + "\" is no port (1 to 65535)";
        }
    } else if (key == "no_network_pause_ms" || key == "location_pause_ms") {
        if (!ParsePause(value, key == "no_network_pause_ms" ? &s->noNetworkPauseMs
                                                            : &s->locationPauseMs)) {
            return "\"" + value + "\" is no pause (0 to 60000 ms)";
        }
    } else {
        return "unknown key \"" + key + "\"";
    }
    return {};
}

// Runs inside call_once, so nothing called from here may call Settings(), which would wait on
// itself.
void Load() {
    auto settings = std::make_unique<ProgramSettings>();
    if (const char* lab = std::getenv("VOKDNSOPT_LAB"); lab && *lab) {
        const LabFileResult result = ReadLabFile(lab, settings.get());
        // Running on the real values instead of the lab's would send a test's traffic
        // off the loopback: stop here.
        if (!result.ok) ExitWithLabFileError(result);
    }
    g_settings = std::move(settings);
}

}  // namespace

LabFileResult ReadLabFile(const std::string& path, ProgramSettings* base) {
    const platform::SettingsFileRead file = platform::ReadSettingsFile(path);
    if (!file.ok) return {false, file.error};
    // Lines are applied to a copy: if the third is bad, the first two are dropped with it.
    ProgramSettings next = *base;
    for (const auto& line : file.lines) {
        const std::string wrong = ApplyLine(line.key, line.value, &next);
        if (!wrong.empty()) return {false, path + ":" + std::to_string(line.number) + ": " + wrong};
    }
    *base = std::move(next);
    return {true, {}};
}

void ExitWithLabFileError(const LabFileResult& result) {
    std::fprintf(stderr, "VOKDNSOPT_LAB: %s\n", result.error.c_str());
    // _Exit is not bound to flush stdio buffers, so the message is pushed out first.
    std::fflush(stderr);
    // Without the destructors of other threads' objects: this can run on any thread.
    std::_Exit(LabFileExitStatus);
}

void LoadSettingsOrExit() { Settings(); }

const ProgramSettings& Settings() {
    std::call_once(g_once, Load);
    return *g_settings;
}

void ReplaceSettings(const ProgramSettings& settings) {
    // Load goes first, so that a later Settings() cannot run it and overwrite the new values. The
    // object is then assigned in place, which keeps references already handed out valid.
    std::call_once(g_once, Load);
    *g_settings = settings;
}

}  // namespace app
