// platform/process/random: bytes from the operating system's cryptographic random source.
//
// Used where a value must not be guessable by another host (DNS query IDs).
#pragma once

#include <cstddef>

namespace platform {

// Fills buffer with size random bytes; false when the source could not deliver them.
bool FillRandom(void* buffer, size_t size);

}  // namespace platform
