// Server texts from the command line: any text either parses into a server address whose parts
// hold what a probe and a resolver manager rely on, or is refused with a reason.
#include "engine/server_address.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = vok_fuzz::Text(data, size);
    engine::ServerAddress parsed;
    std::string why;
    if (!engine::ParseServerAddress(text, &parsed, &why)) {
        vok_fuzz::FuzzCheck(!why.empty(), "refused without a reason");
        return 0;
    }
    vok_fuzz::FuzzCheck(text.find_first_of(" ,\n\t") == std::string::npos, "a blank or comma passed");
    vok_fuzz::FuzzCheck(parsed.protocol == engine::ProtocolOf(text), "protocol differs from the scheme");
    if (parsed.protocol == engine::DnsProtocol::Tls) {
        vok_fuzz::FuzzCheck(engine::IsHostName(parsed.tlsName), "TLS name is no host name");
    }
    if (parsed.protocol == engine::DnsProtocol::Https) {
        vok_fuzz::FuzzCheck(parsed.path.size() > 1 && parsed.path[0] == '/', "path");
        engine::ServerAddress again;
        // The URL read back names the same place (the bootstrap aside).
        const std::string url = parsed.Url() + (engine::IsHostName(parsed.host) ? "@" + platform::FormatIpAddress(parsed.address) : "");
        vok_fuzz::FuzzCheck(engine::ParseServerAddress(url, &again, &why), "own URL refused");
        vok_fuzz::FuzzCheck(again.Url() == parsed.Url() && again.address == parsed.address, "own URL changed");
    }
    return 0;
}
