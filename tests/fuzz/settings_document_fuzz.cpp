// The cloud settings document.
#include "components/vokutil/settings_document.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto document = vokutil::ParseSettingsDocument(vok_fuzz::Text(data, size));
    if (!document) return 0;
    for (const auto& [name, section] : *document) {
        vok_fuzz::FuzzCheck(section.state == 0 || section.state == 1, "section state");
    }
    return 0;
}
