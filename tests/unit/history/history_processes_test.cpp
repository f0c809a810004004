#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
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
    const std::string refused = RunPeer("add 1.1.1.1 ''");
    EXPECT_EQ(refused.rfind("load=0 save=0 count=3\n" + second.substr(second.find('\n') + 1), 0), 0u) << refused;
    EXPECT_EQ(ReadBytes(sandbox.File()), before);

    AddHistoryRecord("1.0.0.1", "");
    ASSERT_TRUE(SaveHistory());
    EXPECT_NE(ReadBytes(sandbox.File()), before);
}

// A second process holds the lock for a change: this one still reads the whole file, is
// told who holds the lock, and waits its turn without losing the other's record.
TEST(HistoryProcesses, ASecondProcessMeetsTheLockAndWaitsItsTurn) {
    const StateHomeSandbox sandbox;
    ASSERT_EQ(RunPeer("add 8.8.8.8 8.8.4.4"), "load=1 save=1 count=1\n8.8.8.8|8.8.4.4|0\n");
    const std::string marker = sandbox.Root() + "/held";
    FILE* holder = popen((std::string(HISTORY_PEER) + " hold " + marker + " 1.1.1.1 ''").c_str(), "r");
    ASSERT_NE(holder, nullptr);
    for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(marker));

    EXPECT_TRUE(ReadHistory());
    EXPECT_EQ(HistoryRecordCount(), 1u);
    EXPECT_FALSE(LoadHistory());
    EXPECT_EQ(HistoryFileStatus().problem, HistoryProblem::Held);
    EXPECT_EQ(HistoryFileStatus().holderProgram, "history_peer");
    EXPECT_GT(HistoryFileStatus().holderPid, 0);
    EXPECT_FALSE(SaveHistory());

    std::filesystem::remove(marker);
    ASSERT_TRUE(LoadHistory(10000)) << "the holder is done within its time";
    ASSERT_EQ(HistoryRecordCount(), 2u);
    OptimizeRecord second;
    ASSERT_TRUE(GetHistoryRecord(1, &second));
    EXPECT_EQ(second.primary, "1.1.1.1");
    EXPECT_EQ(pclose(holder), 0);
}

}  // namespace
}  // namespace history
