#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "history/history_file.h"
#include "tests/unit/history/history_test_support.h"

namespace history {
namespace {

// Runs the peer program with this process's environment and returns what it printed.
std::string RunPeer(const std::string& arguments) {
    const std::string command = std::string(HISTORY_PEER) + " " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string out;
    std::array<char, 256> chunk{};
    while (fgets(chunk.data(), chunk.size(), pipe)) out += chunk.data();
    const int status = pclose(pipe);
    return status == 0 ? out : out + "exit status " + std::to_string(status);
}

TEST(HistoryProcesses, HistorySurvivesAndOnlyTheHolderWrites) {
    const StateHomeSandbox sandbox;
    EXPECT_EQ(RunPeer("add '' ''"), "load=1 save=1 count=1\n||0\n");
    const std::string second = RunPeer("add 8.8.8.8 8.8.4.4");
    ASSERT_EQ(second.rfind("load=1 save=1 count=2\n||0\n8.8.8.8|8.8.4.4|", 0), 0u) << second;
    // A later instance reads what the earlier ones saved.
    EXPECT_EQ(RunPeer("list"), "load=1 save=-1 count=2\n" + second.substr(second.find('\n') + 1));

    // This process holds the file now; another instance can read it but not write it.
    ASSERT_TRUE(LoadHistory());
    ASSERT_EQ(HistoryRecordCount(), 2u);
    const auto before = ReadBytes(sandbox.File());
    EXPECT_EQ(RunPeer("add 1.1.1.1 ''"), "load=0 save=0 count=1\n1.1.1.1||0\n");
    EXPECT_EQ(ReadBytes(sandbox.File()), before);

    AddHistoryRecord("1.0.0.1", "");
    ASSERT_TRUE(SaveHistory());
    EXPECT_NE(ReadBytes(sandbox.File()), before);
}

}  // namespace
}  // namespace history
