// The resolv.conf reader: every server it gives is a plain address that reads back as
// the same text.
#include <string>

#include "platform/net/inet.h"
#include "platform/linux/resolv_conf.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto servers = platform::lnx::ParseNameservers(vok_fuzz::Text(data, size));
    for (const std::string& server : servers) {
        vok_fuzz::FuzzCheck(platform::lnx::IsPlainIpv4(server), "server is no plain address");
        vok_fuzz::FuzzCheck(
            platform::FormatDottedQuad(platform::ParseDottedQuad(server)) == server,
            "server reads back as another address");
    }
    platform::lnx::IsStubOnly(servers);
    return 0;
}
