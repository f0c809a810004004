// The version block reader over an ELF image, whole and through a byte source.
#include <cstring>

#include "platform/process/version.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto whole = platform::FindVersionBlock(data, size);
    const auto read = platform::FindVersionBlock(
        [data, size](uint64_t offset, size_t count, uint8_t* out) {
            if (offset > size || count > size - offset) return false;
            std::memcpy(out, data + offset, count);
            return true;
        });
    vok_fuzz::FuzzCheck(whole == read, "the two readers disagree");
    return 0;
}
