// engine/candidate_rows: the rows a run measures, from the adapter's current servers.
//
// A run's list starts with the adapter's current primary and secondary (rows 0 and 1,
// either may be empty), then the built-in servers (rows 2 to 5). A current server that
// is empty or risky carries its note from the start and is never measured. Static
// current servers on a private address, in a network whose gateway answers, make the
// intranet case: the run warns and measures nothing. Every front end (the main window,
// the terminal) assembles its rows here and measures them with MeasureCandidate, so
// both measure the same rows in the same order.
//
//   CurrentServers current = ReadCurrentServers();
//   if (!current.automatic && IsIntranetSetting(current)) { ... IntranetRows(current) ... }
//   std::vector<DnsCandidate> rows = CurrentRows(current);
//   AppendRows(&rows, BuiltinRows());
//   for (const DnsCandidate& row : rows) MeasureCandidate(row, &note);
#pragma once

#include <string>
#include <vector>

#include "engine/measurement.h"
#include "engine/probe_model.h"

namespace engine {

struct CurrentServers {
    std::string primary;
    std::string secondary;
    bool automatic = false;  // no static setting: the adapter's automatic servers
};

// The static NameServer setting when it names a primary, else the automatic servers.
// withIpv6 (the terminal): IPv6 automatic servers too, and servers used over DNS over
// TLS as their tls:// texts. Runs on the user-interface thread (it reads the registry).
CurrentServers ReadCurrentServers(bool withIpv6 = false);

// The intranet test for static servers: the adapter has a usable address, its gateway
// answers (an ARP wait of about a second: keep it off a thread that must stay
// responsive), no history record holds automatic servers, and the primary or the
// secondary is a private address. Always false for automatic servers.
bool IsIntranetSetting(const CurrentServers& current);

DnsCandidate MakeCandidate(const std::string& address, const std::wstring& provider,
                           const std::wstring& note = {});

// Rows 0 and 1 of the intranet case: provider "内网DNS" for a private address, else
// "本地DNS"; no notes.
std::vector<DnsCandidate> IntranetRows(const CurrentServers& current);
// Rows 0 and 1 of a run: provider "本地DNS", note "   --" for an empty address, "存在风险"
// for a risky one (IsRiskyServer, user-interface thread), else empty.
std::vector<DnsCandidate> CurrentRows(const CurrentServers& current);
// One row per address with its provider label and no note; the built-in servers by
// default.
std::vector<DnsCandidate> BuiltinRows(const std::vector<std::string>& addresses = BuiltinServers());
void AppendRows(std::vector<DnsCandidate>* rows, const std::vector<DnsCandidate>& more);

// Measures one row, appending exactly one cache record. A row with a note is not
// measured (a record without timings) and gives false; otherwise *note becomes the
// measured row's note ("超时" or "%.2f秒") and the result is true. observer hears of
// each site as MeasureServer begins it. Worker thread.
bool MeasureCandidate(const DnsCandidate& row, std::wstring* note,
                      const SiteObserver& observer = {});

}  // namespace engine
