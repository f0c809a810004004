#include "components/vokutil/settings_document.h"

#include <json/reader.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platform/text/text_helpers.h"
#include "platform/process/paths.h"

namespace vokutil {
namespace {

// Room for a document: a fetched one is at most 1 MiB.
constexpr size_t kMaxDocumentBytes = 2 << 20;

std::optional<Json::Value> ParseJson(const std::string& text) {
    if (text.empty() || text.size() > kMaxDocumentBytes) return std::nullopt;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::istringstream in(text);
    Json::Value root;
    std::string errors;
    // jsoncpp throws on some damage (nesting past its limit); nothing may leave the library.
    try {
        if (!Json::parseFromStream(builder, in, &root, &errors)) return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return root;
}

int32_t SectionStateOf(const Json::Value& section) {
    const Json::Value& state = section["state"];
    if (state.isNull()) return 0;
    if (state.isInt() && (state.asInt() == 0 || state.asInt() == 1)) return state.asInt();
    return 1;
}

}  // namespace

std::optional<SettingsDocument> ReadSettingsDocument(const Json::Value& root) {
    if (!root.isObject()) return std::nullopt;
    const Json::Value& sections = root["sections"];
    if (!sections.isObject()) return std::nullopt;
    SettingsDocument document;
    for (const std::string& name : sections.getMemberNames()) {
        const Json::Value& section = sections[name];
        if (!section.isObject()) continue;
        SectionData data;
        data.state = SectionStateOf(section);
        const Json::Value& values = section["values"];
        if (values.isObject()) {
            for (const std::string& key : values.getMemberNames()) {
                if (values[key].isString()) {
                    data.values[platform::Utf8ToWide(key)] =
                        platform::Utf8ToWide(values[key].asString());
                }
            }
        } else if (!values.isNull()) {
            data.state = 1;
        }
        document[platform::Utf8ToWide(name)] = std::move(data);
    }
    return document;
}

std::optional<SettingsDocument> ParseSettingsDocument(const std::string& text) {
    const auto root = ParseJson(text);
    if (!root) return std::nullopt;
    return ReadSettingsDocument(*root);
}

std::string SettingsCachePath() { return platform::StateHome() + "/VokDnsOpt/cloud/settings.json"; }

// The cache file: the source URL, a line feed, then the document text exactly as it
// was fetched. Written out again through a JSON writer, the text would come back
// re-encoded (invalid UTF-8 most of all), and an offline start would show other text
// than the online one.
bool WriteSettingsCache(const std::string& url, const std::string& text) {
    if (url.find('\n') != std::string::npos || !ParseSettingsDocument(text)) return false;
    const std::string out = url + '\n' + text;

    const std::string path = SettingsCachePath();
    if (!platform::CreateFolders(platform::ParentPath(path), 0700)) return false;
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file.write(out.data(), static_cast<std::streamsize>(out.size()));
        if (!file.flush()) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

std::optional<SettingsDocument> ReadSettingsCache(const std::string& url) {
    std::ifstream file(SettingsCachePath(), std::ios::binary);
    if (!file) return std::nullopt;
    const std::string text(std::istreambuf_iterator<char>(file), {});
    const size_t newline = text.find('\n');
    if (newline == std::string::npos || text.compare(0, newline, url) != 0 ||
        newline != url.size()) {
        return std::nullopt;
    }
    return ParseSettingsDocument(text.substr(newline + 1));
}

}  // namespace vokutil
