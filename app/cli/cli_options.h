// app/cli/cli_options: the command line of the terminal front end `vokdnsopt`.
//
// Parses the commands (measure, apply, history, restore, help) and their options with
// CLI11 and checks every address, host name and number before anything runs, so a
// usage error sends nothing. --help of the program or of a command, "help [COMMAND]" and
// --version print to out and end with 0; a usage error prints to err, every line
// starting with "vokdnsopt:", and ends with ExitUsage. Addresses follow one rule
// everywhere (netconfig::IsDottedQuad: four decimal parts, no leading zeros); numbers
// are plain decimals without leading zeros. A repeated --servers or --sites adds to the
// list; a server given twice is measured once.
//
//   CliOptions options;
//   if (const auto end = ParseCommandLine(argc, argv, &options, std::cout, std::cerr)) return *end;
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/probe_model.h"
#include "engine/verdict.h"

namespace cli {

// The program's exit statuses.
inline constexpr int ExitDone = 0;
inline constexpr int ExitNothingMeasured = 1;  // no network, every site timed out, intranet stop
inline constexpr int ExitUsage = 2;
inline constexpr int ExitWriteFailed = 3;  // a write or restore failed or was not confirmed

enum class Command { Measure, Apply, History, Restore };
enum class OutputFormat { Table, Json, Csv };

// The program's name, which starts every message line it writes.
inline constexpr const char* ProgramName = "vokdnsopt";

struct CliOptions {
    Command command = Command::Measure;
    OutputFormat format = OutputFormat::Table;
    bool verbose = false;
    bool quiet = false;       // no progress line and no notes on standard error
    bool noProgress = false;  // no progress line
    // measure
    std::vector<std::string> servers;  // empty: the built-in servers; no address twice
    std::vector<std::string> sites;    // empty: the program's test sites
    bool noCurrent = false;
    bool force = false;
    bool apply = false;
    size_t rounds = 1;
    bool warmup = false;
    bool uncached = false;
    unsigned timeoutMs = engine::FailureTimeoutMs;
    size_t jobs = 1;
    double minGainMs = engine::DefaultMinGainMs;
    std::string plotFile;  // empty: no picture
    // apply, measure --apply
    bool yes = false;
    std::string primary;
    std::string alternate;
    // restore: an entry's number or its id, as history lists them
    std::optional<size_t> entry;
    std::string entryId;
    bool automatic = false;
};

// Limits of the measuring options.
inline constexpr size_t MaxRounds = 100;
inline constexpr size_t MaxJobs = 32;
// Up to the failure value: a longer wait would count as failed anyway.
inline constexpr unsigned MaxTimeoutMs = engine::FailureTimeoutMs;
inline constexpr double MaxMinGainMs = 5000;

// Nothing when the command is to run; else the exit status to end with (after --help,
// or a usage error already reported).
std::optional<int> ParseCommandLine(int argc, const char* const* argv, CliOptions* options,
                                    std::ostream& out, std::ostream& err);

// A host name a DNS query can carry: dot-separated labels of 1 to 63 letters, digits,
// '-' or '_', 253 characters at most, an optional final dot.
bool IsHostName(const std::string& text);

// A decimal number without sign, blanks or leading zeros ("0" itself is one).
bool ParsePlainNumber(const std::string& text, size_t* value);

// An entry id as history shows it: eight lowercase hexadecimal digits.
bool IsEntryId(const std::string& text);

}  // namespace cli
