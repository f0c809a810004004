// VokUtil: the maker's utility library. Entries "InitLibs" and "CreateObject"; the one
// class it creates is the configuration client, which serves sections of the cloud
// settings.
//
// The settings URL comes from VokUtil.conf beside this library (a line
// "cloud_settings_url = <url>"), replaced by the lab file that VOKDNSOPT_LAB names in
// end-to-end tests. Configure fetches the document (http or https only, bounded in
// size and time) and caches it; when the fetch fails the cached copy from the same URL
// serves. Without a URL, or without any document, every section is unusable.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "components/include/vok_object.h"
#include "components/vokutil/settings_document.h"
#include "platform/text/text_helpers.h"
#include "platform/process/paths.h"
#include "platform/process/settings_file.h"

using namespace vok;

extern "C" __attribute__((visibility("default"))) VokResult CreateObject(const Guid& classId,
                                                                         void** object);

namespace {

constexpr size_t kMaxFetchBytes = 1 << 20;
constexpr uint32_t kDefaultTimeoutMs = 5000;
constexpr uint32_t kMaxTimeoutMs = 60000;

uint32_t ReadUint32(const ConfigRequestBytes& request, size_t offset) {
    const uint8_t* p = request.bytes + offset;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The first unit of a zero-terminated UTF-16 field, so an empty field can be told.
bool FieldEmpty(const ConfigRequestBytes& request, size_t offset) {
    return request.bytes[offset] == 0 && request.bytes[offset + 1] == 0;
}

std::string LibraryFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&CreateObject), &info) || !info.dli_fname) return {};
    return platform::ParentPath(info.dli_fname);
}

// The lab file's address wins over the one beside the library; a file that does not read
// gives none.
std::string ConfiguredUrl() {
    constexpr const char* kKey = "cloud_settings_url";
    std::string url;
    const std::string folder = LibraryFolder();
    if (!folder.empty()) {
        const auto beside = platform::ReadSettingsFile(folder + "/VokUtil.conf");
        url = platform::SettingsValue(beside, kKey).value_or("");
    }
    if (const char* lab = std::getenv("VOKDNSOPT_LAB"); lab && *lab) {
        if (auto value = platform::SettingsValue(platform::ReadSettingsFile(lab), kKey)) url = *value;
    }
    return url;
}

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    if (body->size() + bytes > kMaxFetchBytes) return 0;
    body->append(data, bytes);
    return bytes;
}

// The body of a successful (2xx) GET, empty otherwise.
std::string Fetch(const std::string& url, uint32_t timeoutMs) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return {};
    std::string body;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(h) != CURLE_OK) return {};
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300 ? body : std::string();
}

class ConfigValue final : public VokObject<IVokConfigValue, kIidConfigValue> {
  public:
    explicit ConfigValue(std::wstring text) : text_(std::move(text)) {}
    const wchar_t* GetText() override { return text_.c_str(); }

  private:
    const std::wstring text_;
};

class ConfigSection final : public VokObject<IVokConfigSection, kIidConfigSection> {
  public:
    explicit ConfigSection(vokutil::SectionData data) : data_(std::move(data)) {}

    VokResult GetValue(const wchar_t* key, IVokConfigValue** value) override {
        if (!key || !value) return kPointer;
        *value = nullptr;
        if (data_.state != kSectionUsable) return kFail;
        const auto it = data_.values.find(key);
        if (it == data_.values.end()) return kNotFound;
        return HandOut<IVokConfigValue>(new (std::nothrow) ConfigValue(it->second),
                                        reinterpret_cast<void**>(value));
    }
    int32_t SectionState() override { return data_.state; }

  private:
    const vokutil::SectionData data_;
};

class ConfigClient final : public VokObject<IVokConfigClient, kIidConfigClient> {
  public:
    VokResult Configure(const ConfigRequestBytes* request, const wchar_t* section) override {
        if (!request) return kPointer;
        if (ReadUint32(*request, 0) != kConfigRequestSize) return kInvalidArg;
        if (FieldEmpty(*request, kConfigOffsetProduct) ||
            FieldEmpty(*request, kConfigOffsetModule)) {
            return kInvalidArg;
        }
        (void)section;  // sections are opened by name; all of the document is kept
        uint32_t timeoutMs = ReadUint32(*request, kConfigOffsetTimeout);
        if (timeoutMs == 0) timeoutMs = kDefaultTimeoutMs;
        if (timeoutMs > kMaxTimeoutMs) timeoutMs = kMaxTimeoutMs;
        const bool fetch = (ReadUint32(*request, kConfigOffsetFlags) & kConfigFlagFetch) != 0;

        std::lock_guard lock(mutex_);
        configured_ = true;
        document_.clear();
        const std::string url = ConfiguredUrl();
        if (url.empty()) return kOk;
        if (fetch) {
            const std::string body = Fetch(url, timeoutMs);
            if (auto fetched = vokutil::ParseSettingsDocument(body)) {
                vokutil::WriteSettingsCache(url, body);
                document_ = std::move(*fetched);
                return kOk;
            }
        }
        if (auto cached = vokutil::ReadSettingsCache(url)) document_ = std::move(*cached);
        return kOk;
    }

    VokResult OpenSection(const wchar_t* name, IVokConfigSection** section) override {
        if (!name || !section) return kPointer;
        *section = nullptr;
        std::lock_guard lock(mutex_);
        if (!configured_) return kFail;
        vokutil::SectionData data;
        data.state = kSectionUnusable;
        if (const auto it = document_.find(name); it != document_.end()) data = it->second;
        return HandOut<IVokConfigSection>(new (std::nothrow) ConfigSection(std::move(data)),
                                          reinterpret_cast<void**>(section));
    }

  private:
    std::mutex mutex_;
    bool configured_ = false;
    vokutil::SettingsDocument document_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) VokResult CreateObject(const Guid& classId,
                                                                         void** object) {
    if (!object) return kPointer;
    *object = nullptr;
    if (classId == kClsidConfigClient) {
        return HandOut<IVokConfigClient>(new (std::nothrow) ConfigClient, object);
    }
    return kClassNotAvailable;
}

extern "C" __attribute__((visibility("default"))) int32_t InitLibs(VokExportTable* table) {
    return FillExportTable(table, &CreateObject);
}
