// The risky-server list: its lines as patterns against the first line as an address and
// against a few fixed ones.
#include <string>

#include "platform/text/text_helpers.h"
#include "online/risk_list.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto lines = platform::SplitText(vok_fuzz::Text(data, size), "\n");
    if (lines.empty()) return 0;
    for (const std::string& pattern : lines) {
        vok_fuzz::FuzzCheck(online::MatchesAddressPattern(pattern, pattern),
                            "an address text does not match itself");
        for (const char* address : {"8.8.8.8", "10.1.2.3", "255.255.255.255", "0.0.0.0"}) {
            online::MatchesAddressPattern(pattern, address);
        }
        online::MatchesAddressPattern(pattern, lines.front());
    }
    return 0;
}
