/*
 * Turns a received body into a JSON root and reads typed values out of it without relying on
 * jsoncpp's own conversions. Absent members become a shared null value, which the converters read
 * as "" or 0, so a missing member is not an error here. A value of an unsuitable type gives
 * nullopt instead.
 */
#include "online/json_reply.h"

#include <climits>
#include <cmath>
#include <memory>

#include "online/json_parse.h"

namespace online {

std::optional<Json::Value> ParseJsonReply(const std::string& body) {
    const size_t end = body.find('\0');
    const std::string text = end == std::string::npos ? body : body.substr(0, end);
    if (text.empty()) return std::nullopt;
    std::optional<Json::Value> root = ParseJsonText(text);
    if (!root) return std::nullopt;
    // Neither service answers with an array; reading members of one is meaningless.
    if (!root->isObject() && !root->isNull()) return std::nullopt;
    return root;
}

std::optional<std::string> JsonText(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue:
            return std::string();
        case Json::stringValue:
            return value.asString();
        case Json::booleanValue:
            return std::string(value.asBool() ? "true" : "false");
        default:
            return std::nullopt;
    }
}

std::optional<int32_t> JsonInteger(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue:
            return 0;
        case Json::booleanValue:
            return value.asBool() ? 1 : 0;
        case Json::intValue:
            if (value.asInt64() < INT_MIN || value.asInt64() > INT_MAX) return std::nullopt;
            return static_cast<int32_t>(value.asInt64());
        case Json::uintValue:
            if (value.asUInt64() > static_cast<uint64_t>(INT_MAX)) return std::nullopt;
            return static_cast<int32_t>(value.asUInt64());
        case Json::realValue: {
            const double real = value.asDouble();
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // rejected too. It must precede the cast, which is undefined out of range. 3.9 gives 3
            // and -3.9 gives -3.
            if (!(real >= INT_MIN && real <= INT_MAX)) return std::nullopt;
            return static_cast<int32_t>(std::trunc(real));
        }
        default:
            return std::nullopt;
    }
}

// The reference points into object, or to the static null, so it must not be used after object is
// gone.
const Json::Value& JsonMember(const Json::Value& object, const char* name) {
    static const Json::Value null;
    if (!object.isObject()) return null;
    const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
    return member ? *member : null;
}

// A null root passes as well, since JsonMember then gives null and JsonInteger reads that as 0.
bool ReplyErrnoIsZero(const Json::Value& root) {
    const auto code = JsonInteger(JsonMember(root, "errno"));
    return code && *code == 0;
}

}  // namespace online
