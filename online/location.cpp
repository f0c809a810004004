/*
 * Builds a signed query, sends it with HttpGet and unpacks the reply into wide strings.
 * QueryLocation draws r once and uses it in both the signature and the query, which must agree.
 * ReadLocationReply works on the body alone, so it can be used without a transfer.
 */
#include "online/location.h"

#include <cstdlib>

#include "app/settings.h"
#include "engine/md5.h"
#include "platform/text/text_helpers.h"
#include "online/http_request.h"
#include "online/json_reply.h"
#include "platform/process/clock.h"

namespace online {

// Draws ending in 2, 4, 6 and 8, in that order, give "8642". Seeding resets the C library's
// process-wide generator, and the same seed repeats the digits.
std::string RandomDigits(uint32_t seed) {
    std::srand(seed);
    int draws[4];
    for (int& draw : draws) draw = std::rand();
    std::string digits;
    for (int i = 3; i >= 0; --i) digits.push_back(static_cast<char>('0' + draws[i] % 10));
    return digits;
}

std::string RandomDigits() { return RandomDigits(platform::GetTickCount()); }

std::string LocationSalt() { return app::Settings().locationSalt; }

std::string LocationSignatureString(const std::string& r, const std::string& salt) {
    return platform::FormatNarrow("ip=r=%ssrc=%s", r.c_str(), LocationSource) + salt;
}

std::string LocationQueryString(const std::string& r, const std::string& guid) {
    return platform::FormatNarrow("src=%s&r=%s&ip=&guid=%s", LocationSource, r.c_str(), guid.c_str());
}

// Each output is stored as soon as its text is read, so a bad "isp" leaves ip and city already
// replaced.
bool ReadLocationReply(const std::string& body, std::wstring* ip, std::wstring* city,
                       std::wstring* isp) {
    const auto root = ParseJsonReply(body);
    if (!root) return false;
    try {
        if (!ReplyErrnoIsZero(*root)) return false;
        const auto ipText = JsonText(JsonMember(*root, "ip"));
        if (!ipText) return false;
        *ip = platform::Utf8ToWide(*ipText);
        const Json::Value& data = JsonMember(*root, "data");
        // An absent "data" is let through: city and isp then read as "" and the reply still
        // succeeds.
        if (!data.isNull() && !data.isObject()) return false;
        const auto cityText = JsonText(JsonMember(data, "city"));
        if (!cityText) return false;
        *city = platform::Utf8ToWide(*cityText);
        const auto ispText = JsonText(JsonMember(data, "isp"));
        if (!ispText) return false;
        *isp = platform::Utf8ToWide(*ispText);
        return true;
    } catch (...) {
        return false;
    }
}

bool QueryLocation(std::wstring* ip, std::wstring* city, std::wstring* isp) {
    if (!ip || !city || !isp) return false;
    const std::string url = app::Settings().locationUrl;
    // The URL is tested first, so libcurl is not initialised when there is nothing to ask. HttpGet
    // itself would not start the library.
    if (url.empty() || !EnsureNetLibrary()) return false;
    const std::string r = RandomDigits();
    const std::string guid = engine::Md5Hex(LocationSignatureString(r, LocationSalt()));
    const std::string body = HttpGet(url, LocationQueryString(r, guid));
    if (body.empty()) return false;
    return ReadLocationReply(body, ip, city, isp);
}

bool QueryLocation(LocationInfo* info) {
    return info && QueryLocation(&info->ip, &info->city, &info->isp);
}

}  // namespace online
