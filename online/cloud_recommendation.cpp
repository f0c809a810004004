/*
 * Fetches the recommended server pair through the configuration client of the VokUtil library. A
 * fixed-size request record is built byte by byte, carrying the program's identity and version,
 * and configures the client; the section is then opened and its texts are copied out. The steps
 * must keep this order, and a failure in any of them before the keys are read ends the fetch with
 * false.
 */
#include "online/cloud_recommendation.h"

#include <cstring>
#include <utility>

#include "platform/text/text_helpers.h"
#include "online/component_libraries.h"
#include "platform/process/paths.h"
#include "platform/process/version.h"

namespace online {
namespace {

// Lowest byte first whatever the machine's own order: 5000, or 0x1388, is stored as 88 13 00 00.
void PutUint32(ConfigRequest* request, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) request->bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// UTF-16 units of text into a 32-unit field, keeping room for the terminator and never
// cutting a surrogate pair.
void PutText(ConfigRequest* request, size_t offset, const std::wstring& text) {
    size_t unit = 0;
    auto put = [&](uint32_t u) {
        request->bytes[offset + 2 * unit] = static_cast<uint8_t>(u);
        request->bytes[offset + 2 * unit + 1] = static_cast<uint8_t>(u >> 8);
        ++unit;
    };
    for (const wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        // Lone surrogates and values beyond Unicode have no UTF-16 form of their own, so the
        // replacement character takes their place.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c > 0xFFFF) {
            // Of 32 units 31 can hold text. A pair that finds only one unit left is dropped whole,
            // and the text ends there.
            if (unit + 2 > vok::kConfigTextUnits - 1) break;
            c -= 0x10000;
            // U+1F600 less 0x10000 is 0xF600, which gives the pair D83D DE00.
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            if (unit + 1 > vok::kConfigTextUnits - 1) break;
            put(c);
        }
    }
}

using ValueSetter = std::pair<const wchar_t*, std::wstring CloudRecommendation::*>;
// Ties each key of the section to the field it fills; a further key needs a field and a row here.
constexpr ValueSetter kKeys[] = {
    {L"optimizetext", &CloudRecommendation::optimizetext},
    {L"completetext", &CloudRecommendation::completetext},
    {L"first", &CloudRecommendation::first},
    {L"firstprovider", &CloudRecommendation::firstprovider},
    {L"second", &CloudRecommendation::second},
    {L"secondprovider", &CloudRecommendation::secondprovider},
};

}  // namespace

ConfigRequest MakeConfigRequest(const std::wstring& fileVersion) {
    ConfigRequest request;
    // PutText writes no terminator: the zeros set here end each text, so this has to come first.
    std::memset(request.bytes, 0, sizeof request.bytes);
    PutUint32(&request, 0, vok::kConfigRequestSize);
    PutText(&request, vok::kConfigOffsetProduct, ConfigProductName);
    PutText(&request, vok::kConfigOffsetModule, ConfigModuleName);
    PutText(&request, vok::kConfigOffsetVersion, fileVersion);
    PutUint32(&request, vok::kConfigOffsetFlags, ConfigSourceFlags);
    PutUint32(&request, vok::kConfigOffsetTimeout, ConfigTimeoutMs);
    return request;
}

bool FetchCloudRecommendation(CloudRecommendation* record) {
    if (!record) return false;
    CVokPublicDLLHelper& util = CVokUtilExportFuncs();
    if (!util.CreateObjectEntry()) return false;
    vok::VokPtr<vok::IVokConfigClient> client;
    if (vok::Failed(util.CreateObject(vok::kClsidConfigClient, client.Out())) || !client) {
        return false;
    }
    const ConfigRequest request = MakeConfigRequest(ExeFileVersion());
    if (vok::Failed(client->Configure(&request, CloudSectionName))) return false;
    vok::VokPtr<vok::IVokConfigSection> section;
    if (vok::Failed(client->OpenSection(CloudSectionName, section.OutTyped())) || !section) {
        return false;
    }
    if (section->SectionState() == vok::kSectionUnusable) return false;
    for (const auto& [key, field] : kKeys) {
        vok::VokPtr<vok::IVokConfigValue> value;
        const wchar_t* text = nullptr;
        if (vok::Succeeded(section->GetValue(key, value.OutTyped())) && value) {
            text = value->GetText();
        }
        // A missing key or a null text becomes an empty field and does not fail the fetch. The
        // assignment also replaces whatever the caller's record held, and copies the text while
        // value is still in scope.
        record->*field = text ? text : L"";
    }
    return true;
}

std::wstring ExeFileVersion() {
    const auto version = platform::ReadFileVersion(platform::ProgramFileName());
    // Without a version the result is empty, and MakeConfigRequest leaves that field all zeros.
    if (!version) return {};
    return platform::AnsiToWide(platform::FormatFileVersion(*version));
}

}  // namespace online
