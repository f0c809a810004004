// The .reg hive parser; a tree it accepts must be written and read back unchanged.
#include <string>

#include "platform/registry/reg_file.h"
#include "tests/fuzz/fuzz_check.h"

// Text the parser refuses ends the run at once; the checks hold only for accepted input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = vok_fuzz::Text(data, size);
    platform::RegistryTree tree;
    if (!platform::ParseRegFile(platform::Hive::LocalMachine, text, &tree)) return 0;
    std::string written;
    vok_fuzz::FuzzCheck(platform::FormatRegFile(platform::Hive::LocalMachine, tree, &written),
                        "parsed tree cannot be written");
    platform::RegistryTree again;
    vok_fuzz::FuzzCheck(platform::ParseRegFile(platform::Hive::LocalMachine, written, &again),
                        "written text cannot be read");
    // Trees are compared here, not the input text, so a file may be spelled differently from the
    // way the writer spells it.
    vok_fuzz::FuzzCheck(again == tree, "round trip changed the tree");
    std::string twice;
    // From the first write on the text must be stable too, byte for byte.
    vok_fuzz::FuzzCheck(platform::FormatRegFile(platform::Hive::LocalMachine, again, &twice) &&
                            twice == written,
                        "second write differs");
    return 0;
}
