#include "app/cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>

#include "platform/text/text_helpers.h"
#include "netconfig/dns_settings.h"

namespace cli {
namespace {

constexpr const char* kProgram = "vokdnsopt";

// A comma-separated list; every piece must pass check. The message names the first
// piece that does not.
bool SplitList(const std::string& option, const std::string& text, bool (*check)(const std::string&),
               const char* what, std::vector<std::string>* list, std::string* message) {
    list->clear();
    if (text.empty()) {
        *message = option + ": the list is empty";
        return false;
    }
    for (const std::string& piece : platform::SplitText(text, ",")) {
        if (!check(piece)) {
            *message = option + ": '" + piece + "' is not " + what;
            return false;
        }
        list->push_back(piece);
    }
    return true;
}

bool IsAddress(const std::string& text) { return netconfig::IsDottedQuad(text); }

int UsageError(std::ostream& err, const std::string& command, const std::string& message) {
    err << kProgram << (command.empty() ? "" : " " + command) << ": " << message << "\n"
        << "Run with --help for more information.\n";
    return ExitUsage;
}

}  // namespace

bool IsHostName(const std::string& text) {
    std::string name = text;
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > 253) return false;
    for (const std::string& label : platform::SplitText(name, ".")) {
        if (label.empty() || label.size() > 63) return false;
        for (const unsigned char c : label) {
            if (!std::isalnum(c) && c != '-' && c != '_') return false;
        }
    }
    return true;
}

std::optional<int> ParseCommandLine(int argc, const char* const* argv, CliOptions* options,
                                    std::ostream& out, std::ostream& err) {
    *options = CliOptions{};
    CLI::App app{"Measures DNS servers over timed web requests, recommends the fastest pair, "
                 "applies it and restores earlier settings.",
                 kProgram};
    app.require_subcommand(1);
    app.footer("Exit status: 0 done, 1 nothing could be measured (no network, every site timed out,\n"
               "intranet servers), 2 usage error, 3 a write or restore failed or was not confirmed.");
    app.fallthrough(false);

    std::string servers, sites;
    bool wantJson = false, wantCsv = false, wantHistoryJson = false;
    CLI::App* measure = app.add_subcommand(
        "measure", "Measure the current servers and the built-in (or given) ones, and recommend a pair");
    CLI::Option* json = measure->add_flag("--json", wantJson, "Print one JSON document");
    CLI::Option* csv = measure->add_flag("--csv", wantCsv, "Print one CSV line per server and site");
    json->excludes(csv);
    measure->add_flag("-v,--verbose", options->verbose, "Show every site's times in the table");
    measure->add_option("--servers", servers,
                        "Measure these servers (A,B,...) instead of the built-in ones");
    measure->add_option("--sites", sites, "Use these host names (H,...) as the test sites");
    measure->add_flag("--no-current", options->noCurrent, "Leave out the current servers");
    measure->add_flag("--force", options->force,
                      "Measure even when the current servers are intranet ones");
    measure->add_flag("--apply", options->apply, "Apply the recommended pair afterwards");
    measure->add_flag("-y,--yes", options->yes, "Apply without asking");

    CLI::App* apply = app.add_subcommand(
        "apply", "Set the adapter's DNS servers, recording the setting they replace");
    apply->add_option("PRIMARY", options->primary, "Primary server (dotted quad)")->required();
    apply->add_option("ALTERNATE", options->alternate, "Alternate server (dotted quad)");
    apply->add_flag("-y,--yes", options->yes, "Apply without asking");
    bool wantChangeJson = false;
    apply->add_flag("--json", wantChangeJson, "Print what the system now uses as one JSON document");

    CLI::App* history = app.add_subcommand("history", "List the recorded settings that can be restored");
    history->add_flag("--json", wantHistoryJson, "Print one JSON document");

    CLI::App* restore = app.add_subcommand(
        "restore", "Restore recorded setting N (see history), or go back to automatic servers");
    // Taken as text: an unsigned conversion would turn "-1" or an overlong number into
    // the largest one.
    std::string entry;
    CLI::Option* entryOption =
        restore->add_option("N", entry, "Entry number, as history lists it")->type_name("UINT");
    CLI::Option* automatic =
        restore->add_flag("--automatic", options->automatic, "Go back to the automatic servers");
    entryOption->excludes(automatic);
    restore->add_flag("--json", wantChangeJson, "Print what the system now uses as one JSON document");

    // A first word that names no command reads better as such than as a missing one.
    if (argc > 1 && argv[1][0] != '-') {
        const std::string word = argv[1];
        bool known = false;
        for (const CLI::App* command : {measure, apply, history, restore}) {
            known = known || command->get_name() == word;
        }
        if (!known) return UsageError(err, "", "unknown command '" + word + "'");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        app.exit(e, err, err);
        return ExitUsage;
    }

    std::string message;
    if (measure->parsed()) {
        options->command = Command::Measure;
        if (wantJson) options->format = OutputFormat::Json;
        if (wantCsv) options->format = OutputFormat::Csv;
        if (measure->count("--servers") &&
            !SplitList("--servers", servers, IsAddress, "a dotted-quad IPv4 address",
                       &options->servers, &message)) {
            return UsageError(err, "measure", message);
        }
        if (measure->count("--sites") &&
            !SplitList("--sites", sites, IsHostName, "a host name", &options->sites, &message)) {
            return UsageError(err, "measure", message);
        }
        if (options->yes && !options->apply) {
            return UsageError(err, "measure", "--yes goes with --apply");
        }
    } else if (apply->parsed()) {
        options->command = Command::Apply;
        if (wantChangeJson) options->format = OutputFormat::Json;
        if (!IsAddress(options->primary)) {
            return UsageError(err, "apply", "'" + options->primary + "' is not a dotted-quad IPv4 address");
        }
        if (apply->count("ALTERNATE") && !IsAddress(options->alternate)) {
            return UsageError(err, "apply", "'" + options->alternate + "' is not a dotted-quad IPv4 address");
        }
    } else if (history->parsed()) {
        options->command = Command::History;
        if (wantHistoryJson) options->format = OutputFormat::Json;
    } else {
        options->command = Command::Restore;
        if (wantChangeJson) options->format = OutputFormat::Json;
        if (*entryOption) {
            size_t number = 0;
            const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), number);
            if (entry.empty() || error != std::errc() || end != entry.data() + entry.size()) {
                return UsageError(err, "restore", "'" + entry + "' is not an entry number");
            }
            options->entry = number;
        }
        if (!options->entry && !options->automatic) {
            return UsageError(err, "restore", "give an entry number or --automatic");
        }
    }
    return std::nullopt;
}

}  // namespace cli
