/*
 * Gives UDP, TLS and HTTPS servers one query interface. ServerProbe::For parses the text and
 * returns the matching probe; each probe's Query fills the same kind of result, and Resolve
 * reduces that to an address and a time. The encrypted probes fix their record type and
 * certificate file when they are built. Failure describes the latest query, so it has to be read
 * before the next one.
 */
#include "engine/server_probe.h"

#include "app/settings.h"
#include "engine/dns_probe.h"
#include "engine/probe_model.h"
#include "engine/tls_probe.h"
#include "online/doh_client.h"
#include "platform/process/random.h"

namespace engine {
namespace {

uint16_t TypeFor(const platform::IpAddress& server) { return server.v6 ? DnsTypeAaaa : DnsTypeA; }

class UdpProbe final : public ServerProbe {
public:
    // A null parsed marks a text that is no server address; it takes the plain path, where Query
    // hands the text itself to the dotted-quad parser. The parsed address is copied, since For
    // passes a pointer to its local.
    UdpProbe(std::string text, const ServerAddress* parsed)
        : ServerProbe(DnsProtocol::Udp), text_(std::move(text)), parsed_(parsed ? *parsed : ServerAddress{}),
          plain_(!parsed || parsed->IsPlainIpv4()) {}

    DnsQueryResult Query(const std::string& hostName, unsigned timeoutMs) override {
        // A dotted quad (or any text that is no server address) as the window asks it.
        const DnsQueryResult result =
            plain_ ? QueryDnsServer(hostName, platform::ParseDottedQuad(text_), timeoutMs)
                   : QueryUdpServer(hostName, parsed_.address, parsed_.Port(), TypeFor(parsed_.address), timeoutMs);
        // A reply without an address counts as a failure here, although the result still carries
        // it to the caller.
        failed_ = !result.replied || !result.hasAddress;
        return result;
    }
    std::string Failure() const override {
        // The probe does not tell silence from a reply without an address.
        return failed_ ? "no reply with an address" : std::string();
    }

private:
    std::string text_;
    ServerAddress parsed_;
    bool plain_;
    bool failed_ = false;
};

class TlsServerProbe final : public ServerProbe {
public:
    explicit TlsServerProbe(const ServerAddress& parsed)
        : ServerProbe(DnsProtocol::Tls), type_(TypeFor(parsed.address)),
          probe_(parsed.address, parsed.Port(), parsed.tlsName, app::Settings().tlsCaFile) {}

    DnsQueryResult Query(const std::string& hostName, unsigned timeoutMs) override {
        return probe_.Query(hostName, type_, timeoutMs);
    }
    float HandshakeMs() const override { return probe_.HandshakeMs(); }
    std::string Failure() const override { return probe_.Failure(); }

private:
    uint16_t type_;
    TlsProbe probe_;
};

class HttpsServerProbe final : public ServerProbe {
public:
    explicit HttpsServerProbe(const ServerAddress& parsed)
        : ServerProbe(DnsProtocol::Https), type_(TypeFor(parsed.address)),
          client_(parsed.Url(), parsed.host, parsed.Port(), parsed.address, app::Settings().tlsCaFile) {}

    DnsQueryResult Query(const std::string& hostName, unsigned timeoutMs) override {
        DnsQueryResult result;
        // An empty failure_ makes Failure() fall back to the client's reason, so a reason left
        // from an earlier query would hide it.
        failure_.clear();
        // ID 0, so that HTTP caches in between can share replies (RFC 8484 4.1).
        const std::vector<uint8_t> query = BuildDnsQuery(hostName, 0, type_);
        if (query.empty()) {
            failure_ = "the name cannot be sent";
            return result;
        }
        std::vector<uint8_t> reply;
        float ms = 0;
        if (!client_.Exchange(query, &reply, &ms, timeoutMs)) return result;
        if (!IsReplyToQuery(reply, query)) {
            failure_ = "the reply does not answer the query";
            return result;
        }
        // From here the server has answered, so the response code and time are reported even when
        // no address follows.
        result.replied = true;
        result.rcode = ReplyCode(reply);
        result.elapsedMs = ms;
        result.hasAddress = ExtractFirstAddress(reply, type_, &result.answer);
        // Set for an IPv4 answer only; an AAAA answer is found in result.answer alone.
        if (result.hasAddress && !result.answer.v6) result.address = result.answer.Ipv4();
        if (!result.hasAddress) failure_ = "no address in the reply";
        return result;
    }
    float HandshakeMs() const override { return client_.HandshakeMs(); }
    std::string Failure() const override { return failure_.empty() ? client_.Failure() : failure_; }

private:
    uint16_t type_;
    online::DohClient client_;
    std::string failure_;
};

}  // namespace

// Both outputs stay untouched on failure. elapsedMs may be null, answer may not.
bool ServerProbe::Resolve(const std::string& hostName, platform::IpAddress* answer, float* elapsedMs) {
    const DnsQueryResult result = Query(hostName, FailureTimeoutMs);
    if (!result.replied || !result.hasAddress) return false;
    *answer = result.answer;
    if (elapsedMs) *elapsedMs = result.elapsedMs;
    return true;
}

std::unique_ptr<ServerProbe> ServerProbe::For(const std::string& address) {
    ServerAddress parsed;
    if (!ParseServerAddress(address, &parsed, nullptr)) return std::make_unique<UdpProbe>(address, nullptr);
    switch (parsed.protocol) {
        case DnsProtocol::Tls: return std::make_unique<TlsServerProbe>(parsed);
        case DnsProtocol::Https: return std::make_unique<HttpsServerProbe>(parsed);
        case DnsProtocol::Udp: break;
    }
    return std::make_unique<UdpProbe>(address, &parsed);
}

}  // namespace engine
