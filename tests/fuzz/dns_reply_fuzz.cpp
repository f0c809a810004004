// The DNS reply walk (A and AAAA) and the check of a reply against its query; a query
// built from the input as a host name, answered with one A record, must give that
// record back and be recognised as answered.
#include "engine/dns_probe.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> reply(data, size);
    platform::Ipv4Address answer = 0;
    engine::IsReplyTo(reply, 0x1234);
    if (engine::ExtractFirstAnswer(reply, &answer)) {
        vok_fuzz::FuzzCheck(answer != platform::kAddressNone, "255.255.255.255 taken as an answer");
    }
    platform::IpAddress six;
    if (engine::ExtractFirstAddress(reply, engine::DnsTypeAaaa, &six)) {
        vok_fuzz::FuzzCheck(six.v6 && six != platform::IpAddress{true, {}}, ":: taken as an answer");
    }
    // The input as the query and as the reply at once: a reply to itself only when it is
    // marked as a response.
    if (engine::IsReplyToQuery(reply, reply)) {
        vok_fuzz::FuzzCheck(size > 2 && (data[2] & 0x80) != 0, "a query taken as its own reply");
    }

    // Round trip: only names whose labels are all non-empty end at the zero byte the
    // query has room for.
    const std::string name = vok_fuzz::Text(data, size);
    if (name.empty() || name.front() == '.' || name.back() == '.' ||
        name.find("..") != std::string::npos) {
        return 0;
    }
    std::vector<uint8_t> query = engine::BuildDnsQuery(name, 0xBEEF);
    if (query.empty()) return 0;
    vok_fuzz::FuzzCheck(query.size() == name.size() + 18, "query size");
    query[2] |= 0x80;  // a response
    query[7] = 1;      // one answer
    const uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 20, 30, 40};
    query.insert(query.end(), std::begin(record), std::end(record));
    vok_fuzz::FuzzCheck(engine::IsReplyTo(query, 0xBEEF), "own reply not recognised");
    std::vector<uint8_t> asked = engine::BuildDnsQuery(name, 0xBEEF);
    vok_fuzz::FuzzCheck(engine::IsReplyToQuery(query, asked), "own reply not matched to its question");
    answer = 0;
    vok_fuzz::FuzzCheck(engine::ExtractFirstAnswer(query, &answer), "own answer not found");
    vok_fuzz::FuzzCheck(platform::FormatDottedQuad(answer) == "10.20.30.40", "own answer changed");
    return 0;
}
