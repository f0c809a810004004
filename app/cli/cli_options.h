// app/cli/cli_options: the command line of the terminal front end `vokdnsopt`.
//
// Parses the commands (measure, apply, history, restore) and their options with CLI11
// and checks every address and host name before anything runs, so a usage error sends
// nothing. --help of the program or of a command prints to out and ends with 0; a
// usage error prints to err and ends with ExitUsage.
//
//   CliOptions options;
//   if (const auto end = ParseCommandLine(argc, argv, &options, std::cout, std::cerr)) return *end;
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// The program's exit statuses.
inline constexpr int ExitDone = 0;
inline constexpr int ExitNothingMeasured = 1;  // no network, every site timed out, intranet stop
inline constexpr int ExitUsage = 2;
inline constexpr int ExitWriteFailed = 3;  // a write or restore failed or was not confirmed

enum class Command { Measure, Apply, History, Restore };
enum class OutputFormat { Table, Json, Csv };

struct CliOptions {
    Command command = Command::Measure;
    OutputFormat format = OutputFormat::Table;
    bool verbose = false;
    // measure
    std::vector<std::string> servers;  // empty: the built-in servers
    std::vector<std::string> sites;    // empty: the program's test sites
    bool noCurrent = false;
    bool force = false;
    bool apply = false;
    // apply, measure --apply
    bool yes = false;
    std::string primary;
    std::string alternate;
    // restore
    std::optional<size_t> entry;
    bool automatic = false;
};

// Nothing when the command is to run; else the exit status to end with (after --help,
// or a usage error already reported).
std::optional<int> ParseCommandLine(int argc, const char* const* argv, CliOptions* options,
                                    std::ostream& out, std::ostream& err);

// A host name a DNS query can carry: dot-separated labels of 1 to 63 letters, digits,
// '-' or '_', 253 characters at most, an optional final dot.
bool IsHostName(const std::string& text);

}  // namespace cli
