/*
 * Runs one parsed command: RunCommand reads the history, picks the Run function for it and hands
 * back that function's exit status. A measuring run builds rows, samples them, lets the engine
 * decide, prints one report and, with --apply, goes on into ApplyPair, the same path the apply
 * command takes. ApplyPair and the restore of an entry hold a HistoryChange first, then read the
 * state they replace, then write, and report what the adapter uses afterwards. The active adapter
 * and the history's status are global state that the functions read when they need it. The
 * position of a row is shared by the candidate rows, their samples, the report and the verdict, so
 * their order must not change on the way.
 */
#include "app/cli/cli_commands.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/cli/cli_output.h"
#include "app/cli/cli_plot.h"
#include "app/cli/cli_progress.h"
#include "engine/candidate_rows.h"
#include "engine/measurement.h"
#include "engine/ranking.h"
#include "engine/repeated_measurement.h"
#include "engine/server_address.h"
#include "engine/verdict.h"
#include "platform/text/text_helpers.h"
#include "history/history_places.h"
#include "history/restore.h"
#include "netconfig/adapter_discovery.h"
#include "netconfig/dns_settings.h"
#include "online/risk_list.h"
#include "platform/process/interrupts.h"
#include "ui/text_catalogue.h"

namespace cli {
namespace {

// Narrow text, widened when RunMeasure puts it in the report's hint after the intranet guard has
// stopped the run.
constexpr const char* kForceHint = "Run again with --force to measure anyway.";

// Gives "A, B" for two servers and "A" for a primary alone. A secondary alone becomes "-, B", so
// that the empty first place stays visible, and two empty texts mean the automatic setting.
std::string Pair(const std::string& primary, const std::string& secondary) {
    if (primary.empty() && secondary.empty()) return "automatic servers";
    return (primary.empty() ? "-" : primary) + (secondary.empty() ? "" : ", " + secondary);
}

// The verbose option changes the table alone; the JSON and CSV forms take the report as it is.
void Print(const RunReport& report, const CliOptions& options, std::ostream& out) {
    switch (options.format) {
        case OutputFormat::Json: out << FormatRunJson(report); break;
        case OutputFormat::Csv: out << FormatRunCsv(report); break;
        case OutputFormat::Table: out << FormatRunTable(report, options.verbose); break;
    }
    // A question or a message on err may follow at once. Without the flush it could reach the
    // terminal before the report it refers to.
    out.flush();
}

// The open question, for EndLiveLine.
std::atomic<bool> g_asking{false};

// The holder's name is compared with its case: "VokDnsOpt" is the window and "vokdnsopt" this
// command. A process id of 0 or less counts as unknown and is left out, and without a name the id
// is not shown either.
std::string HolderText(const history::HistoryStatus& status) {
    const std::string pid = status.holderPid > 0 ? " (process " + std::to_string(status.holderPid) + ")" : "";
    if (status.holderProgram == "VokDnsOpt") return "the VokDnsOpt window" + pid + " holds the history";
    if (status.holderProgram == "vokdnsopt") return "another vokdnsopt" + pid + " is changing the history";
    if (status.holderProgram.empty()) return "another process holds the history's lock file";
    return "another process, " + status.holderProgram + pid + ", holds the history's lock file";
}

// The cause of a history problem, in words for the user.
std::string HistoryTrouble(const history::HistoryStatus& status) {
    const std::string file = history::HistoryFilePath();
    // An empty path gives an empty folder here, since rfind then returns npos and substr takes the
    // whole text. The NoPath case therefore looks at the file before it names the folder.
    const std::string folder = file.substr(0, file.rfind('/'));
    // The status carries an errno value, and 0 means that no system cause is known. The sentence
    // then goes without its parentheses.
    const std::string why = status.error != 0 ? std::string(" (") + std::strerror(status.error) + ")" : "";
    switch (status.problem) {
        // Leaves the switch for the general sentence at the end, so a caller gets usable words
        // even when the status names no problem.
        case history::HistoryProblem::None: break;
        case history::HistoryProblem::NoPath:
            return file.empty() ? "the history folder's path is too long"
                                : "the history folder " + folder + " cannot be made" + why;
        case history::HistoryProblem::FolderNotWritable:
            return "the history folder " + folder + " cannot be written" + why;
        case history::HistoryProblem::Held: return HolderText(status);
        case history::HistoryProblem::Unreadable:
            return "the history file " + file + " cannot be read" + why + "; it is left as it is";
        case history::HistoryProblem::Damaged:
            return "the history file " + file + " is damaged and cannot be set aside" + why;
        case history::HistoryProblem::NotLocked:
        case history::HistoryProblem::SaveFailed:
            return "the history file " + file + " could not be written" + why;
    }
    return "the history file " + file + " cannot be used";
}

// Silent unless the load has put a damaged file aside. HistoryChange calls it right after taking
// the history, so the user reads about the new start before the messages of the change itself.
void ReportSetAside(std::ostream& err) {
    const history::HistoryStatus& status = history::HistoryFileStatus();
    if (status.damagedCopy.empty()) return;
    err << "vokdnsopt: the history file " << history::HistoryFilePath() << " was damaged; it is kept as "
        << status.damagedCopy << " and a new history starts.\n";
}

// The history under its lock for one change, read afresh; released when it goes.
class HistoryChange {
public:
    // Prints the reason itself when the history cannot be had, so callers just test Held() and
    // return. The words "nothing was changed" hold as long as callers construct this before their
    // first write.
    explicit HistoryChange(std::ostream& err) : held_(Take()) {
        if (!held_) {
            err << "vokdnsopt: " << HistoryTrouble(history::HistoryFileStatus()) << "; nothing was changed.\n";
            return;
        }
        ReportSetAside(err);
    }
    // Runs on every way out of the holder's scope, early returns included. The unlock is not tied
    // to held_, so it also follows a Take that failed.
    ~HistoryChange() { history::UnlockHistory(); }
    // A copy would release the lock a second time, while the first holder still relies on it.
    HistoryChange(const HistoryChange&) = delete;
    HistoryChange& operator=(const HistoryChange&) = delete;
    bool Held() const { return held_; }

private:
    // The window keeps the lock for its whole run: only another vokdnsopt is waited for.
    static bool Take() {
        // The first try does not wait. It also fills the status, which tells whether a second try
        // makes sense.
        if (history::LoadHistory(0)) return true;
        const history::HistoryStatus& status = history::HistoryFileStatus();
        // A second try is made just for a lock that is held, since a missing folder or an
        // unreadable file would not mend by waiting. With "vokdnsopt" as the holder, or a holder
        // of unknown name, it waits up to 3000 ms; with "VokDnsOpt" it gives up at once.
        if (status.problem != history::HistoryProblem::Held || status.holderProgram == "VokDnsOpt") return false;
        return history::LoadHistory(HistoryLockWaitMs);
    }
    bool held_;
};

// A change needs an active adapter; says so when there is none.
bool AdapterToChange(CommandIo& io) {
    // Both changing commands ask this before they call ActiveAdapter(), whose name goes into their
    // questions and messages.
    if (netconfig::AdapterKnown) return true;
    io.err << "vokdnsopt: no active network adapter; nothing was changed.\n";
    return false;
}

// The function may be unset, and calling an empty std::function throws, hence the test. The
// general words stand in when there is no reason to quote.
std::string WriteFailure(const CommandIo& io) {
    const std::string why = io.writeFailure ? io.writeFailure() : std::string();
    return why.empty() ? "refused or failed" : why;
}

// Without --yes a person must answer on the terminal; with nobody there the command
// refuses at once, before it measures or changes anything.
bool CanConfirm(bool yes, CommandIo& io) {
    // Passing this is no consent yet: without --yes, Confirmed still has to ask. RunMeasure calls
    // it before the long run, and ApplyPair calls it again for both commands.
    if (yes || io.interactive) return true;
    io.err << ProgramName << ": not confirmed: no terminal to ask on (--yes applies without asking); "
           << "nothing was changed.\n";
    return false;
}

// Used by the restore messages when the write went through but the setting is not in use. There is
// no write error to quote in that case.
constexpr const char* kTakenNotInEffect = "the system took it, but the adapter does not use it";

// Asks on err, reads one line of in; only "y" or "yes" agrees.
bool Confirmed(const std::string& question, CommandIo& io) {
    // The prompt ends without a newline, so it needs the flush to be seen before the read blocks.
    io.err << question << " [y/N] " << std::flush;
    std::string answer;
    // Set just around the blocking read. If a signal ends the process meanwhile, EndLiveLine sees
    // the flag and closes the prompt's line.
    g_asking = true;
    // End of input with nothing typed fails and counts as no answer. A final "y" without a newline
    // still succeeds, because getline reports failure only when it extracted nothing.
    const bool answered = static_cast<bool>(std::getline(io.in, answer));
    g_asking = false;
    if (!answered) {
        io.err << "\n" << ProgramName << ": no answer\n";
        return false;
    }
    // The comparison is exact, so an empty line, "yEs" or "y " with a trailing space count as no.
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

// Builds the list for the JSON document. Empty places are dropped, so the automatic setting gives
// an empty list.
std::vector<std::string> Servers(const std::string& primary, const std::string& secondary) {
    std::vector<std::string> servers;
    if (!primary.empty()) servers.push_back(primary);
    if (!secondary.empty()) servers.push_back(secondary);
    return servers;
}

// Why a pair cannot become the adapter's setting; empty when it can: servers over UDP
// (IPv4 or IPv6), or DNS over TLS servers (both of the pair), which only a resolver
// manager applies and which says so where it cannot. DNS over HTTPS is for measuring
// only: no resolver manager here takes it.
std::string WhyNotApplicable(const std::string& primary, const std::string& secondary) {
    constexpr const char* kMixed = "a pair is DNS over TLS in both servers or in neither";
    // The primary decides which kind the pair has to be, and the loop then holds both servers
    // against it.
    const bool tls = engine::ProtocolOf(primary) == engine::DnsProtocol::Tls;
    for (const std::string* address : {&primary, &secondary}) {
        // A missing alternate is no mismatch: a primary alone can be applied.
        if (address->empty()) continue;
        switch (engine::ProtocolOf(*address)) {
            case engine::DnsProtocol::Https:
                return *address + " is DNS over HTTPS, which is measured only: the system's resolver managers "
                                  "cannot use such a server";
            case engine::DnsProtocol::Tls:
                // Reached with a plain primary and a TLS alternate. When the primary is TLS too,
                // the continue moves on to the next address and skips the check below the switch.
                if (!tls) return kMixed;
                continue;
            case engine::DnsProtocol::Udp: break;
        }
        // Plain UDP servers arrive here. With a TLS primary and a plain alternate, tls is true on
        // the second turn and the pair is refused.
        if (tls) return kMixed;
    }
    return {};
}

// Checks run from cheap to costly: the pair, the adapter, the terminal, the question, and then the
// lock. Words about success go to status, while the document asked for by json goes to io.out.
// ExitDone means applied and in use; a refusal or failure at any step gives ExitWriteFailed.
int ApplyPair(const std::string& primary, const std::string& secondary, bool yes, CommandIo& io,
              std::ostream& status, bool json) {
    if (const std::string why = WhyNotApplicable(primary, secondary); !why.empty()) {
        io.err << "vokdnsopt: " << why << "; nothing was changed.\n";
        return ExitWriteFailed;
    }
    if (!AdapterToChange(io)) return ExitWriteFailed;
    if (!CanConfirm(yes, io)) return ExitWriteFailed;
    const std::string adapter = netconfig::ActiveAdapter().adapterName;
    // The question comes before the lock is taken, so a person who takes long to answer does not
    // keep other processes from the history.
    if (!yes && !Confirmed("Set the DNS servers of " + adapter + " to " + Pair(primary, secondary) + "?", io)) {
        io.err << ProgramName << ": not applied (--yes applies without asking).\n";
        return ExitWriteFailed;
    }
    // A signal while the lock is awaited ends the program with nothing written; from
    // the lock on it waits until the change and its record agree.
    const HistoryChange held(io.err);
    if (!held.Held()) return ExitWriteFailed;
    // Declared after the lock, so the wait for the lock stays interruptible. On return the section
    // ends first and the lock goes after it.
    const platform::UninterruptedSection section;
    // Read under the lock: another change may have gone through while this one measured
    // or asked, and the setting recorded must be the one this write replaces.
    const engine::CurrentServers current = engine::ReadCurrentServers();
    // Kept as text before the write, because the messages below name the old setting after it may
    // have been replaced.
    const std::string replaced = current.automatic ? "automatic servers" : Pair(current.primary, current.secondary);
    netconfig::DnsChange change;
    const history::ApplyResult result =
        history::ApplyPairAndRecord(primary, secondary, current.automatic, current.primary, current.secondary, &change);
    // Printed ahead of the switch, so a program reading out gets a document for failed writes as
    // well. The refusals further up return before this and print none.
    if (json) {
        // A write that did not take effect still has its record: NotInEffect gives false for
        // applied and true for recorded.
        const bool recorded = result == history::ApplyResult::Applied || result == history::ApplyResult::NotInEffect;
        io.out << FormatChangeJson({"apply", adapter, Servers(primary, secondary), result == history::ApplyResult::Applied,
                                    recorded, change.nowInEffect, change.reason});
    }
    switch (result) {
        case history::ApplyResult::Applied: break;
        case history::ApplyResult::NotRecorded:
            io.err << "vokdnsopt: " << HistoryTrouble(history::HistoryFileStatus())
                   << ", so the replaced setting could not be recorded; nothing was changed.\n";
            return ExitWriteFailed;
        case history::ApplyResult::NotWritten:
            io.err << "vokdnsopt: the DNS servers of " << adapter << " could not be written (" << WriteFailure(io)
                   << "); nothing was recorded.\n";
            return ExitWriteFailed;
        // The record is made ahead of the write. Here the write failed and the record could not be
        // taken out again, so the user is told about an entry that holds the setting still in use.
        case history::ApplyResult::NotWrittenRecordKept:
            io.err << "vokdnsopt: the DNS servers of " << adapter << " could not be written (" << WriteFailure(io)
                   << "); the history keeps a record of the unchanged setting (" << replaced << "), since "
                   << HistoryTrouble(history::HistoryFileStatus()) << ".\n";
            return ExitWriteFailed;
        // With change.written false the write stopped part way, and the resolver's reason is
        // added. With it true the system accepted the servers without using them, and there is no
        // reason to quote.
        case history::ApplyResult::NotInEffect:
            io.err << "vokdnsopt: " << Pair(primary, secondary) << " did not take effect on " << adapter
                   << (change.written ? "" : " (" + WriteFailure(io) + " part way)") << "; it now uses "
                   << InEffectText(change.nowInEffect) << ". The replaced setting (" << replaced
                   << ") is recorded and can be restored (vokdnsopt history).\n";
            return ExitWriteFailed;
    }
    status << "Applied " << Pair(primary, secondary) << " to " << adapter << "; the replaced setting ("
           << replaced << ") can be restored (vokdnsopt history).\n"
           << adapter << " now uses " << InEffectText(change.nowInEffect) << ".\n";
    return ExitDone;
}

// Needs a known adapter. The report for a missing adapter is printed before this call and leaves
// these fields as they were.
void FillAdapter(RunReport* report) {
    const platform::AdapterInfo adapter = netconfig::ActiveAdapter();
    report->adapterName = adapter.adapterName;
    report->adapterDescription = adapter.description;
    report->adapterAddress = adapter.ipAddress;
}

// Filled even with --no-current: that option drops the rows of the current servers, not the
// mention of the setting in the report.
void FillCurrent(const engine::CurrentServers& current, RunReport* report) {
    report->currentPrimary = current.primary;
    report->currentSecondary = current.secondary;
    report->currentAutomatic = current.automatic;
}

// Makes a row without samples. RunMeasure adds samples and summary and FillVerdict the standing;
// the rows shown for an intranet setting stay as they are made here.
RowResult RowOf(const engine::DnsCandidate& candidate, bool current) {
    RowResult row;
    row.address = candidate.address;
    row.provider = candidate.provider;
    row.note = candidate.note;
    row.current = current;
    return row;
}

// Prints a report even though nothing ran, so a program still gets its document. For NoNetwork the
// headline is set here; for an intranet setting the caller has set it already.
int NothingMeasured(RunReport* report, Outcome outcome, const CliOptions& options, CommandIo& io) {
    report->outcome = outcome;
    if (outcome == Outcome::NoNetwork) {
        report->headline = ui::texts::NoNetworkHeadline;
        report->hint = ui::texts::NoNetworkAdvice;
    }
    Print(*report, options, io.out);
    return ExitNothingMeasured;
}

// A plain copy without limits of its own. ParseCommandLine has already held rounds, jobs and
// time-out to their ranges.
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
    // Maps a place among the measured addresses back to its row. With three rows and a note on row
    // 1, addresses holds rows 0 and 2, rowOf is {0, 2}, and the second result belongs to row 2.
    std::vector<size_t> rowOf;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].note.empty()) continue;
        addresses.push_back(rows[i].address);
        rowOf.push_back(i);
    }
    std::vector<engine::ServerSamples> samples(rows.size());
    // Filled for skipped rows too, so the result has one entry per row and callers can use the
    // same index for both.
    for (size_t i = 0; i < rows.size(); ++i) samples[i].address = rows[i].address;
    ProgressLine progress(io.err, io.progress);
    // Servers measured at once report from their own threads: one position at a time.
    std::mutex position;
    // The callback's server number counts within addresses, not within rows, so it has to go
    // through rowOf before it is shown.
    const std::vector<engine::ServerSamples> measured =
        engine::MeasureServers(addresses, sites, plan, [&](size_t server, size_t round, size_t site) {
            const std::lock_guard<std::mutex> lock(position);
            progress.BeginRound(round, plan.rounds);
            // The total includes rows that are not measured. In the example of rows 0 and 2, the
            // second server is shown at index 2 of 3, matching its place in the report.
            progress.BeginRow(rowOf[server], rows.size(), addresses[server]);
            progress.BeginSite(site, sites.size());
        });
    progress.Finish();
    // Relies on the results coming back in the order of addresses, whatever order the servers
    // finished in.
    for (size_t k = 0; k < measured.size(); ++k) samples[rowOf[k]] = measured[k];
    return samples;
}

// The report knows outcomes that no verdict gives, such as NoNetwork and Intranet, hence a type of
// its own. A value outside the switch ends as NoCandidate, which recommends nothing.
Outcome OutcomeOf(engine::VerdictOutcome outcome) {
    switch (outcome) {
        case engine::VerdictOutcome::AllSitesTimedOut: return Outcome::AllSitesTimedOut;
        case engine::VerdictOutcome::CurrentIsBest: return Outcome::CurrentIsBest;
        case engine::VerdictOutcome::Recommend: return Outcome::Recommend;
        case engine::VerdictOutcome::NoCandidate: break;
    }
    return Outcome::NoCandidate;
}

// The report's rows must be complete before this call: standings are written into them, and their
// count decides whether the verdict's indexes are valid.
void FillVerdict(const engine::Verdict& verdict, RunReport* report) {
    report->guarded = verdict.guarded;
    report->rankingValues = verdict.rankingValues;
    report->ranked = verdict.ranked;
    report->order = verdict.order;
    report->rankingReference = verdict.reference;
    report->guard = verdict.guard;
    report->reason = verdict.reason;
    report->outcome = OutcomeOf(verdict.outcome);
    // Bounded by both sizes, so a verdict with fewer standings leaves the remaining rows as they
    // were.
    for (size_t i = 0; i < report->rows.size() && i < verdict.standing.size(); ++i) {
        report->rows[i].standing = verdict.standing[i];
    }
    switch (report->outcome) {
        case Outcome::AllSitesTimedOut:
            report->headline = ui::texts::AllTimedOutHeadline;
            report->hint = ui::texts::AllTimedOutHint;
            break;
        case Outcome::CurrentIsBest: report->headline = ui::texts::CurrentIsBestHeadline; break;
        case Outcome::Recommend: report->headline = ui::texts::RecommendHeadline; break;
        // Stands for NoCandidate, the one value of OutcomeOf that has no case of its own here.
        default: report->headline = platform::AnsiToWide("No measured server can be recommended."); break;
    }
    const size_t n = report->rows.size();
    // An index at or past the row count means "none". With 6 rows, a primary of 2 and an alternate
    // of 6, hasPair is true, hasAlternate is false and alternate is stored as 0. That 0 is a
    // filler, so readers must test the flags before they use an index.
    report->hasPair = report->outcome != Outcome::AllSitesTimedOut && verdict.primary < n;
    report->primary = report->hasPair ? verdict.primary : 0;
    report->hasAlternate = report->hasPair && verdict.alternate < n;
    report->alternate = report->hasAlternate ? verdict.alternate : 0;
}

int RunMeasure(const CliOptions& options, CommandIo& io) {
    // A pair that could not be applied is not worth the whole run, nor one nobody can
    // confirm.
    if (options.apply && !CanConfirm(options.yes, io)) return ExitWriteFailed;
    // The temporary gives the lock back as soon as the condition has been evaluated. This is a
    // trial run: holding the lock while measuring would keep others out for the whole run.
    // ApplyPair takes it again and can still be refused then.
    if (options.apply && !HistoryChange(io.err).Held()) return ExitWriteFailed;
    RunReport report;
    report.sites = engine::TestSites();
    report.plan = PlanOf(options);
    report.verdictOptions.minGainMs = options.minGainMs;
    // The verdict gets the time-out as its value for failures, so --timeout also affects the
    // ranking and not just the waiting.
    report.verdictOptions.failureMs = options.timeoutMs;
    if (!netconfig::AdapterKnown) return NothingMeasured(&report, Outcome::NoNetwork, options, io);
    FillAdapter(&report);
    // The terminal measures the adapter's IPv6 servers as well, and a setting used over
    // DNS over TLS as such.
    const engine::CurrentServers current = engine::ReadCurrentServers(true);
    FillCurrent(current, &report);

    // With --force the guard is skipped and the intranet servers are measured like other rows.
    // Without it they are listed unmeasured and the run ends.
    if (!options.force && engine::IsIntranetSetting(current)) {
        for (const auto& row : engine::IntranetRows(current)) report.rows.push_back(RowOf(row, true));
        report.headline = ui::texts::IntranetNotice;
        report.hint = platform::AnsiToWide(kForceHint);
        return NothingMeasured(&report, Outcome::Intranet, options, io);
    }
    // Asked after the intranet guard, so an intranet setting is reported as such even when the
    // adapter has no usable address.
    if (!netconfig::HasUsableAddress()) return NothingMeasured(&report, Outcome::NoNetwork, options, io);

    const bool withCurrent = !options.noCurrent;
    std::vector<engine::DnsCandidate> rows;
    if (withCurrent) rows = engine::CurrentRows(current);
    // Taken before the other rows are appended, since it marks where the current servers end. With
    // 2 current rows, indexes 0 and 1 are current; with --no-current it is 0 and no row is.
    const size_t currentRows = rows.size();
    engine::AppendRows(&rows, options.servers.empty() ? engine::BuiltinRows()
                                                      : engine::BuiltinRows(options.servers));

    report.startedAt = IsoNow();
    engine::VerdictInput input;
    // input.rows[i] belongs to rows[i]. The loop below keeps the same order in report.rows, which
    // is why a verdict index can be used on any of the three.
    input.rows = MeasureRows(rows, report.plan, report.sites, io);
    report.finishedAt = IsoNow();
    input.currentRows = currentRows;
    input.currentAutomatic = current.automatic;
    input.rounds = report.plan.rounds;
    input.options = report.verdictOptions;

    for (size_t i = 0; i < rows.size(); ++i) {
        RowResult row = RowOf(rows[i], i < currentRows);
        row.samples = input.rows[i];
        // Has to come before the next line, which reads the row's mean. A measured row gets a note
        // about its result; an unmeasured one keeps the note that explains why it was skipped.
        Summarize(&row);
        if (row.Measured()) row.note = engine::MeasurementNote(row.meanAccessMs);
        report.rows.push_back(std::move(row));
    }
    FillVerdict(engine::DecideVerdict(input), &report);
    Print(report, options, io.out);
    // The report is out by now, but a picture that cannot be written stops the run before anything
    // is applied.
    if (!options.plotFile.empty() && !DrawRunPlot(report, options.plotFile)) {
        io.err << ProgramName << ": the picture " << options.plotFile << " could not be written; nothing was applied.\n";
        return ExitWriteFailed;
    }

    if (report.outcome == Outcome::AllSitesTimedOut) return ExitNothingMeasured;
    if (!options.apply) return ExitDone;
    // The document on out stays alone when it is for a program.
    std::ostream& status = options.format == OutputFormat::Table ? io.out : io.err;
    // Covers both a current setting that is already the best and a run without a candidate.
    // Neither is an error, so the exit status is that of a finished run.
    if (report.outcome != Outcome::Recommend || !report.hasPair) {
        if (!options.quiet) status << "Nothing to apply: the current servers stay.\n";
        return ExitDone;
    }
    const std::string& primary = rows[report.primary].address;
    // An empty text stands for a missing alternate. The call below passes false for json because
    // the report has already gone to out, and a change document would be a second one there.
    const std::string alternate = report.hasAlternate ? rows[report.alternate].address : std::string();
    // A run of one server gives it as both; the setting then holds it once.
    return ApplyPair(primary, alternate == primary ? std::string() : alternate, options.yes, io, status, false);
}

// With --json the sentences move to err, so that out carries nothing but the document.
int RunApply(const CliOptions& options, CommandIo& io) {
    const bool json = options.format == OutputFormat::Json;
    return ApplyPair(options.primary, options.alternate, options.yes, io, json ? io.err : io.out, json);
}

// A failed read is reported but does not stop the listing: the entries that can be had are printed
// and the status is ExitDone. The message goes to err, so a JSON document on out stays whole.
int RunHistory(const CliOptions& options, CommandIo& io, bool read) {
    if (!read) {
        const history::HistoryStatus& status = history::HistoryFileStatus();
        // Needs its own words, because HistoryTrouble speaks of a failed attempt to set the file
        // aside and a reader makes no such attempt.
        if (status.problem == history::HistoryProblem::Damaged) {
            io.err << "vokdnsopt: the history file " << history::HistoryFilePath()
                   << " is damaged (it fails its check); the next change keeps it under a name of its own and "
                      "starts a new history.\n";
        } else {
            io.err << "vokdnsopt: " << HistoryTrouble(status) << "; its records are not shown.\n";
        }
    }
    std::vector<HistoryLine> lines;
    for (size_t i = 0; i < history::RestoreEntryCount(); ++i) {
        HistoryLine line;
        if (!history::GetRestoreEntry(i, &line.record)) continue;
        // The index itself and not a running count: if entry 1 cannot be read, the lines are
        // numbered 0 and 2, and those are the numbers that restore accepts.
        line.number = i;
        // The backups follow the records. With 3 records and 5 entries, entries 3 and 4 are
        // backups.
        line.backup = i >= history::HistoryRecordCount();
        // FindRestoreEntry builds the id from the same two values. A change here must be made
        // there too, or listed ids would no longer be found.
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
    // The first match wins. The loop reads into the caller's record, so after a false result it
    // may hold the last entry looked at and must not be used.
    for (size_t i = 0; i < history::RestoreEntryCount(); ++i) {
        if (history::GetRestoreEntry(i, record) &&
            HistoryEntryId(*record, i >= history::HistoryRecordCount()) == options.entryId) {
            *entry = i;
            return true;
        }
    }
    return false;
}

// "the NetworkManager profile UUID", "the systemd-resolved link eth0", "resolv.conf".
std::string PlaceName(const platform::DnsPlace& place) {
    if (place.backend == "NetworkManager") return "the NetworkManager profile " + place.id;
    if (place.backend == "systemd-resolved") return "the systemd-resolved link " + place.id;
    return place.id;
}

// resolved knows static servers only by the "~." domain set with them: servers on the
// link without it, on a link this program changed and has not restored, are left over
// from a change whose rollback was refused.
bool LeftOverOfOurs(const std::optional<std::vector<std::string>>& inEffect) {
    const platform::DnsPlace here = netconfig::CurrentDnsPlace();
    // A list that could not be read and an empty one both count as nothing left over. The history
    // is asked last, once the servers on the link are known.
    return here.backend == "systemd-resolved" && inEffect && !inEffect->empty() && history::HasRecordOn(here);
}

// Three cases meet in one ending: a static setting is removed, servers left over on a link are
// cleared, or nothing needs doing. Each fills change, from which the document, the error and the
// exit status are made. No entry of the history is used up, so the caller takes no lock.
int RestoreAutomatic(const std::string& adapter, bool json, CommandIo& io, std::ostream& status) {
    // No static setting to remove: the adapter already has what was asked for, and
    // the removal would only fail on the missing value.
    std::string primary, secondary;
    netconfig::DnsChange change;
    if (!netconfig::ReadStaticDns(&primary, &secondary)) {
        change.nowInEffect = netconfig::ServersInEffect();
        if (LeftOverOfOurs(change.nowInEffect)) {
            // Servers a refused rollback of ours left on the link: they do not read as
            // static there, but they are no automatic ones either.
            platform::DnsPlace automatic = netconfig::CurrentDnsPlace();
            // Starts from the place in use, so backend and id stay right, and empties what makes
            // it static. Restoring such a place amounts to going back to automatic servers.
            automatic.servers.clear();
            automatic.domains.clear();
            automatic.ignoreAutoDns = false;
            change.inEffect = platform::GetDnsConfig().RestorePlace(automatic) == platform::PlaceRestore::Done;
            // The cache is flushed after a success, so that answers from the old servers are not
            // served on.
            if (change.inEffect) netconfig::FlushResolverCache();
            else change.reason = netconfig::LastChangeError();
            change.nowInEffect = netconfig::ServersInEffect();
            if (change.inEffect) status << adapter << " uses automatic servers again.\n";
        } else {
            // Already being in the wanted state counts as success, and the command ends with
            // ExitDone.
            change.inEffect = true;
            status << adapter << " already uses automatic servers.\n";
        }
    } else {
        change = netconfig::ChangeToAutomatic();
        if (change.inEffect) status << adapter << " uses automatic servers again.\n";
    }
    // The empty list stands for automatic servers, and false says that nothing was recorded.
    if (json) {
        io.out << FormatChangeJson({"restore", adapter, {}, change.inEffect, false, change.nowInEffect, change.reason});
    }
    if (!change.inEffect) {
        io.err << "vokdnsopt: " << adapter << " could not be set back to automatic servers ("
               << (change.written ? kTakenNotInEffect : WriteFailure(io))
               << "); it uses " << InEffectText(change.nowInEffect) << ".\n";
        return ExitWriteFailed;
    }
    status << adapter << " now uses " << InEffectText(change.nowInEffect) << ".\n";
    return ExitDone;
}

// For an entry the order is lock, look up, restore, delete, save. The entry goes last, so a failed
// restore leaves it there for another try.
int RunRestore(const CliOptions& options, CommandIo& io) {
    if (!AdapterToChange(io)) return ExitWriteFailed;
    const bool json = options.format == OutputFormat::Json;
    std::ostream& status = json ? io.err : io.out;
    const std::string adapter = netconfig::ActiveAdapter().adapterName;
    if (options.automatic) {
        const platform::UninterruptedSection section;
        return RestoreAutomatic(adapter, json, io, status);
    }
    // A restored entry leaves the history; without the lock it would stay listed there
    // (and in a running window) though its setting was written. A signal while the lock
    // is awaited ends the program with nothing written.
    const HistoryChange change(io.err);
    if (!change.Held()) return ExitWriteFailed;
    const platform::UninterruptedSection section;
    size_t entry = 0;
    // The words the user typed, number or id, so that the messages name the entry the same way.
    const std::string named = options.entry ? std::to_string(*options.entry) : options.entryId;
    history::OptimizeRecord record;
    // Looked up after the lock has read the history afresh. The index found here stays right until
    // the entry is deleted below, since no other process can change the history in between.
    if (!FindRestoreEntry(options, &entry, &record)) {
        io.err << ProgramName << ": restore: there is no entry " << named << " (vokdnsopt history lists them).\n";
        return ExitUsage;
    }
    const history::RestoreAction action = history::PrepareRestore(entry);
    const platform::DnsPlace now = netconfig::CurrentDnsPlace();
    // The change was made on another profile than the one in use: it goes back there.
    const bool elsewhere = action.place && !(now.backend == action.place->backend && now.id == action.place->id);
    // The messages name the place that is really written, which need not be the adapter in use.
    const std::string target =
        elsewhere ? PlaceName(*action.place) + " (not in use now)" : adapter;
    const history::RestoreOutcome outcome = history::RestoreWithOutcome(action);
    if (json) {
        io.out << FormatChangeJson({"restore", adapter, Servers(record.primary, record.secondary), outcome.done,
                                    false, outcome.nowInEffect, outcome.reason});
    }
    // Tested before the general failure because it has its own explanation. The place is
    // dereferenced here, so placeGone must only be set for an action that has one.
    if (outcome.placeGone) {
        io.err << "vokdnsopt: entry " << named << " was recorded on " << PlaceName(*action.place)
               << ", which no longer exists; nothing was changed and the entry is kept.\n";
        return ExitWriteFailed;
    }
    if (!outcome.done) {
        io.err << "vokdnsopt: entry " << named << " could not be restored to " << target << " ("
               << (outcome.written ? kTakenNotInEffect : WriteFailure(io))
               << "); it is kept. " << adapter << " uses " << InEffectText(outcome.nowInEffect) << ".\n";
        return ExitWriteFailed;
    }
    // Has to be worked out before the deletion, which shifts the counts. With 3 records and entry
    // 2, 2 >= 3 is false; after the deletion 2 >= 2 would be true, and the save would be skipped.
    const bool backup = entry >= history::HistoryRecordCount();
    history::DeleteRestoreEntry(entry);
    // Deleting a backup needs no save of the history. If the save fails, the setting is already
    // back in place, so the message reports both the restore and the entry that is still listed.
    if (!backup && !history::SaveHistory()) {
        io.err << "vokdnsopt: restored " << Pair(record.primary, record.secondary) << " to " << target << ", but "
               << HistoryTrouble(history::HistoryFileStatus()) << "; entry " << named
               << " is still listed, with the rest of the history as it was.\n";
        return ExitWriteFailed;
    }
    status << "Restored " << Pair(record.primary, record.secondary) << " to " << target << ".\n"
           << adapter << " now uses " << InEffectText(outcome.nowInEffect) << ".\n";
    return ExitDone;
}

}  // namespace

int RunCommand(const CliOptions& options, CommandIo& io) {
    // Readers need no lock: the file is only ever replaced whole.
    const bool read = history::ReadHistory();
    // The result of the read matters to the history command alone. Restoring an entry or applying
    // a pair loads the file again under the lock.
    switch (options.command) {
        case Command::Measure: return RunMeasure(options, io);
        case Command::Apply: return RunApply(options, io);
        case Command::History: return RunHistory(options, io, read);
        case Command::Restore: return RunRestore(options, io);
    }
    return ExitUsage;
}

// A live progress line is tried first. If there was none and a question is open, a newline ends
// the prompt; otherwise nothing is written.
void EndLiveLine(std::ostream& err) {
    if (EraseLiveProgressLine()) return;
    if (g_asking) err << "\n" << std::flush;
}

}  // namespace cli
