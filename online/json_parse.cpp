/*
 * Runs a fresh jsoncpp reader over the text and turns both a reported error and an exception into
 * nullopt, dropping the error text, so callers test one result.
 */
#include "online/json_parse.h"

#include <json/reader.h>

#include <memory>

namespace online {

std::optional<Json::Value> ParseJsonText(const std::string& text) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
    return root;
}

}  // namespace online
