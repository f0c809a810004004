// online/json_parse: the one guarded entry into jsoncpp.
//
// Replies of the online services and the cloud settings document are outside input;
// jsoncpp reports some damage (nesting past its limit) by throwing, so every parse goes
// through here, where that is the program's single catch-all.
#pragma once

#include <json/value.h>

#include <optional>
#include <string>

namespace online {

// The value of a whole JSON text, comments ignored; nothing when it does not parse.
std::optional<Json::Value> ParseJsonText(const std::string& text);

}  // namespace online
