// platform/process/terminal: whether the standard streams are a terminal, for front ends that
// draw live progress or ask a question only where a person is watching.
#pragma once

namespace platform {

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

}  // namespace platform
