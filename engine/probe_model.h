// engine/probe_model: the records and fixed tables the optimization engine and the user
// interface share.
//
// A candidate row (DnsCandidate), one site's outcome (SiteTiming), one server's
// measurement over the test sites (ServerMeasurement) and the process-wide measurement
// cache; provider classes and labels; the built-in servers, the test sites and the
// private ranges; the constants that give measurements their meaning.
//
// Server addresses are narrow dotted-quad texts; two addresses are the same server only
// when the texts are byte-for-byte equal.
#pragma once

#include <string>
#include <vector>

namespace engine {

// Recorded for a failed query or web request; also the probe's socket time-outs.
inline constexpr float FailureMs = 5000.0f;
// A time that stands for a failure: a web request that ran into its time-out records a
// little more than FailureMs, and a mean of such requests is no answer either.
constexpr bool IsFailureTime(float ms) { return ms >= FailureMs; }
inline constexpr unsigned FailureTimeoutMs = 5000;
// A mean below this is shown as this (0.01 seconds).
inline constexpr float DisplayFloorMs = 10.0f;
// Ranking value of a record without timings, or of one excluded from a choice.
inline constexpr float ExcludedMs = 5001.0f;
// The maker's pair is preferred only when it averages below this.
inline constexpr float PreferenceThresholdMs = 3000.0f;
// After this many failed queries the remaining sites of a server are not probed.
inline constexpr int FailureLimit = 2;
inline constexpr int TestSiteCount = 6;

// Note texts of a candidate row.
inline constexpr const wchar_t* NoteNoServer = L"   --";
inline constexpr const wchar_t* NoteRisky = L"存在风险";
inline constexpr const wchar_t* NoteTimedOut = L"超时";
inline constexpr const wchar_t* NoteSecondsFormat = L"%.2f秒";
// Provider texts that are not provider labels.
inline constexpr const wchar_t* ProviderLocal = L"本地DNS";
inline constexpr const wchar_t* ProviderIntranet = L"内网DNS";

struct DnsCandidate {
    std::string address;          // may be empty: the adapter has no such server
    std::wstring displayAddress;  // AnsiToWide(address)
    std::wstring provider;        // provider label, may be empty
    std::wstring note;            // empty: waits for its measurement
};

struct SiteTiming {
    float resolveMs = FailureMs;
    float accessMs = FailureMs;
};

struct ServerMeasurement {
    std::string address;
    // Entry i of both lists is the timing of test site i; the lists grow together.
    std::vector<float> resolveMs;
    std::vector<float> accessMs;

    bool HasTimings() const { return !resolveMs.empty() || !accessMs.empty(); }
};

// The process-wide cache: only ever appended to, never cleared while the process runs.
// The worker of a run writes it; the user-interface thread reads it after the run ended.
std::vector<ServerMeasurement>& MeasurementCache();

enum ProviderKind : int {
    ProviderNone = 0,
    ProviderVok = 1,
    Provider114 = 2,
    ProviderGoogle = 3,
};

ProviderKind ProviderOf(const std::string& address);
std::wstring ProviderLabel(const std::string& address);
std::wstring ProviderShortLabel(const std::string& address);

// The four built-in candidates: the maker's second address, its first, 114, Google.
std::vector<std::string> BuiltinServers();
std::vector<std::string> TestSites();
std::vector<std::wstring> TestSiteLabels();

bool IsPrivateAddress(const std::string& address);

// Means with every sample truncated to whole milliseconds and an unsigned 32-bit sum.
// Defined only for a record with timings; an empty list gives 0.
float AverageAccessTime(const ServerMeasurement& record);
float AverageResolveTime(const ServerMeasurement& record);

}  // namespace engine
