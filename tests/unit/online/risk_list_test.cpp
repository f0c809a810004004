/*
 * Checks how a DNS server address is judged risky, using patterns that an engine library hands
 * over as lines of text. The table drives the matcher alone; the other tests load a library, set
 * the text through an environment variable and ask IsRiskyServer. The loaded module and the
 * fetched patterns are state of the process, reached through ProcessRiskList. The patterns are
 * fetched at the first question and then kept, so the text must be set before that question, and
 * the tests expect to start without a list.
 */
#include "online/risk_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace online {
namespace {

std::string TestLibrary(const std::string& name) {
    return std::string(VOK_TEST_LIB_DIR) + "/" + name + ".so";
}

// Asks the module that is already loaded how often its text was requested. A module without this
// function gives -1, which can't be mistaken for zero calls.
int EngineTextCalls() {
    const auto calls = ProcessRiskList().module.GetFunction<int (*)()>("EngineTextCalls");
    return calls ? calls() : -1;
}

TEST(MatchesAddressPattern, Table) {
    struct Row {
        const char* pattern;
        const char* address;
        bool matches;
        const char* reason;
    } rows[] = {
        {"1.2.3.4", "1.2.3.4", true, "exact"},
        {"1.2.3.4", "1.2.3.40", false, "exact means the whole text"},
        {"1.2.3.0-1.2.3.9", "1.2.3.9", true, "range is inclusive at the top"},
        {"1.2.3.0-1.2.3.9", "1.2.3.0", true, "and at the bottom"},
        {"1.2.3.0-1.2.3.9", "1.2.3.10", false, "above the range"},
        {"1.2.3.0-1.2.3.9", "1.2.2.255", false, "below the range"},
        {"9.0.0.0-10.0.0.0", "9.200.1.1", true, "compared as numbers, not texts"},
        {"1.2.3.9-1.2.3.0", "1.2.3.5", false, "reversed range is empty"},
        {"1.2.3.*", "1.2.3.255", true, "star covers 0 to 255"},
        {"1.2.3.*", "1.2.3.0", true, "star lower end"},
        {"1.2.3.*", "1.2.4.0", false, "star outside"},
        {"10.1.*", "10.1.200.7", true, "a shorter prefix spans the missing parts"},
        {"10.1.*", "10.2.0.0", false, "outside a short prefix"},
        {"10.*", "10.255.255.255", true, "one part"},
        {"1.2.3.0-", "200.1.1.1", false, "an unreadable bound matches nothing"},
        {"garbage-1.2.3.4", "1.0.0.0", false, "an unreadable low bound matches nothing"},
        {"1.2.3.0-1.2.3.9", "not an address", false, "an unreadable address matches nothing"},
        {"1.2.3.1*", "1.2.3.15", false, "a prefix with a part cut off reads no bound"},
        {"", "1.2.3.4", false, "empty pattern"},
        {"", "", true, "empty equals empty (callers never ask with an empty address)"},
        {"1.2.3.4", "1.2.3", false, "no star, no dash, not equal"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MatchesAddressPattern(row.pattern, row.address), row.matches)
            << row.pattern << " vs " << row.address << ": " << row.reason;
    }
}

TEST(IsRiskyServer, NothingIsRiskyWithoutTheEngine) {
    EXPECT_FALSE(LoadCloudEngine(TestLibrary("not_there")));
    // This text would mark the address if an engine delivered it, so the false answers here come
    // from the missing engine alone.
    setenv("VOK_TEST_RISK_TEXT", "1.2.3.4\n", 1);
    EXPECT_FALSE(IsRiskyServer("1.2.3.4"));
    // A library without "EngCreateObject" does not make the engine available either.
    EXPECT_FALSE(LoadCloudEngine(TestLibrary("loader_create_only")));
    EXPECT_FALSE(IsRiskyServer("1.2.3.4"));
}

TEST(IsRiskyServer, ThreeLinesEndingInNewlineGiveFourPatterns) {
    setenv("VOK_TEST_RISK_TEXT", "1.2.3.4\n5.6.7.0-5.6.7.9\n10.1.*\n", 1);
    ASSERT_TRUE(LoadCloudEngine(TestLibrary("test_engine")));
    EXPECT_TRUE(IsRiskyServer("1.2.3.4"));
    // The text is cut at each newline, and the piece after the last one is empty. It becomes the
    // fourth pattern.
    ASSERT_EQ(ProcessRiskList().patterns.size(), 4u);
    EXPECT_EQ(ProcessRiskList().patterns[3], "");
    EXPECT_TRUE(IsRiskyServer("5.6.7.9"));
    EXPECT_FALSE(IsRiskyServer("5.6.7.10"));
    EXPECT_TRUE(IsRiskyServer("10.1.9.9"));
    EXPECT_FALSE(IsRiskyServer("203.0.113.1"));
    // The empty fourth pattern equals an empty address in MatchesAddressPattern, so IsRiskyServer
    // has to turn such an address away itself.
    EXPECT_FALSE(IsRiskyServer(""));
    EXPECT_EQ(EngineTextCalls(), 1);  // fetched once, then kept
}

TEST(IsRiskyServer, BuiltInProvidersAreNeverRisky) {
    setenv("VOK_TEST_RISK_TEXT",
           "9.9.9.9\n149.112.112.112\n114.114.114.114\n8.8.8.8\n0.0.0.0-255.255.255.254\n", 1);
    ASSERT_TRUE(LoadCloudEngine(TestLibrary("test_engine")));
    for (const char* address : {"9.9.9.9", "149.112.112.112", "114.114.114.114", "8.8.8.8"}) {
        // Each address is listed on its own line and is also inside the range that ends the text,
        // yet the built-in providers win over both.
        EXPECT_FALSE(IsRiskyServer(address)) << address;
    }
    EXPECT_TRUE(IsRiskyServer("1.1.1.1"));
}

TEST(IsRiskyServer, AFailedFetchIsRetriedAndAnEmptyTextIsKept) {
    // An unset variable makes the fetch fail, while an empty one further down is a successful
    // fetch of no text. Only the failure leaves the list open for another try.
    unsetenv("VOK_TEST_RISK_TEXT");
    ASSERT_TRUE(LoadCloudEngine(TestLibrary("test_engine")));
    EXPECT_FALSE(IsRiskyServer("1.2.3.4"));
    EXPECT_TRUE(ProcessRiskList().patterns.empty());
    EXPECT_FALSE(IsRiskyServer("1.2.3.4"));
    EXPECT_EQ(EngineTextCalls(), 2);  // tried again

    setenv("VOK_TEST_RISK_TEXT", "", 1);
    EXPECT_FALSE(IsRiskyServer("1.2.3.4"));
    ASSERT_EQ(ProcessRiskList().patterns.size(), 1u);  // one empty pattern
    EXPECT_FALSE(IsRiskyServer("1.2.3.4"));
    EXPECT_EQ(EngineTextCalls(), 3);  // and not fetched again

    setenv("VOK_TEST_RISK_TEXT", "1.2.3.4\n", 1);
    EXPECT_FALSE(IsRiskyServer("1.2.3.4"));  // the list is kept for the process
}

}  // namespace
}  // namespace online
