#include "app/cli/cli_commands.h"

#include <string>
#include <vector>

#include "app/cli/cli_output.h"
#include "app/cli/cli_progress.h"
#include "engine/candidate_rows.h"
#include "engine/measurement.h"
#include "engine/ranking.h"
#include "platform/text/text_helpers.h"
#include "history/history_places.h"
#include "history/restore.h"
#include "netconfig/adapter_discovery.h"
#include "netconfig/dns_settings.h"
#include "online/risk_list.h"
#include "ui/text_catalogue.h"

namespace cli {
namespace {

constexpr const char* kForceHint = "Run again with --force to measure anyway.";

std::string Pair(const std::string& primary, const std::string& secondary) {
    if (primary.empty() && secondary.empty()) return "automatic servers";
    return (primary.empty() ? "-" : primary) + (secondary.empty() ? "" : ", " + secondary);
}

void Print(const RunReport& report, const CliOptions& options, std::ostream& out) {
    switch (options.format) {
        case OutputFormat::Json: out << FormatRunJson(report); break;
        case OutputFormat::Csv: out << FormatRunCsv(report); break;
        case OutputFormat::Table: out << FormatRunTable(report, options.verbose); break;
    }
    out.flush();
}

// Nothing is written unless the setting it replaces can be recorded for the way back.
bool CanRecord(bool historyLoaded, std::ostream& err) {
    if (historyLoaded) return true;
    err << "vokdnsopt: the history file " << history::HistoryFilePath()
        << " cannot be opened (is VokDnsOpt running?); nothing was changed.\n";
    return false;
}

// Asks on err, reads one line of in; only "y" or "yes" agrees.
bool Confirmed(const std::string& question, CommandIo& io) {
    io.err << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(io.in, answer)) {
        io.err << "\n(no answer)\n";
        return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

void PrintReason(const std::string& reason, std::ostream& err) {
    if (!reason.empty()) err << "vokdnsopt: the system said: " << reason << "\n";
}

std::vector<std::string> Servers(const std::string& primary, const std::string& secondary) {
    std::vector<std::string> servers;
    if (!primary.empty()) servers.push_back(primary);
    if (!secondary.empty()) servers.push_back(secondary);
    return servers;
}

int ApplyPair(const std::string& primary, const std::string& secondary,
              const engine::CurrentServers& current, bool yes, bool historyLoaded, CommandIo& io,
              std::ostream& status, bool json) {
    if (!netconfig::AdapterKnown) {
        io.err << "vokdnsopt: no active network adapter; nothing was changed.\n";
        return ExitWriteFailed;
    }
    if (!CanRecord(historyLoaded, io.err)) return ExitWriteFailed;
    const std::string adapter = netconfig::ActiveAdapter().adapterName;
    if (!yes && !Confirmed("Set the DNS servers of " + adapter + " to " + Pair(primary, secondary) + "?", io)) {
        io.err << "Not applied (--yes applies without asking).\n";
        return ExitWriteFailed;
    }
    bool saved = false;
    netconfig::DnsChange change;
    const bool inEffect = history::ApplyPairAndRecord(primary, secondary, current.automatic, current.primary,
                                                      current.secondary, &saved, &change);
    const bool recorded = change.written || change.changed;
    if (json) {
        io.out << FormatChangeJson({"apply", adapter, Servers(primary, secondary), inEffect, recorded && saved,
                                    change.nowInEffect, change.reason});
    }
    if (!recorded) {
        io.err << "vokdnsopt: the DNS servers of " << adapter
               << " could not be written (refused or failed); nothing was recorded.\n";
        PrintReason(change.reason, io.err);
        return ExitWriteFailed;
    }
    const std::string replaced = current.automatic ? "automatic servers" : Pair(current.primary, current.secondary);
    // The record lives in this process only: unsaved, it is gone when the process ends.
    if (!saved) {
        io.err << "vokdnsopt: applied " << Pair(primary, secondary) << " to " << adapter
               << ", but the history file could not be written; the replaced setting (" << replaced
               << ") cannot be restored with vokdnsopt restore.\n";
        return ExitWriteFailed;
    }
    if (!inEffect) {
        io.err << "vokdnsopt: " << Pair(primary, secondary) << " did not take effect on " << adapter
               << (change.written ? "" : " (the change was refused part way)") << "; it now uses "
               << InEffectText(change.nowInEffect) << ". The replaced setting (" << replaced
               << ") was recorded and can be restored (vokdnsopt history).\n";
        PrintReason(change.reason, io.err);
        return ExitWriteFailed;
    }
    status << "Applied " << Pair(primary, secondary) << " to " << adapter << "; the replaced setting ("
           << replaced << ") can be restored (vokdnsopt history).\n"
           << adapter << " now uses " << InEffectText(change.nowInEffect) << ".\n";
    return ExitDone;
}

void FillAdapter(RunReport* report) {
    const platform::AdapterInfo adapter = netconfig::ActiveAdapter();
    report->adapterName = adapter.adapterName;
    report->adapterDescription = adapter.description;
    report->adapterAddress = adapter.ipAddress;
}

void FillCurrent(const engine::CurrentServers& current, RunReport* report) {
    report->currentPrimary = current.primary;
    report->currentSecondary = current.secondary;
    report->currentAutomatic = current.automatic;
}

RowResult RowOf(const engine::DnsCandidate& candidate, bool current) {
    RowResult row;
    row.address = candidate.address;
    row.provider = candidate.provider;
    row.note = candidate.note;
    row.current = current;
    return row;
}

int NothingMeasured(RunReport* report, Outcome outcome, const CliOptions& options, CommandIo& io) {
    report->outcome = outcome;
    if (outcome == Outcome::NoNetwork) {
        report->headline = ui::texts::NoNetworkHeadline;
        report->hint = ui::texts::NoNetworkAdvice;
    }
    Print(*report, options, io.out);
    return ExitNothingMeasured;
}

int RunMeasure(const CliOptions& options, CommandIo& io, bool historyLoaded) {
    // A pair that could not be applied is not worth the whole run.
    if (options.apply && !CanRecord(historyLoaded, io.err)) return ExitWriteFailed;
    RunReport report;
    report.sites = engine::TestSites();
    if (!netconfig::AdapterKnown) return NothingMeasured(&report, Outcome::NoNetwork, options, io);
    FillAdapter(&report);
    const engine::CurrentServers current = engine::ReadCurrentServers();
    FillCurrent(current, &report);

    if (!options.force && engine::IsIntranetSetting(current)) {
        for (const auto& row : engine::IntranetRows(current)) report.rows.push_back(RowOf(row, true));
        report.headline = ui::texts::IntranetNotice;
        report.hint = platform::AnsiToWide(kForceHint);
        return NothingMeasured(&report, Outcome::Intranet, options, io);
    }
    if (!netconfig::HasUsableAddress()) return NothingMeasured(&report, Outcome::NoNetwork, options, io);

    const bool withCurrent = !options.noCurrent;
    std::vector<engine::DnsCandidate> rows;
    if (withCurrent) rows = engine::CurrentRows(current);
    const size_t currentRows = rows.size();
    engine::AppendRows(&rows, options.servers.empty() ? engine::BuiltinRows()
                                                      : engine::BuiltinRows(options.servers));

    // One run per process, as the ranking expects: cache record i belongs to row i.
    {
        ProgressLine progress(io.err, io.progress);
        for (size_t i = 0; i < rows.size(); ++i) {
            progress.BeginRow(i, rows.size(), rows[i].address);
            std::wstring note;
            if (engine::MeasureCandidate(rows[i], &note, [&](size_t site, size_t count) {
                    progress.BeginSite(site, count);
                })) {
                rows[i].note = note;
            }
        }
        progress.Finish();
    }

    const auto& cache = engine::MeasurementCache();
    for (size_t i = 0; i < rows.size(); ++i) {
        RowResult row = RowOf(rows[i], i < currentRows);
        const engine::ServerMeasurement& record = cache[i];
        for (size_t s = 0; s < record.accessMs.size() && s < record.resolveMs.size(); ++s) {
            row.sites.push_back({s < report.sites.size() ? report.sites[s] : std::string(),
                                 record.resolveMs[s], record.accessMs[s]});
        }
        if (record.HasTimings()) {
            row.meanResolveMs = engine::AverageResolveTime(record);
            row.meanAccessMs = engine::AverageAccessTime(record);
        }
        report.rows.push_back(std::move(row));
    }
    report.rankingValues = engine::RankingValues(cache);

    const engine::RunDecision decision = engine::DecideRunEnd(current.automatic, withCurrent);
    report.headline = decision.headline;
    report.hint = decision.hint;
    switch (decision.outcome) {
        case engine::RunOutcome::AllSitesTimedOut: report.outcome = Outcome::AllSitesTimedOut; break;
        case engine::RunOutcome::CurrentIsBest: report.outcome = Outcome::CurrentIsBest; break;
        case engine::RunOutcome::Recommend: report.outcome = Outcome::Recommend; break;
    }
    report.hasPair = decision.ranked && decision.primary < rows.size() && decision.alternate < rows.size();
    report.primary = decision.primary;
    report.alternate = decision.alternate;
    Print(report, options, io.out);

    if (report.outcome == Outcome::AllSitesTimedOut) return ExitNothingMeasured;
    if (!options.apply) return ExitDone;
    // The document on out stays alone when it is for a program.
    std::ostream& status = options.format == OutputFormat::Table ? io.out : io.err;
    if (report.outcome != Outcome::Recommend || !report.hasPair) {
        status << "Nothing to apply: the current servers are already the best.\n";
        return ExitDone;
    }
    const std::string& primary = rows[report.primary].address;
    const std::string& alternate = rows[report.alternate].address;
    // A run of one server gives it as both; the setting then holds it once.
    return ApplyPair(primary, alternate == primary ? std::string() : alternate, current, options.yes,
                     historyLoaded, io, status, false);
}

int RunApply(const CliOptions& options, CommandIo& io, bool historyLoaded) {
    const engine::CurrentServers current =
        netconfig::AdapterKnown ? engine::ReadCurrentServers() : engine::CurrentServers{};
    const bool json = options.format == OutputFormat::Json;
    return ApplyPair(options.primary, options.alternate, current, options.yes, historyLoaded, io,
                     json ? io.err : io.out, json);
}

void WarnWithoutHistory(bool historyLoaded, std::ostream& err) {
    if (historyLoaded) return;
    err << "vokdnsopt: the history file " << history::HistoryFilePath()
        << " cannot be opened (is VokDnsOpt running?); its records are not shown.\n";
}

int RunHistory(const CliOptions& options, CommandIo& io, bool historyLoaded) {
    WarnWithoutHistory(historyLoaded, io.err);
    std::vector<HistoryLine> lines;
    for (size_t i = 0; i < history::RestoreEntryCount(); ++i) {
        HistoryLine line;
        if (!history::GetRestoreEntry(i, &line.record)) continue;
        line.number = i;
        line.backup = i >= history::HistoryRecordCount();
        const std::string& p = line.record.primary;
        const std::string& s = line.record.secondary;
        line.primaryRisky = !p.empty() && online::IsRiskyServer(p);
        line.secondaryRisky = !s.empty() && online::IsRiskyServer(s);
        line.primaryLabel = engine::ProviderShortLabel(p);
        line.secondaryLabel = engine::ProviderShortLabel(s);
        lines.push_back(std::move(line));
    }
    io.out << (options.format == OutputFormat::Json ? FormatHistoryJson(lines) : FormatHistoryTable(lines));
    return ExitDone;
}

// resolved knows static servers only by the "~." domain set with them: servers on the
// link without it, on a link this program changed and has not restored, are left over
// from a change whose rollback was refused.
bool LeftOverOfOurs(const std::optional<std::vector<std::string>>& inEffect) {
    const platform::DnsPlace here = netconfig::CurrentDnsPlace();
    return here.backend == "systemd-resolved" && inEffect && !inEffect->empty() && history::HasRecordOn(here);
}

int RunRestore(const CliOptions& options, CommandIo& io, bool historyLoaded) {
    if (!netconfig::AdapterKnown) {
        io.err << "vokdnsopt: no active network adapter; nothing was changed.\n";
        return ExitWriteFailed;
    }
    const bool json = options.format == OutputFormat::Json;
    std::ostream& status = json ? io.err : io.out;
    const std::string adapter = netconfig::ActiveAdapter().adapterName;
    if (options.automatic) {
        // No static setting to remove: the adapter already has what was asked for, and
        // the removal would only fail on the missing value.
        std::string primary, secondary;
        netconfig::DnsChange change;
        if (!netconfig::ReadStaticDns(&primary, &secondary)) {
            change.nowInEffect = netconfig::ServersInEffect();
            if (LeftOverOfOurs(change.nowInEffect)) {
                // Servers a refused rollback of ours left on the link: they do not read
                // as static there, but they are no automatic ones either.
                platform::DnsPlace automatic = netconfig::CurrentDnsPlace();
                automatic.servers.clear();
                automatic.ignoreAutoDns = false;
                change.inEffect = platform::GetDnsConfig().RestorePlace(automatic) == platform::PlaceRestore::Done;
                if (!change.inEffect) change.reason = netconfig::LastChangeError();
                change.nowInEffect = netconfig::ServersInEffect();
                if (change.inEffect) status << adapter << " uses automatic servers again.\n";
            } else {
                change.inEffect = true;
                status << adapter << " already uses automatic servers.\n";
            }
        } else {
            change = netconfig::ChangeToAutomatic();
            if (change.inEffect) status << adapter << " uses automatic servers again.\n";
        }
        if (json) {
            io.out << FormatChangeJson({"restore", adapter, {}, change.inEffect, false, change.nowInEffect,
                                        change.reason});
        }
        if (!change.inEffect) {
            io.err << "vokdnsopt: " << adapter << " could not be set back to automatic servers; it uses "
                   << InEffectText(change.nowInEffect) << ".\n";
            PrintReason(change.reason, io.err);
            return ExitWriteFailed;
        }
        status << adapter << " now uses " << InEffectText(change.nowInEffect) << ".\n";
        return ExitDone;
    }
    // A restored entry leaves the history; without the file it would stay listed there
    // (and in a running window) though its setting was written.
    if (!CanRecord(historyLoaded, io.err)) return ExitWriteFailed;
    const size_t entry = *options.entry;
    history::OptimizeRecord record;
    if (!history::GetRestoreEntry(entry, &record)) {
        io.err << "vokdnsopt restore: there is no entry " << entry << " (vokdnsopt history lists them).\n";
        return ExitUsage;
    }
    const history::RestoreAction action = history::PrepareRestore(entry);
    const platform::DnsPlace now = netconfig::CurrentDnsPlace();
    // The change was made on another profile than the one in use: it goes back there.
    const bool elsewhere = action.place && !(now.backend == action.place->backend && now.id == action.place->id);
    const std::string target =
        elsewhere ? "the " + action.place->backend + " profile " + action.place->id + " (not in use now)" : adapter;
    const history::RestoreOutcome outcome = history::RestoreWithOutcome(action);
    if (json) {
        io.out << FormatChangeJson({"restore", adapter, Servers(record.primary, record.secondary), outcome.done,
                                    false, outcome.nowInEffect, outcome.reason});
    }
    if (outcome.placeGone) {
        io.err << "vokdnsopt: entry " << entry << " was recorded on the " << action.place->backend << " profile "
               << action.place->id << ", which no longer exists; nothing was changed and the entry is kept.\n";
        return ExitWriteFailed;
    }
    if (!outcome.done) {
        io.err << "vokdnsopt: entry " << entry << " could not be restored to " << target
               << " (refused or failed); it is kept. " << adapter << " uses " << InEffectText(outcome.nowInEffect)
               << ".\n";
        PrintReason(outcome.reason, io.err);
        return ExitWriteFailed;
    }
    history::DeleteRestoreEntry(entry);
    if (!history::SaveHistory()) {
        io.err << "vokdnsopt: the history file could not be written; entry " << entry
               << " will be listed again.\n";
    }
    status << "Restored " << Pair(record.primary, record.secondary) << " to " << target << ".\n"
           << adapter << " now uses " << InEffectText(outcome.nowInEffect) << ".\n";
    return ExitDone;
}

}  // namespace

int RunCommand(const CliOptions& options, CommandIo& io, bool historyLoaded) {
    switch (options.command) {
        case Command::Measure: return RunMeasure(options, io, historyLoaded);
        case Command::Apply: return RunApply(options, io, historyLoaded);
        case Command::History: return RunHistory(options, io, historyLoaded);
        case Command::Restore: return RunRestore(options, io, historyLoaded);
    }
    return ExitUsage;
}

}  // namespace cli
