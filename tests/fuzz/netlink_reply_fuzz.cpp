// The netlink reply walk: route and neighbour dumps and the collection of an answer.
#include <vector>

#include "platform/linux/netlink_route.h"
#include "tests/fuzz/fuzz_check.h"

// Any bytes must get through all three walks without a crash; the gateway lookup runs only on
// routes that parsed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    if (const auto routes = platform::lnx::ParseRouteDump(bytes)) {
        platform::lnx::DefaultGatewayOf(*routes, 2);
    }
    platform::lnx::ParseNeighbourDump(bytes);
    // Both modes read the same bytes, with a fresh answer and flag each time.
    for (const bool dump : {false, true}) {
        std::vector<uint8_t> answer;
        bool finished = false;
        if (platform::lnx::CollectAnswer(data, size, 1, 0, dump, answer, finished)) {
            vok_fuzz::FuzzCheck(answer.size() <= size, "answer longer than the datagram");
        }
    }
    return 0;
}
