/*
 * Runs a table of address texts through the parser and compares them in host order, then formats a
 * parsed address back to text.
 */
#include "platform/net/inet.h"

#include <gtest/gtest.h>

namespace {

TEST(DottedQuad, ParsesAsInetAddr) {
    struct Row {
        const char* text;
        uint32_t hostOrder;
    };
    const Row rows[] = {
        {"114.114.114.114", 0x72727272u},
        {"8.8.8.8", 0x08080808u},
        {"008.008.008.008", 0xFFFFFFFFu},  // octal 008 is invalid
        {"010.0.0.1", 0x08000001u},         // octal
        {"0x7f.1", 0x7F000001u},            // a.b: b fills 24 bits
        {"127.1.2", 0x7F010002u},           // a.b.c: c fills 16 bits
        {"3232235777", 0xC0A80101u},        // one part: the whole address
        {"", 0xFFFFFFFFu},
        {"1.2.3.4.5", 0xFFFFFFFFu},
        {"1.2.3.256", 0xFFFFFFFFu},
        {"abc", 0xFFFFFFFFu},
        {"255.255.255.255", 0xFFFFFFFFu},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(platform::NetworkToHost32(platform::ParseDottedQuad(row.text)), row.hostOrder)
            << row.text;
    }
    // The length 12 counts 7 characters, the NUL and "junk"; text behind an embedded NUL must fail
    // the parse, not be dropped.
    EXPECT_EQ(platform::ParseDottedQuad(std::string("1.2.3.4\0junk", 12)), platform::kAddressNone);
}

TEST(DottedQuad, FormatsNetworkOrder) {
    EXPECT_EQ(platform::FormatDottedQuad(platform::ParseDottedQuad("10.1.2.3")), "10.1.2.3");
}

}  // namespace
