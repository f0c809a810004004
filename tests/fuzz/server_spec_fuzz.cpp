// Server texts from the command line: any text either parses into a spec whose parts
// hold what a probe and a resolver manager rely on, or is refused with a reason.
#include "engine/server_spec.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = vok_fuzz::Text(data, size);
    engine::ServerSpec spec;
    std::string why;
    if (!engine::ParseServerSpec(text, &spec, &why)) {
        vok_fuzz::FuzzCheck(!why.empty(), "refused without a reason");
        return 0;
    }
    vok_fuzz::FuzzCheck(text.find_first_of(" ,\n\t") == std::string::npos, "a blank or comma passed");
    vok_fuzz::FuzzCheck(spec.protocol == engine::ProtocolOf(text), "protocol differs from the scheme");
    if (spec.protocol == engine::DnsProtocol::Tls) {
        vok_fuzz::FuzzCheck(engine::IsHostName(spec.tlsName), "TLS name is no host name");
    }
    if (spec.protocol == engine::DnsProtocol::Https) {
        vok_fuzz::FuzzCheck(spec.path.size() > 1 && spec.path[0] == '/', "path");
        engine::ServerSpec again;
        // The URL read back names the same place (the bootstrap aside).
        const std::string url = spec.Url() + (engine::IsHostName(spec.host) ? "@" + platform::FormatIpAddress(spec.address) : "");
        vok_fuzz::FuzzCheck(engine::ParseServerSpec(url, &again, &why), "own URL refused");
        vok_fuzz::FuzzCheck(again.Url() == spec.Url() && again.address == spec.address, "own URL changed");
    }
    return 0;
}
