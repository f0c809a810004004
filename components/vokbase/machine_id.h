// components/vokbase/machine_id: the machine identifier VokBase hands out.
//
// Derived from the system's machine id (/etc/machine-id, else the D-Bus copy; inside
// the sandbox root when one is set) by HMAC-SHA256 keyed with that id over a fixed
// application text, so the identifier is stable per machine and the raw id, which
// other software treats as confidential, never leaves the machine.
#pragma once

#include <string>

namespace vokbase {

// 64 lowercase hexadecimal digits; empty when no valid machine id can be read.
std::string DeriveMachineId();

// The same derivation for a given 32-digit machine id text (trailing newline allowed);
// empty when the text is not such an id.
std::string DeriveMachineIdFrom(const std::string& machineIdText);

}  // namespace vokbase
