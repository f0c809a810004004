// tests/fuzz/fuzz_check: what every fuzz entry point shares.
//
// Each target defines LLVMFuzzerTestOneInput. With clang and VOK_FUZZ it links against
// libFuzzer; otherwise replay_main.cpp calls it once per corpus file. FuzzCheck stops the
// process, so a broken round trip is a finding like a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vok_fuzz {

inline void FuzzCheck(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline std::string Text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace vok_fuzz
