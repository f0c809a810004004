// The history decoder; a file it accepts must be exactly what the encoder writes for
// the decoded list with the file's own trailer bytes.
#include <vector>

#include "history/history_file.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    history::HistoryList list;
    if (!history::DecodeHistory(file.data(), file.size(), &list)) return 0;
    vok_fuzz::FuzzCheck(!list.empty() || size > history::HistoryTrailerSize, "empty body accepted");
    std::vector<uint8_t> again;
    vok_fuzz::FuzzCheck(history::EncodeHistory(list, data[size - 2], data[size - 1], &again),
                        "decoded list cannot be encoded");
    vok_fuzz::FuzzCheck(again == std::vector<uint8_t>(data, data + size), "round trip changed bytes");
    return 0;
}
