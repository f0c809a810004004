// The cloud settings document; one it accepts comes back from the settings cache as the
// same document.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "components/vokutil/settings_document.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string g_home;

// A state home of this process alone, so the cache never touches a real one; removed
// at exit.
bool UsePrivateStateHome() {
    const char* folder = std::getenv("TMPDIR");
    g_home = std::string(folder && *folder ? folder : "/tmp") + "/vok-fuzz-state-" +
             std::to_string(getpid());
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_home, ignored);
    });
    return setenv("XDG_STATE_HOME", g_home.c_str(), 1) == 0;
}

bool SameDocument(const vokutil::SettingsDocument& a, const vokutil::SettingsDocument& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.state != j->second.state ||
            i->second.values != j->second.values) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool privateHome = UsePrivateStateHome();
    const std::string text = vok_fuzz::Text(data, size);
    const auto document = vokutil::ParseSettingsDocument(text);
    if (!document) return 0;
    for (const auto& [name, section] : *document) {
        vok_fuzz::FuzzCheck(section.state == 0 || section.state == 1, "section state");
    }
    if (!privateHome || !vokutil::WriteSettingsCache("http://fuzz.test/", text)) return 0;
    const auto cached = vokutil::ReadSettingsCache("http://fuzz.test/");
    vok_fuzz::FuzzCheck(cached && SameDocument(*cached, *document),
                        "the cache gives back another document");
    return 0;
}
