// app/cli/cli_commands: the commands of `vokdnsopt` over the engine, the adapter's
// settings and the history, as the window uses them.
//
//   measure  the run without the window: the current servers (static, else automatic),
//            the intranet guard, the rows (current pair, then the built-in or given
//            servers), measured in rounds (engine/repeated_measurement), the verdict
//            (engine/verdict); optionally the recommended pair applied
//   apply    writes a pair through the window's apply path (write, record, save), after
//            a yes on the terminal unless --yes, and says what the adapter now uses
//   history  the restore entries as the restore area lists them
//   restore  restores an entry by its id or number to the place it was recorded on
//            (removed only after it was restored), or automatic servers, and says what
//            the adapter now uses
// Without --yes and without a terminal to ask on, apply and measure --apply refuse at
// once.
//
// Start-up has installed the platform, discovered the active adapter, loaded the cloud
// engine and the network library. Every command reads the history without its lock;
// apply, restore and measure --apply take the lock only around their change, which
// reads the file and the current setting again, records ahead of the write and saves.
// Results go to out, messages, questions and the progress line to err, answers come
// from in. The result is the program's exit status (cli_options.h).
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "app/cli/cli_options.h"

namespace cli {

struct CommandIo {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    bool progress = false;     // err is a terminal that wants it: draw the live progress line
    // Why the last change of the adapter's servers failed, as the resolver says; may be
    // unset or give "".
    std::function<std::string()> writeFailure;
    bool interactive = false;  // in or err is a terminal: a person may answer a question
};

// How long a change waits for the history's lock while another process holds it.
inline constexpr int HistoryLockWaitMs = 3000;

int RunCommand(const CliOptions& options, CommandIo& io);

// For a process that ends on a signal: erases the progress line or ends the open
// question's line, so the shell's next words start on a line of their own.
void EndLiveLine(std::ostream& err);

}  // namespace cli
