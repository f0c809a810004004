// The skin package reader's archive index: every member it lists lies inside the image.
#include "components/veneer/package_reader.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto index = veneer::ReadTarIndex(data, size);
    if (!index) return 0;
    for (const veneer::TarMember& member : *index) {
        vok_fuzz::FuzzCheck(member.offset <= size && member.size <= size - member.offset,
                            "member outside the image");
    }
    return 0;
}
