// components/vokutil/settings_document: the cloud settings the configuration client
// serves, and their cache on disk.
//
// The document is a JSON object:
//   {"sections": {"<section name>": {"state": 0, "values": {"<key>": "<text>", ...}}}}
// "state" is 0 (usable, the default) or 1 (switched off by the service); any other
// value or type makes the section unusable. Values are strings; a key of another type
// counts as absent. Anything else in the document is ignored.
//
// The cache, $XDG_STATE_HOME/VokDnsOpt/cloud/settings.json, keeps the last document
// fetched, byte for byte, after the URL it came from, so an offline start serves what
// the online one did and a changed URL serves nothing.
#pragma once

#include <json/value.h>

#include <map>
#include <optional>
#include <string>

namespace vokutil {

struct SectionData {
    int32_t state = 0;
    std::map<std::wstring, std::wstring> values;
};

using SettingsDocument = std::map<std::wstring, SectionData>;

// Absent when the text is not JSON or not a document of the form above.
std::optional<SettingsDocument> ParseSettingsDocument(const std::string& text);
std::optional<SettingsDocument> ReadSettingsDocument(const Json::Value& root);

std::string SettingsCachePath();
// Stores the document text fetched from url as it came (written atomically); false on
// failure, for a text that is no document and for a URL with a line feed.
bool WriteSettingsCache(const std::string& url, const std::string& text);
// The cached document when it came from url.
std::optional<SettingsDocument> ReadSettingsCache(const std::string& url);

}  // namespace vokutil
