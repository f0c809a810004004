/*
 * Asks isatty about each standard stream; a redirected or closed one counts as no terminal.
 */
#include "platform/process/terminal.h"

#include <unistd.h>

namespace platform {

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace platform
