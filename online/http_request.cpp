/*
 * Brings libcurl up once under a lock, then runs blocking transfers, each on a handle of its own.
 * The requests test the shared state without starting the library, so a caller that skipped
 * EnsureNetLibrary gets an empty body or NotMade. Received bytes reach the caller's string through
 * WriteCallback and AppendBody. The timed request reports how it ended, while HttpGet and
 * HttpPostForm return just the bytes that arrived.
 */
#include "online/http_request.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "app/settings.h"
#include "online/curl_handles.h"
#include "platform/process/clock.h"
#include "platform/net/inet.h"

namespace online {
namespace {

enum NetState : uint32_t { StateNotTried = 0, StateLoaded = 1, StateFailed = 2 };

// The process-wide record: the lock serialises the one initialisation; the state is
// read without it afterwards. Never destroyed, so a thread still running at exit
// finds it intact.
struct NetLibrary {
    std::mutex lock;
    std::atomic<uint32_t> state{StateNotTried};
};

NetLibrary& Library() {
    static NetLibrary* const library = new NetLibrary;
    return *library;
}

int DefaultGlobalInit(long flags) { return static_cast<int>(curl_global_init(flags)); }
std::atomic<GlobalInitFunction> g_globalInit{DefaultGlobalInit};

// Runs from atexit, registered after a successful initialisation. Taking the lock keeps the
// cleanup from overlapping an initialisation on another thread.
void TeardownNetLibrary() {
    NetLibrary& library = Library();
    std::lock_guard<std::mutex> guard(library.lock);
    if (library.state.load() == StateLoaded) curl_global_cleanup();
    // Not "not tried": nothing may initialise libcurl again while the process ends.
    library.state.store(StateFailed);
}

// The acquire load pairs with the release store in EnsureNetLibrary, so a thread that sees
// StateLoaded also sees the finished initialisation.
bool NetLibraryLoaded() { return Library().state.load(std::memory_order_acquire) == StateLoaded; }

size_t WriteCallback(char* data, size_t size, size_t count, void* body) {
    return AppendBody(data, size, count, body);
}

// Options every transfer shares: where the body goes, and no signals (the transfers
// run on worker and report threads).
void SetBodyTarget(CURL* handle, std::string* body) {
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
}

}  // namespace

void SetGlobalInitForTesting(GlobalInitFunction init) { g_globalInit.store(init); }

bool EnsureNetLibrary() {
    NetLibrary& library = Library();
    switch (library.state.load(std::memory_order_acquire)) {
        case StateLoaded: return true;
        case StateFailed: return false;
        default: break;
    }
    std::lock_guard<std::mutex> guard(library.lock);
    // Looked at again under the lock, because another thread may have finished the initialisation
    // while this one waited. Without this second look libcurl would be initialised twice.
    switch (library.state.load()) {
        case StateLoaded: return true;
        case StateFailed: return false;
        default: break;
    }
    const bool loaded = g_globalInit.load()(CURL_GLOBAL_DEFAULT) == 0;
    // Registered on success alone, so the global cleanup is not scheduled for a failed
    // initialisation.
    if (loaded) std::atexit(TeardownNetLibrary);
    library.state.store(loaded ? StateLoaded : StateFailed, std::memory_order_release);
    return loaded;
}

// libcurl compares the returned count with what it offered and ends the transfer with a write
// error when they differ.
size_t AppendBody(const char* data, size_t size, size_t count, void* body) {
    if (!data || !body) return 0;
    const size_t bytes = size * count;
    static_cast<std::string*>(body)->append(data, bytes);
    return bytes;
}

WebTiming TimeWebRequest(const std::string& host, uint32_t address, long timeoutMs) {
    return TimeWebRequest(host, platform::IpAddress::FromIpv4(address), timeoutMs);
}

WebTiming TimeWebRequest(const std::string& host, const platform::IpAddress& address, long timeoutMs) {
    // Starts as NotMade, so every early return below reports that nothing was timed.
    WebTiming timing;
    int64_t frequency = 0;
    if (!platform::QueryPerformanceFrequency(&frequency) || frequency <= 0) return timing;
    if (!NetLibraryLoaded()) return timing;
    // Declared before the handle, so the list is freed after the handle that points to it.
    HeaderList headers;
    EasyHandle handle(curl_easy_init());
    if (!handle) return timing;
    CURL* h = handle.get();

    // The URL names the bare address, so libcurl would send that as the host. This header replaces
    // it and lets a server with several sites choose the right one.
    headers.reset(curl_slist_append(nullptr, ("Host: " + host).c_str()));
    const std::string literal = platform::FormatIpAddress(address);
    const std::string url = "http://" + (address.v6 ? "[" + literal + "]" : literal) + ":" +
                            std::to_string(app::Settings().webPort) + "/";
    std::string body;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    // The time is that of the resolved address itself, never of a proxy in between.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    SetBodyTarget(h, &body);

    // Read right before the transfer, so the building of the handle and the URL is not timed. If
    // the second reading fails the result is NotMade, although the request was sent.
    int64_t t0 = 0;
    if (!platform::QueryPerformanceCounter(&t0)) return timing;
    const CURLcode code = curl_easy_perform(h);
    int64_t t1 = 0;
    if (!platform::QueryPerformanceCounter(&t1)) return timing;
    // Ticks times 1000 over ticks per second gives milliseconds: 250000 ticks at a frequency of
    // 10000000 make 25.0.
    const int64_t scaled = (t1 - t0) * 1000;
    timing.elapsedMs = static_cast<float>(static_cast<double>(scaled) / static_cast<double>(frequency));
    // libcurl is not told to fail on HTTP errors, so a 404 or 500 also ends with CURLE_OK and
    // counts as Answered.
    timing.outcome = code == CURLE_OK                 ? WebOutcome::Answered
                     : code == CURLE_OPERATION_TIMEDOUT ? WebOutcome::TimedOut
                                                        : WebOutcome::Failed;
    return timing;
}

bool TimedWebRequest(const std::string& host, uint32_t address, float* elapsedMs) {
    return TimedWebRequest(host, platform::IpAddress::FromIpv4(address), elapsedMs);
}

bool TimedWebRequest(const std::string& host, const platform::IpAddress& address, float* elapsedMs) {
    // Any outcome is a completed request: how it ended is not looked at.
    const WebTiming timing = TimeWebRequest(host, address, WebRequestTimeoutMs);
    if (timing.outcome == WebOutcome::NotMade) return false;
    if (elapsedMs) *elapsedMs = timing.elapsedMs;
    return true;
}

// Neither the transfer result nor the HTTP status is looked at: an error page is returned like any
// other body, and a transfer cut short returns the part received. The url must not hold a query
// already, as "?" is added in every case.
std::string HttpGet(const std::string& url, const std::string& query) {
    std::string body;
    if (!NetLibraryLoaded()) return body;
    EasyHandle handle(curl_easy_init());
    if (!handle) return body;
    const std::string full = url + "?" + query;
    curl_easy_setopt(handle.get(), CURLOPT_URL, full.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, HttpTimeoutSeconds);
    SetBodyTarget(handle.get(), &body);
    curl_easy_perform(handle.get());
    return body;
}

std::string HttpPostForm(const std::string& url, const std::vector<FormField>& fields) {
    std::string body;
    if (!NetLibraryLoaded()) return body;
    // Declared before the handle so that the handle is cleaned up first.
    MimeForm form;
    EasyHandle handle(curl_easy_init());
    if (!handle) return body;
    form.reset(curl_mime_init(handle.get()));
    if (form) {
        for (const FormField& field : fields) {
            curl_mimepart* part = curl_mime_addpart(form.get());
            if (!part) continue;
            curl_mime_name(part, field.name.c_str());
            // The explicit length lets a value contain zero bytes, while the name above ends at
            // its first one. libcurl copies both, so the fields need not outlive the form.
            curl_mime_data(part, field.value.data(), field.value.size());
        }
        curl_easy_setopt(handle.get(), CURLOPT_MIMEPOST, form.get());
    }
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, HttpTimeoutSeconds);
    SetBodyTarget(handle.get(), &body);
    curl_easy_perform(handle.get());
    return body;
}

}  // namespace online
