// The history file when the system calls under it fail or race with another instance.
// pread and flock are wrapped at link time (-Wl,--wrap), so a test can fail a read or
// act as a second process just before our lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "tests/unit/history/history_test_support.h"

namespace {

bool g_failReads = false;
std::function<void()> g_beforeFirstLock;

}  // namespace

extern "C" {
ssize_t __real_pread(int fd, void* buffer, size_t count, off_t offset);
int __real_flock(int fd, int operation);

ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset) {
    if (g_failReads) {
        errno = EIO;
        return -1;
    }
    return __real_pread(fd, buffer, count, offset);
}

int __wrap_flock(int fd, int operation) {
    if (g_beforeFirstLock) std::exchange(g_beforeFirstLock, nullptr)();
    return __real_flock(fd, operation);
}
}

namespace history {
namespace {

using Bytes = std::vector<uint8_t>;

const HistoryList kTwoRecords = {{"", "", 0}, {"8.8.8.8", "8.8.4.4", 0x1dd8ed26339ed80}};

Bytes Encoded(const HistoryList& list) {
    Bytes bytes;
    EXPECT_TRUE(EncodeHistory(list, 3, 4, &bytes));
    return bytes;
}

void WriteAt(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// A root run over a user's history (sudo keeping the user's environment) leaves the file
// the user's: the new file takes the owner and group of the one it replaces.
TEST(HistoryFileIo, ASaveAsRootKeepsTheFilesOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file another user's";
    const StateHomeSandbox sandbox;
    sandbox.WriteFile(Encoded(kTwoRecords));
    ASSERT_EQ(chown(sandbox.File().c_str(), 65534, 65534), 0);
    ASSERT_TRUE(LoadHistory());
    AddHistoryRecord("1.1.1.1", "");
    ASSERT_TRUE(SaveHistory());
    struct stat saved {};
    ASSERT_EQ(stat(sandbox.File().c_str(), &saved), 0);
    EXPECT_EQ(saved.st_uid, 65534u);
    EXPECT_EQ(saved.st_gid, 65534u);
    EXPECT_EQ(saved.st_mode & 07777, HistoryFileMode);
}

TEST(HistoryFileIo, UnreadableFileIsNeverWrittenOver) {
    const StateHomeSandbox sandbox;
    const Bytes stored = Encoded(kTwoRecords);
    sandbox.WriteFile(stored);
    g_failReads = true;
    EXPECT_FALSE(LoadHistory());
    g_failReads = false;
    // The run keeps its history in memory; the file keeps its records.
    EXPECT_EQ(AddHistoryRecord("1.1.1.1", ""), 0u);
    EXPECT_EQ(HistoryRecordCount(), 1u);
    EXPECT_FALSE(SaveHistory());
    EXPECT_EQ(ReadBytes(sandbox.File()), stored);
}

// Another instance saves between our start and our lock: the file is read only once the
// lock is ours, so the records it added are there and our save keeps them.
TEST(HistoryFileIo, ASaveJustBeforeOurLockIsTheOneRead) {
    const StateHomeSandbox sandbox;
    sandbox.WriteFile(Encoded({{"9.9.9.9", "", 0}}));
    const Bytes live = Encoded(kTwoRecords);
    g_beforeFirstLock = [&] {
        WriteAt(sandbox.File() + ".new", live);
        ASSERT_EQ(std::rename((sandbox.File() + ".new").c_str(), sandbox.File().c_str()), 0);
    };
    ASSERT_TRUE(LoadHistory());
    ASSERT_EQ(HistoryRecordCount(), 2u);
    OptimizeRecord second;
    ASSERT_TRUE(GetHistoryRecord(1, &second));
    EXPECT_EQ(second, kTwoRecords[1]);
    AddHistoryRecord("1.1.1.1", "");
    ASSERT_TRUE(SaveHistory());
    Bytes saved = ReadBytes(sandbox.File());
    HistoryList list;
    ASSERT_TRUE(DecodeHistory(saved.data(), saved.size(), &list));
    EXPECT_EQ(list.size(), 3u);
}

// While another process holds the lock, a damaged file is neither moved nor replaced,
// and the message can name the holder.
TEST(HistoryFileIo, ADamagedFileUnderAnotherHoldersLockIsLeftAlone) {
    const StateHomeSandbox sandbox;
    const Bytes damaged(40, 0x41);
    sandbox.WriteFile(damaged);
    const std::string lock = sandbox.File() + ".lock";
    const int otherFd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(otherFd, 0);
    ASSERT_EQ(__real_flock(otherFd, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(pwrite(otherFd, "VokDnsOpt 4242\n", 15, 0), 15);
    EXPECT_FALSE(LoadHistory());
    EXPECT_EQ(HistoryFileStatus().problem, HistoryProblem::Held);
    EXPECT_EQ(HistoryFileStatus().holderProgram, "VokDnsOpt");
    EXPECT_EQ(HistoryFileStatus().holderPid, 4242);
    EXPECT_FALSE(SaveHistory());
    EXPECT_EQ(ReadBytes(sandbox.File()), damaged);
    EXPECT_FALSE(std::filesystem::exists(sandbox.File() + ".bad"));
    // A reader reports the damage and changes nothing either.
    EXPECT_FALSE(ReadHistory());
    EXPECT_EQ(HistoryFileStatus().problem, HistoryProblem::Damaged);
    EXPECT_EQ(ReadBytes(sandbox.File()), damaged);
    close(otherFd);
}

}  // namespace
}  // namespace history
