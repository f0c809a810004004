// online/location: the public address, city and carrier from the location service.
//
// The request is a GET of the service root (the location URL setting) with the query
// "src=safe_dns&r=<r>&ip=&guid=<signature>", nothing encoded; r is four random digits
// and the signature the MD5 hex digest of "ip=r=<r>src=safe_dns" followed by the
// location salt. The reply is a JSON object: "errno" 0, "ip", and "data" holding "city"
// and "isp". Runs on the optimization worker; without a location URL it does nothing.
#pragma once

#include <cstdint>
#include <string>

namespace online {

struct LocationInfo {
    std::wstring ip;
    std::wstring city;
    std::wstring isp;
};

inline constexpr const char* LocationSource = "safe_dns";

// True only when all three texts were taken from a reply whose errno is 0. After false
// the outputs may be untouched or partly filled.
bool QueryLocation(std::wstring* ip, std::wstring* city, std::wstring* isp);
bool QueryLocation(LocationInfo* info);

// The reply-reading steps of QueryLocation on a received body.
bool ReadLocationReply(const std::string& body, std::wstring* ip, std::wstring* city,
                       std::wstring* isp);

// Four decimal digits from the C library's generator seeded with the millisecond tick
// count: four draws, each modulo 10, the fourth written first.
std::string RandomDigits();
std::string RandomDigits(uint32_t seed);

std::string LocationSalt();
std::string LocationSignatureString(const std::string& r, const std::string& salt);
std::string LocationQueryString(const std::string& r, const std::string& guid);

}  // namespace online
