// online/http_request: every HTTP transfer of the program, over libcurl.
//
// EnsureNetLibrary prepares libcurl once per process (thread-safe; a failure is final
// for the process) and must have succeeded before any request is made. The requests:
//   TimedWebRequest  a HEAD for "/" on the web port of an address, timed; used to
//                    measure how fast a test site answers at a resolved address
//   HttpGet          url + "?" + query, nothing encoded, 60 s; the location query
//   HttpPostForm     one multipart part per field, in order, 60 s; the usage report
// Each request owns its transfer handle, header list and form for one call only, so
// requests on different threads may run at the same time. Failures are results: an
// empty or partial body, or false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace online {

// One part of a multipart form: a name and its value, narrow byte texts.
struct FormField {
    std::string name;
    std::string value;
};

inline constexpr long WebRequestTimeoutMs = 5000;
inline constexpr long HttpTimeoutSeconds = 60;

// True when libcurl is initialised for the process. The first call initialises it
// (and registers the global cleanup for process exit); later calls only read the state.
bool EnsureNetLibrary();

// HEAD request for "/" on port app::Settings().webPort of address (network byte order)
// with "Host: <host>", 5000 ms time-out, no redirects. Whatever the transfer's outcome
// (an answer of any status, a refusal, an error, the time-out) the call counts as made:
// true, with the elapsed milliseconds of the whole transfer. False only when no transfer
// handle or no clock reading can be had; elapsedMs is then left alone.
bool TimedWebRequest(const std::string& host, uint32_t address, float* elapsedMs);

// How a timed request ended.
enum class WebOutcome {
    NotMade,   // no transfer handle or clock reading: nothing was timed
    Answered,  // an HTTP answer of any status arrived
    TimedOut,  // the time-out ran out first
    Failed,    // refused, reset or another transfer error before an answer
};
struct WebTiming {
    WebOutcome outcome = WebOutcome::NotMade;
    float elapsedMs = 0;  // the whole transfer; meaningful unless NotMade
};
// The same request with its own time-out, telling how it ended.
WebTiming TimeWebRequest(const std::string& host, uint32_t address, long timeoutMs);

// Bodies are the bytes received, in arrival order, undecoded; empty on failure.
std::string HttpGet(const std::string& url, const std::string& query);
std::string HttpPostForm(const std::string& url, const std::vector<FormField>& fields);

// The transfers' write function: appends size * count bytes to the std::string that
// body points to and takes them all; 0 (which stops the transfer) without data or body.
size_t AppendBody(const char* data, size_t size, size_t count, void* body);

// Replaces libcurl's global init (for tests of the failure path; call before the first
// EnsureNetLibrary). The function gets the init flags and returns 0 on success.
using GlobalInitFunction = int (*)(long flags);
void SetGlobalInitForTesting(GlobalInitFunction init);

}  // namespace online
