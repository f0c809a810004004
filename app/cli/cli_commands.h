// app/cli/cli_commands: the commands of `vokdnsopt` over the engine, the adapter's
// settings and the history, as the window uses them.
//
//   measure  the run without the window: the current servers (static, else automatic),
//            the intranet guard, the rows (current pair, then the built-in or given
//            servers), measured in rounds (engine/repeated_measurement), the verdict
//            (engine/verdict); optionally the recommended pair applied
//   apply    writes a pair through the window's apply path (write, record, save), after
//            a yes on the terminal unless --yes
//   history  the restore entries as the restore area lists them
//   restore  restores an entry by its id or number (removed only after it was
//            restored), or automatic servers
// Without --yes and without a terminal to ask on, apply and measure --apply refuse at
// once.
//
// Start-up has installed the platform, discovered the active adapter, loaded the
// history, the cloud engine and the network library. Results go to out, messages,
// questions and the progress line to err, answers come from in. The result is the
// program's exit status (cli_options.h).
#pragma once

#include <istream>
#include <ostream>

#include "app/cli/cli_options.h"

namespace cli {

struct CommandIo {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    bool progress = false;     // err is a terminal that wants it: draw the live progress line
    bool interactive = false;  // in is a terminal: a person can answer a question
};

// historyLoaded: LoadHistory succeeded, so what is recorded can be saved.
int RunCommand(const CliOptions& options, CommandIo& io, bool historyLoaded);

}  // namespace cli
