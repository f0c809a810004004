// online/json_reply: reading the JSON replies of the location and poll services.
//
// A reply is the body up to its first zero byte, parsed by jsoncpp. Only an object
// root counts as a reply: a string, number, boolean or array root is a failure.
// Member values are read with the services' conversion rules:
//   text     a string; null gives "", a boolean "true" or "false"; anything else fails
//   integer  an integer in the signed 32-bit range, an unsigned one up to 2147483647,
//            a real within that range (truncated), a boolean (1, 0) and null (0);
//            anything else fails
#pragma once

#include <json/value.h>

#include <optional>
#include <string>

namespace online {

std::optional<Json::Value> ParseJsonReply(const std::string& body);

std::optional<std::string> JsonText(const Json::Value& value);
std::optional<int32_t> JsonInteger(const Json::Value& value);

// A member of an object; null when absent.
const Json::Value& JsonMember(const Json::Value& object, const char* name);

// True when the reply's "errno" reads as 0 (a missing errno counts as 0).
bool ReplyErrnoIsZero(const Json::Value& root);

}  // namespace online
