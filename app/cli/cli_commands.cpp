#include "app/cli/cli_commands.h"

#include <string>
#include <vector>

#include "app/cli/cli_output.h"
#include "app/cli/cli_progress.h"
#include "engine/candidate_rows.h"
#include "engine/measurement.h"
#include "engine/ranking.h"
#include "platform/text/text_helpers.h"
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

int ApplyPair(const std::string& primary, const std::string& secondary,
              const engine::CurrentServers& current, bool yes, bool historyLoaded, CommandIo& io,
              std::ostream& status) {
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
    if (!history::ApplyPairAndRecord(primary, secondary, current.automatic, current.primary,
                                     current.secondary, &saved)) {
        io.err << "vokdnsopt: the DNS servers of " << adapter
               << " could not be written (refused or failed); nothing was recorded.\n";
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
    status << "Applied " << Pair(primary, secondary) << " to " << adapter << "; the replaced setting ("
           << replaced << ") can be restored (vokdnsopt history).\n";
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
    report.headline = ui::texts::RunHeadline(decision.outcome);
    if (const wchar_t* hint = ui::texts::RunHint(decision.outcome)) report.hint = hint;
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
                     historyLoaded, io, status);
}

int RunApply(const CliOptions& options, CommandIo& io, bool historyLoaded) {
    const engine::CurrentServers current =
        netconfig::AdapterKnown ? engine::ReadCurrentServers() : engine::CurrentServers{};
    return ApplyPair(options.primary, options.alternate, current, options.yes, historyLoaded, io, io.out);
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

int RunRestore(const CliOptions& options, CommandIo& io, bool historyLoaded) {
    if (!netconfig::AdapterKnown) {
        io.err << "vokdnsopt: no active network adapter; nothing was changed.\n";
        return ExitWriteFailed;
    }
    const std::string adapter = netconfig::ActiveAdapter().adapterName;
    if (options.automatic) {
        // No static setting to remove: the adapter already has what was asked for, and
        // the removal would only fail on the missing value.
        std::string primary, secondary;
        if (!netconfig::ReadStaticDns(&primary, &secondary)) {
            io.out << adapter << " already uses automatic servers.\n";
            return ExitDone;
        }
        if (!netconfig::ClearStaticDns()) {
            io.err << "vokdnsopt: " << adapter << " could not be set back to automatic servers.\n";
            return ExitWriteFailed;
        }
        io.out << adapter << " uses automatic servers again.\n";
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
    if (!history::RestoreEntry(entry)) {
        io.err << "vokdnsopt: entry " << entry << " could not be restored to " << adapter
               << " (refused or failed); it is kept.\n";
        return ExitWriteFailed;
    }
    history::DeleteRestoreEntry(entry);
    if (!history::SaveHistory()) {
        io.err << "vokdnsopt: the history file could not be written; entry " << entry
               << " will be listed again.\n";
    }
    io.out << "Restored " << Pair(record.primary, record.secondary) << " to " << adapter << ".\n";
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
