/*
 * The constructor puts the lasting options on one libcurl handle, and Exchange changes just the
 * request bytes and the time-out before running it. The handle, its lists and the buffers libcurl
 * writes to sit together in the heap-held Transfer, so the pointers libcurl keeps stay valid
 * between calls. Exchange records the connection figures first, then checks the transfer result,
 * the status and the content type in that order. The first check that fails leaves its reason in
 * failure_ and the caller's reply as it was.
 */
#include "online/doh_client.h"

#include <curl/curl.h>

#include <utility>

#include "online/curl_handles.h"
#include "online/http_request.h"

namespace online {
namespace {

constexpr const char* DnsMessageType = "application/dns-message";

size_t WriteBody(char* data, size_t size, size_t count, void* body) {
    return AppendBody(data, size, count, body);
}

}  // namespace

struct DohClient::Transfer {
    // Declared before the handle, so the handle goes first.
    HeaderList headers;
    HeaderList resolve;
    EasyHandle handle;
    std::string url;
    std::string caFile;
    std::string body;
    char error[CURL_ERROR_SIZE] = {};
};

DohClient::DohClient(std::string url, std::string host, uint16_t port,
                     const platform::IpAddress& address, std::string caFile)
    : transfer_(std::make_unique<Transfer>()) {
    Transfer& t = *transfer_;
    t.url = std::move(url);
    t.caFile = std::move(caFile);
    t.handle.reset(curl_easy_init());
    if (!t.handle) return;
    CURL* h = t.handle.get();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/dns-message");
    if (headers) headers = curl_slist_append(headers, "Accept: application/dns-message");
    t.headers.reset(headers);
    // The host is reached at the address given, whatever the system's resolver says.
    const std::string literal = platform::FormatIpAddress(address);
    // libcurl's resolve entry has the form host:port:address. An IPv6 literal goes in brackets to
    // keep its own colons apart from the separators, as in "dns.example:443:[2001:db8::1]".
    const std::string entry = host + ":" + std::to_string(port) + ":" +
                              (address.v6 ? "[" + literal + "]" : literal);
    t.resolve.reset(curl_slist_append(nullptr, entry.c_str()));

    curl_easy_setopt(h, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers.get());
    curl_easy_setopt(h, CURLOPT_RESOLVE, t.resolve.get());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, WebRequestTimeoutMs);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t.caFile.empty()) {
        // The lab's CA alone, not beside the system's store.
        curl_easy_setopt(h, CURLOPT_CAINFO, t.caFile.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t.body);
}

DohClient::~DohClient() = default;

bool DohClient::Exchange(const std::vector<uint8_t>& query, std::vector<uint8_t>* reply,
                         float* elapsedMs, long timeoutMs) {
    failure_.clear();
    Transfer& t = *transfer_;
    if (!t.handle) {
        failure_ = "no transfer handle";
        return false;
    }
    CURL* h = t.handle.get();
    // WriteBody appends, so bytes left from the previous exchange would otherwise stand in front
    // of this reply.
    t.body.clear();
    t.error[0] = '\0';
    // libcurl does not copy these bytes, so query must stay unchanged until the transfer returns.
    // The size is given because a DNS message contains zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, query.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(query.size()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    const CURLcode code = curl_easy_perform(h);

    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    curl_off_t appConnect = 0, preTransfer = 0, total = 0;
    curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &appConnect);
    curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &preTransfer);
    curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &total);
    // Counted before the result is checked, so a connection opened by an exchange that then fails
    // is included; a reused connection adds 0. The microseconds become milliseconds, 45000 giving
    // 45.0, and later connections do not replace the first time kept.
    if (connects > 0) {
        connections_ += connects;
        if (handshakeMs_ < 0 && appConnect > 0) handshakeMs_ = static_cast<float>(appConnect) / 1000.0f;
    }
    if (code != CURLE_OK) {
        // The error buffer usually holds more detail than the general text for the code, which
        // serves when the buffer is empty.
        failure_ = t.error[0] ? t.error : curl_easy_strerror(code);
        return false;
    }
    long version = 0, status = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    httpVersion_ = version == CURL_HTTP_VERSION_2_0 ? "2" : version == CURL_HTTP_VERSION_1_1 ? "1.1" : "1.0";
    char* type = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
    if (status != 200) {
        failure_ = "HTTP status " + std::to_string(status);
        return false;
    }
    // A prefix match, so parameters after the media type are accepted. The null test must come
    // first, as a reply may carry no content type.
    if (!type || std::string(type).rfind(DnsMessageType, 0) != 0) {
        failure_ = std::string("the reply is ") + (type ? type : "of no type") + ", not " + DnsMessageType;
        return false;
    }
    // With total at 80000 and preTransfer at 50000 microseconds, the time reported below is 30.0
    // ms.
    reply->assign(t.body.begin(), t.body.end());
    // From the request to the whole reply: the connection's set-up is not the query's.
    if (elapsedMs) *elapsedMs = static_cast<float>(total - preTransfer) / 1000.0f;
    return true;
}

}  // namespace online
