/*
 * Turns the command line into CliOptions, or settles the matter itself. ParseCommandLine returns
 * no value when a command is ready to run, and an exit status once it has printed help, the
 * version or a usage error. CLI11 sorts the words into flags and texts; numbers, lists and servers
 * stay text until the checks here have read them, so that the limits and the wording of errors lie
 * in this code. Those helpers keep no state: they report through their result and the pointers
 * they are given.
 */
#include "app/cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

#include "engine/server_address.h"
#include "platform/text/text_helpers.h"
#include "netconfig/dns_settings.h"

#ifndef VOK_VERSION
// Used when the build sets no version, so that --version has something to print.
#define VOK_VERSION "0"
#endif

namespace cli {
namespace {

// Every occurrence of a list option, each a comma-separated list; every piece must pass
// check. The message names the first piece that does not. Pieces already listed are
// left out: a server given twice is measured once.
bool SplitLists(const std::string& option, const std::vector<std::string>& texts,
                bool (*check)(const std::string&), const char* what, std::vector<std::string>* list,
                std::string* message) {
    // The texts "a,b" and "b,c" give a, b, c in the order of first mention. After a failure the
    // list holds the pieces before the bad one, so callers must drop it.
    list->clear();
    for (const std::string& text : texts) {
        if (text.empty()) {
            *message = option + ": the list is empty";
            return false;
        }
        for (const std::string& piece : platform::SplitText(text, ",")) {
            if (!check(piece)) {
                *message = option + ": '" + piece + "' is not " + what;
                return false;
            }
            // Compared as written: two spellings of one server count as two.
            if (std::find(list->begin(), list->end(), piece) == list->end()) list->push_back(piece);
        }
    }
    // An option that was not given has no texts and succeeds with an empty list, which RunMeasure
    // takes as the request for the built-in servers.
    return true;
}

// Worded to follow "is not", since both the measure and the apply messages put it there.
constexpr const char* kServerRule =
    "a server: a dotted-quad IPv4 address (four numbers 0-255, no leading zeros), an IPv6 address "
    "([ADDRESS]:PORT), tls://ADDRESS[:PORT]#NAME or https://HOST[:PORT]/PATH@ADDRESS";

// Drops the parsed parts and the reason to fit the check that SplitLists takes. ServerReason
// parses again when the reason is wanted.
bool IsServer(const std::string& text) {
    engine::ServerAddress parsed;
    return engine::ParseServerAddress(text, &parsed, nullptr);
}

// What is wrong with the first server text of the lists that is not one; empty when all are.
std::string ServerReason(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        for (const std::string& piece : platform::SplitText(text, ",")) {
            engine::ServerAddress parsed;
            std::string why;
            // Empty pieces are passed over, so a list whose only trouble is an empty piece gives
            // no reason and the message stands alone.
            if (!piece.empty() && !engine::ParseServerAddress(piece, &parsed, &why)) return why;
        }
    }
    return {};
}

// Every line of a message gets the program's name in front, so that a reader of the
// error stream can tell whose line it is.
void PrefixedLines(std::ostream& err, const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Blank lines are dropped, so a text of "a", an empty line and "b" comes out as two
        // prefixed lines.
        if (!line.empty()) err << ProgramName << ": " << line << "\n";
    }
}

int UsageError(std::ostream& err, const std::string& command, const std::string& message) {
    // The command's name goes in front of the whole text and so appears on the first line alone,
    // while the program's name is added to each printed line. With an empty command the error is
    // about the program, and the help it points to is the general one.
    PrefixedLines(err, (command.empty() ? "" : command + ": ") + message);
    err << ProgramName << ": run '" << ProgramName << " help" << (command.empty() ? "" : " " + command)
        << "' for more information\n";
    return ExitUsage;
}

// The value is read after the parse has succeeded, which && ensures. A number out of range has
// already been stored by then, so callers pass a temporary and not the option itself.
bool NumberInRange(const std::string& text, size_t low, size_t high, size_t* value) {
    return ParsePlainNumber(text, value) && *value >= low && *value <= high;
}

// Milliseconds with an optional fraction: "5", "2.5", "0.25"; no sign, no leading zeros.
bool ParseMilliseconds(const std::string& text, double* value) {
    const size_t point = text.find('.');
    size_t whole = 0;
    // Without a point, find gives npos and substr takes the whole text. ".5" fails here, because
    // its whole part is empty.
    if (!ParsePlainNumber(text.substr(0, point), &whole)) return false;
    double fraction = 0;
    if (point != std::string::npos) {
        const std::string digits = text.substr(point + 1);
        // Refuses "5." for its missing digits and "1.2.3" because the second point is no digit.
        // More than six digits are refused as well.
        if (digits.empty() || digits.size() > 6 ||
            !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
            return false;
        }
        // For "2.5" the digits are "5", "0.5" is read as the fraction, and the sum with the whole
        // part 2 gives 2.5.
        fraction = std::stod("0." + digits);
    }
    *value = static_cast<double>(whole) + fraction;
    return true;
}

// The options every command takes.
void AddCommonFlags(CLI::App* command, CliOptions* options) {
    // The flags are bound to the caller's options and get written during the parse, so the pointer
    // must stay valid until then.
    command->add_flag("-q,--quiet", options->quiet, "No progress line and no notes on standard error");
    command->add_flag("--no-progress", options->noProgress, "No progress line");
}

}  // namespace

bool ParsePlainNumber(const std::string& text, size_t* value) {
    // "0" passes and "007" does not, which leaves one spelling for each number.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    size_t number = 0;
    // For an unsigned type from_chars takes no sign and no leading space, and it reports overflow
    // as an error. Comparing the end catches leftovers such as "12x". On failure the caller's
    // value stays untouched.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    *value = number;
    return true;
}

bool IsEntryId(const std::string& text) {
    // Exactly eight lowercase hex digits: "0012ab3f" is an id, while the same text in capitals or
    // with seven digits is not.
    return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool IsHostName(const std::string& text) { return engine::IsHostName(text); }

std::optional<int> ParseCommandLine(int argc, const char* const* argv, CliOptions* options,
                                    std::ostream& out, std::ostream& err) {
    *options = CliOptions{};
    CLI::App app{"Measures DNS servers over timed web requests, recommends the fastest pair, "
                 "applies it and restores earlier settings.",
                 ProgramName};
    // One command is required, so --version alone ends in a RequiredError, and the handler for
    // that has to look at the version flag.
    app.require_subcommand(1);
    app.footer("Exit status: 0 done, 1 nothing could be measured (no network, every site timed out,\n"
               "intranet servers), 2 usage error, 3 a write or restore failed or was not confirmed,\n"
               "130 or 143 ended by SIGINT or SIGTERM.");
    // An option after the command's name belongs to that command and is not handed up to the
    // program, so --version must come before it.
    app.fallthrough(false);
    bool wantVersion = false;
    app.add_flag("--version", wantVersion, "Print the version and end");

    std::vector<std::string> servers, sites;
    // Taken as text, so that a bad number is refused with the range in the message and not
    // converted by the library first.
    std::string rounds, timeout, jobs, minGain;
    bool wantJson = false, wantCsv = false, wantHistoryJson = false;
    CLI::App* measure = app.add_subcommand(
        "measure", "Measure the current servers and the built-in (or given) ones, and recommend a pair");
    CLI::Option* json = measure->add_flag("--json", wantJson, "Print one JSON document");
    CLI::Option* csv = measure->add_flag("--csv", wantCsv, "Print one CSV line per server and per site");
    // The library refuses the two together, so at most one of them sets the format later.
    json->excludes(csv);
    measure->add_flag("-v,--verbose", options->verbose, "Show the statistics of every server and site");
    // Each --servers takes one value, and repeated ones are gathered. Without
    // allow_extra_args(false) a list option would also swallow the words that follow it.
    measure->add_option("--servers", servers,
                        "Measure these servers (A,B,...) instead of the built-in ones: IPv4 or IPv6 "
                        "addresses ([ADDR]:PORT), tls://ADDR[:PORT]#NAME, https://HOST[:PORT]/PATH@ADDR; "
                        "repeatable")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    measure->add_option("--sites", sites, "Use these host names (H,...) as the test sites; repeatable")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    measure->add_flag("--no-current", options->noCurrent, "Leave out the current servers");
    measure->add_flag("--force", options->force,
                      "Measure even when the current servers are intranet ones");
    measure->add_option("--rounds", rounds,
                        "Measure every site N times per server, rounds interleaved (default 1; "
                        "3 or more: the guarded verdict)")
        ->type_name("N");
    measure->add_flag("--warmup", options->warmup, "One unmeasured query per server and site first");
    measure->add_flag("--uncached", options->uncached,
                      "Also time a query for a random name under each site (the server's own lookup)");
    measure->add_option("--timeout", timeout, "Time-out of each query and web request (default 5000)")
        ->type_name("MS");
    measure->add_option("--jobs", jobs,
                        "Measure N servers at once (default 1); they share the link, so their "
                        "times are not independent")
        ->type_name("N");
    measure->add_option("--min-gain", minGain,
                        "Guarded verdict: switch only for a gain of at least this (default 5)")
        ->type_name("MS");
    measure->add_option("--plot", options->plotFile, "Draw the access times to FILE (.png or .svg)")
        ->type_name("FILE");
    measure->add_flag("--apply", options->apply, "Apply the recommended pair afterwards");
    measure->add_flag("-y,--yes", options->yes, "Apply without asking");
    AddCommonFlags(measure, options);

    CLI::App* apply = app.add_subcommand(
        "apply", "Set the adapter's DNS servers, recording the setting they replace");
    apply->add_option("PRIMARY", options->primary, "Primary server (dotted quad, IPv6, tls://ADDR#NAME)")
        ->required();
    apply->add_option("ALTERNATE", options->alternate, "Alternate server");
    apply->add_flag("-y,--yes", options->yes, "Apply without asking");
    // Shared by apply and restore, which is possible because one run has one command.
    bool wantChangeJson = false;
    apply->add_flag("--json", wantChangeJson, "Print what the system now uses as one JSON document");
    AddCommonFlags(apply, options);

    CLI::App* history = app.add_subcommand("history", "List the recorded settings that can be restored");
    history->add_flag("--json", wantHistoryJson, "Print one JSON document");
    AddCommonFlags(history, options);

    CLI::App* restore = app.add_subcommand(
        "restore", "Restore recorded setting ENTRY (its id or number, see history), or automatic servers");
    // Taken as text: an unsigned conversion would turn "-1" or an overlong number into
    // the largest one.
    std::string entry;
    CLI::Option* entryOption =
        restore->add_option("ENTRY", entry, "Entry id (stable) or number, as history lists it");
    CLI::Option* automatic =
        restore->add_flag("--automatic", options->automatic, "Go back to the automatic servers");
    // An entry and --automatic together are refused during the parse; the check at the end of this
    // function just has to catch neither being given.
    entryOption->excludes(automatic);
    restore->add_flag("--json", wantChangeJson, "Print what the system now uses as one JSON document");
    AddCommonFlags(restore, options);

    CLI::App* help = app.add_subcommand("help", "Show the help of the program or of one command");
    std::string helpTopic;
    help->add_option("COMMAND", helpTopic, "The command to explain");

    // Used for three things: to recognise the first word, to name the command in a parse error and
    // to find the topic of help.
    const std::vector<CLI::App*> commands = {measure, apply, history, restore, help};
    // A first word that names no command reads better as such than as a missing one.
    if (argc > 1 && argv[1][0] != '-') {
        const std::string word = argv[1];
        // A word starting with a dash does not get here, since it may be an option of the program,
        // such as --version.
        const bool known = std::any_of(commands.begin(), commands.end(),
                                       [&](const CLI::App* c) { return c->get_name() == word; });
        if (!known) return UsageError(err, "", "unknown command '" + word + "'");
    }
    try {
        // Help is reported by an exception too, so the handlers below are not all about errors.
        // The more specific types must stand before ParseError, their base, or it would take them.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Lets the library print the help to out and choose the status that belongs to it.
        return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::RequiredError& e) {
        // "A subcommand is required" before --version was looked at.
        if (wantVersion) {
            out << ProgramName << " (VokDnsOpt) " << VOK_VERSION << "\n";
            return ExitDone;
        }
        return UsageError(err, "", e.what());
    } catch (const CLI::ParseError& e) {
        std::string command;
        for (const CLI::App* c : commands) {
            // Finds the command the parser had reached, so that the message and the help it points
            // to fit. If none was reached the name stays empty.
            if (c->parsed()) command = c->get_name();
        }
        return UsageError(err, command, e.what());
    }
    // Reached when --version stands before a complete command: the version is printed and the
    // command is not run.
    if (wantVersion) {
        out << ProgramName << " (VokDnsOpt) " << VOK_VERSION << "\n";
        return ExitDone;
    }

    std::string message;
    if (help->parsed()) {
        // Through the formatter: App::help() would show the help command itself.
        const auto formatter = app.get_formatter();
        if (helpTopic.empty()) {
            out << formatter->make_help(&app, ProgramName, CLI::AppFormatMode::Normal);
            return ExitDone;
        }
        for (CLI::App* c : commands) {
            if (c->get_name() == helpTopic) {
                out << formatter->make_help(c, std::string(ProgramName) + " " + helpTopic, CLI::AppFormatMode::Normal);
                return ExitDone;
            }
        }
        return UsageError(err, "help", "unknown command '" + helpTopic + "'");
    }
    if (measure->parsed()) {
        options->command = Command::Measure;
        // With neither flag the format keeps its default.
        if (wantJson) options->format = OutputFormat::Json;
        if (wantCsv) options->format = OutputFormat::Csv;
        if (!SplitLists("--servers", servers, IsServer, kServerRule, &options->servers, &message)) {
            const std::string why = ServerReason(servers);
            // The reason goes on a line of its own, which PrefixedLines then gives the program's
            // name. With no reason there is no empty second line.
            return UsageError(err, "measure", message + (why.empty() ? "" : "\n" + why));
        }
        if (!SplitLists("--sites", sites, IsHostName, "a host name", &options->sites, &message)) {
            return UsageError(err, "measure", message);
        }
        // A whole number in its range, when the option was given.
        const auto number = [&](const char* name, const std::string& text, size_t high, const char* unit,
                                size_t* value) {
            size_t parsed = 0;
            // An option left out keeps the default already in *value. The count is asked because
            // the text is empty in that case and would fail the check.
            if (!measure->count(name)) return true;
            // The lower limit is 1, so "--rounds 0" is refused. The value goes to parsed first,
            // and the option is changed only once it is in range.
            if (!NumberInRange(text, 1, high, &parsed)) {
                message = std::string(name) + ": '" + text + "' is not a number" + unit + " from 1 to " +
                          std::to_string(high);
                return false;
            }
            *value = parsed;
            return true;
        };
        // The field is narrower than the size_t that the check writes, so it goes through a local
        // and is converted back once MaxTimeoutMs has bounded it.
        size_t timeoutMs = options->timeoutMs;
        // Stops at the first option that fails, so the message is about that one.
        if (!number("--rounds", rounds, MaxRounds, "", &options->rounds) ||
            !number("--timeout", timeout, MaxTimeoutMs, " of ms", &timeoutMs) ||
            !number("--jobs", jobs, MaxJobs, "", &options->jobs)) {
            return UsageError(err, "measure", message);
        }
        options->timeoutMs = static_cast<unsigned>(timeoutMs);
        if (measure->count("--min-gain")) {
            // Unlike the whole numbers above, 0 is accepted here, and so is a fraction.
            if (!ParseMilliseconds(minGain, &options->minGainMs) || options->minGainMs > MaxMinGainMs) {
                return UsageError(err, "measure", "--min-gain: '" + minGain + "' is not a number of ms from 0 to " +
                                                      platform::FormatNarrow("%.0f", MaxMinGainMs));
            }
        }
        if (measure->count("--plot")) {
            const std::string& f = options->plotFile;
            const auto endsWith = [&](const char* suffix) {
                const std::string s = suffix;
                // Compares from the end backwards and lowers the file's letters, so "run.PNG"
                // passes. The size test asks for at least one character before the suffix, which
                // refuses a file named just ".png".
                return f.size() > s.size() && std::equal(s.rbegin(), s.rend(), f.rbegin(), [](char a, char b) {
                           return a == std::tolower(static_cast<unsigned char>(b));
                       });
            };
            if (!endsWith(".png") && !endsWith(".svg")) {
                return UsageError(err, "measure", "--plot: '" + f + "' does not end in .png or .svg");
            }
        }
        // Without --apply there is no question to skip, so --yes alone is treated as a mistake and
        // not ignored.
        if (options->yes && !options->apply) {
            return UsageError(err, "measure", "--yes goes with --apply");
        }
    } else if (apply->parsed()) {
        options->command = Command::Apply;
        if (wantChangeJson) options->format = OutputFormat::Json;
        // Any server text is read here; whether the adapter can take it is the command's
        // question, answered with the reason.
        for (const std::string* text : {&options->primary, &options->alternate}) {
            // An alternate that was left out is fine. One that was given is parsed even if it is
            // empty, which is why the count is asked and not the text.
            if (text == &options->alternate && !apply->count("ALTERNATE")) continue;
            engine::ServerAddress parsed;
            std::string why;
            if (!engine::ParseServerAddress(*text, &parsed, &why)) {
                return UsageError(err, "apply", "'" + *text + "' is not " + kServerRule + "\n" + why);
            }
        }
        if (options->alternate == options->primary) {
            return UsageError(err, "apply", "the alternate is the primary server again");
        }
    } else if (history->parsed()) {
        options->command = Command::History;
        if (wantHistoryJson) options->format = OutputFormat::Json;
    } else {
        options->command = Command::Restore;
        if (wantChangeJson) options->format = OutputFormat::Json;
        // True when ENTRY was given on the command line.
        if (*entryOption) {
            size_t number = 0;
            // The id is tried first: "12345678" is eight hex digits and so an id, although it
            // would also read as a number. "12" is too short for an id and becomes a number.
            if (IsEntryId(entry)) {
                options->entryId = entry;
            } else if (ParsePlainNumber(entry, &number)) {
                options->entry = number;
            } else {
                return UsageError(err, "restore", "'" + entry + "' is not an entry id or number");
            }
        }
        // A bare restore is refused, since it does not say which setting is wanted.
        if (!options->entry && options->entryId.empty() && !options->automatic) {
            return UsageError(err, "restore", "give an entry id or number, or --automatic");
        }
    }
    // No exit status yet: the options are complete and the caller goes on to run the command.
    return std::nullopt;
}

}  // namespace cli
