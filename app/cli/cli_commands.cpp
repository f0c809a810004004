#include "app/cli/cli_commands.h"

#include <string>
#include <vector>

#include "app/cli/cli_output.h"
#include "app/cli/cli_plot.h"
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

// Without --yes a person must answer on the terminal; with nobody there the command
// refuses at once, before it measures or changes anything.
bool CanConfirm(bool yes, CommandIo& io) {
    if (yes || io.interactive) return true;
    io.err << ProgramName << ": not confirmed: standard input is not a terminal (--yes applies without asking); "
           << "nothing was changed.\n";
    return false;
}

// Asks on err, reads one line of in; only "y" or "yes" agrees.
bool Confirmed(const std::string& question, CommandIo& io) {
    io.err << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(io.in, answer)) {
        io.err << "\n" << ProgramName << ": no answer\n";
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
    if (!CanConfirm(yes, io)) return ExitWriteFailed;
    const std::string adapter = netconfig::ActiveAdapter().adapterName;
    if (!yes && !Confirmed("Set the DNS servers of " + adapter + " to " + Pair(primary, secondary) + "?", io)) {
        io.err << ProgramName << ": not applied (--yes applies without asking).\n";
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

engine::MeasurementPlan PlanOf(const CliOptions& options) {
    engine::MeasurementPlan plan;
    plan.rounds = options.rounds;
    plan.warmup = options.warmup;
    plan.uncached = options.uncached;
    plan.timeoutMs = options.timeoutMs;
    plan.jobs = options.jobs;
    return plan;
}

// Measures the rows that wait for it (all at once, in rounds) and gives every row its
// samples; rows with a note of their own stay unmeasured.
std::vector<engine::ServerSamples> MeasureRows(const std::vector<engine::DnsCandidate>& rows,
                                               const engine::MeasurementPlan& plan, const std::vector<std::string>& sites,
                                               CommandIo& io) {
    std::vector<std::string> addresses;
    std::vector<size_t> rowOf;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].note.empty()) continue;
        addresses.push_back(rows[i].address);
        rowOf.push_back(i);
    }
    std::vector<engine::ServerSamples> samples(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) samples[i].address = rows[i].address;
    ProgressLine progress(io.err, io.progress);
    const std::vector<engine::ServerSamples> measured =
        engine::MeasureServers(addresses, sites, plan, [&](size_t server, size_t round, size_t site) {
            progress.BeginRound(round, plan.rounds);
            progress.BeginRow(rowOf[server], rows.size(), addresses[server]);
            progress.BeginSite(site, sites.size());
        });
    progress.Finish();
    for (size_t k = 0; k < measured.size(); ++k) samples[rowOf[k]] = measured[k];
    return samples;
}

Outcome OutcomeOf(engine::VerdictOutcome outcome) {
    switch (outcome) {
        case engine::VerdictOutcome::AllSitesTimedOut: return Outcome::AllSitesTimedOut;
        case engine::VerdictOutcome::CurrentIsBest: return Outcome::CurrentIsBest;
        case engine::VerdictOutcome::Recommend: return Outcome::Recommend;
        case engine::VerdictOutcome::NoCandidate: break;
    }
    return Outcome::NoCandidate;
}

void FillVerdict(const engine::Verdict& verdict, RunReport* report) {
    report->guarded = verdict.guarded;
    report->rankingValues = verdict.rankingValues;
    report->ranked = verdict.ranked;
    report->order = verdict.order;
    report->guard = verdict.guard;
    report->reason = verdict.reason;
    report->outcome = OutcomeOf(verdict.outcome);
    for (size_t i = 0; i < report->rows.size() && i < verdict.standing.size(); ++i) {
        report->rows[i].standing = verdict.standing[i];
    }
    switch (report->outcome) {
        case Outcome::AllSitesTimedOut:
            report->headline = engine::TextAllSitesTimedOut;
            report->hint = engine::HintAllSitesTimedOut;
            break;
        case Outcome::CurrentIsBest: report->headline = engine::TextCurrentIsBest; break;
        case Outcome::Recommend: report->headline = engine::TextRecommend; break;
        default: report->headline = platform::AnsiToWide("No measured server can be recommended."); break;
    }
    const size_t n = report->rows.size();
    report->hasPair = report->outcome != Outcome::AllSitesTimedOut && verdict.primary < n;
    report->primary = report->hasPair ? verdict.primary : 0;
    report->hasAlternate = report->hasPair && verdict.alternate < n;
    report->alternate = report->hasAlternate ? verdict.alternate : 0;
}

int RunMeasure(const CliOptions& options, CommandIo& io, bool historyLoaded) {
    // A pair that could not be applied is not worth the whole run, nor one nobody can
    // confirm.
    if (options.apply && !CanRecord(historyLoaded, io.err)) return ExitWriteFailed;
    if (options.apply && !CanConfirm(options.yes, io)) return ExitWriteFailed;
    RunReport report;
    report.sites = engine::TestSites();
    report.plan = PlanOf(options);
    report.verdictOptions.minGainMs = options.minGainMs;
    report.verdictOptions.failureMs = options.timeoutMs;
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

    report.startedAt = IsoNow();
    engine::VerdictInput input;
    input.rows = MeasureRows(rows, report.plan, report.sites, io);
    report.finishedAt = IsoNow();
    input.currentRows = currentRows;
    input.currentAutomatic = current.automatic;
    input.rounds = report.plan.rounds;
    input.options = report.verdictOptions;

    for (size_t i = 0; i < rows.size(); ++i) {
        RowResult row = RowOf(rows[i], i < currentRows);
        row.samples = input.rows[i];
        Summarize(&row);
        if (row.Measured()) row.note = engine::MeasurementNote(row.meanAccessMs);
        report.rows.push_back(std::move(row));
    }
    FillVerdict(engine::DecideVerdict(input), &report);
    Print(report, options, io.out);
    if (!options.plotFile.empty() && !DrawRunPlot(report, options.plotFile)) {
        io.err << ProgramName << ": the picture " << options.plotFile << " could not be written; nothing was applied.\n";
        return ExitWriteFailed;
    }

    if (report.outcome == Outcome::AllSitesTimedOut) return ExitNothingMeasured;
    if (!options.apply) return ExitDone;
    // The document on out stays alone when it is for a program.
    std::ostream& status = options.format == OutputFormat::Table ? io.out : io.err;
    if (report.outcome != Outcome::Recommend || !report.hasPair) {
        if (!options.quiet) status << "Nothing to apply: the current servers stay.\n";
        return ExitDone;
    }
    const std::string& primary = rows[report.primary].address;
    const std::string alternate = report.hasAlternate ? rows[report.alternate].address : std::string();
    return ApplyPair(primary, alternate, current, options.yes, historyLoaded, io, status);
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
        line.id = HistoryEntryId(line.record, line.backup);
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

// The entry a number or an id names now; an id is looked up among the entries as they
// are, so it finds its entry however the numbers moved.
bool FindRestoreEntry(const CliOptions& options, size_t* entry, history::OptimizeRecord* record) {
    if (options.entry) {
        *entry = *options.entry;
        return history::GetRestoreEntry(*entry, record);
    }
    for (size_t i = 0; i < history::RestoreEntryCount(); ++i) {
        if (history::GetRestoreEntry(i, record) &&
            HistoryEntryId(*record, i >= history::HistoryRecordCount()) == options.entryId) {
            *entry = i;
            return true;
        }
    }
    return false;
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
    size_t entry = 0;
    const std::string named = options.entry ? std::to_string(*options.entry) : options.entryId;
    history::OptimizeRecord record;
    if (!FindRestoreEntry(options, &entry, &record)) {
        io.err << ProgramName << ": restore: there is no entry " << named << " (vokdnsopt history lists them).\n";
        return ExitUsage;
    }
    if (!history::RestoreEntry(entry)) {
        io.err << "vokdnsopt: entry " << named << " could not be restored to " << adapter
               << " (refused or failed); it is kept.\n";
        return ExitWriteFailed;
    }
    history::DeleteRestoreEntry(entry);
    if (!history::SaveHistory()) {
        io.err << "vokdnsopt: the history file could not be written; entry " << named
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
