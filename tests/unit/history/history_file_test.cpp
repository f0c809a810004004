/*
 * Drives the history list through its public calls and checks the bytes, permission bits and
 * leftover files that end up on disk. Each test first makes its own sandbox, so the shared
 * in-memory list and its file start from a known place; anything that sets up the file or the
 * state home must run before LoadHistory. Records then change in memory, and disk content is
 * compared only after SaveHistory. EncodeHistory supplies expected or deliberately damaged bytes,
 * while the digest and scramble helpers let the layout be checked independently of the loader.
 */
#include "history/history_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/md5.h"
#include "platform/process/durable_file.h"
#include "tests/unit/history/history_test_support.h"

namespace history {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the list out through the public index calls, so whole histories can be compared with one
// ==. A failed read is reported as a test failure and leaves a default record in its slot.
HistoryList CurrentList() {
    HistoryList list(HistoryRecordCount());
    for (size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(GetHistoryRecord(i, &list[i]));
    return list;
}

// The 07777 mask drops the file type bits but keeps setuid, setgid and sticky, so an unexpected
// special bit also fails a comparison with 0600 or 0700.
unsigned ModeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The records of the hand-made fixtures (see make_history_fixtures.py).
const HistoryList kFixtureRecords = {
    {"", "", 0},
    {"8.8.8.8", "8.8.4.4", 0x1dd8ed26339ed80},
    {"114.114.114.114", "", 0x1dd9b156019b960},
};

// The 28 bytes are a 10-byte body plus an 18-byte trailer. Two empty server texts take one
// terminating zero each, the time takes 8 bytes, and the trailer is a 16-byte digest followed by
// two mask bytes.
TEST(HistoryFile, OneAutomaticRecordOfTimeZeroIs28Bytes) {
    const StateHomeSandbox sandbox;
    ASSERT_TRUE(LoadHistory());
    EXPECT_EQ(ModeOf(sandbox.Folder()), 0700u);
    EXPECT_EQ(ModeOf(sandbox.File()), 0600u);
    EXPECT_EQ(ReadBytes(sandbox.File()).size(), 0u);

    EXPECT_EQ(AddHistoryRecord("", ""), 0u);
    ASSERT_TRUE(SaveHistory());
    Bytes file = ReadBytes(sandbox.File());
    ASSERT_EQ(file.size(), 28u);
    // The check block covers the scrambled body with the mask the last two bytes pick.
    engine::Md5Digest digest{};
    ASSERT_TRUE(engine::ComputeMd5(file.data(), 10, &digest));
    // The parity of the sum picks the mask: an even sum takes the first byte, an odd one the
    // second. With 0x5A and 0x02 the sum is 92, so 0x5A masks the digest; with 0x3C and 0xA5 it is
    // 225, so 0xA5 does.
    const uint8_t m = (file[26] + file[27]) % 2 == 0 ? file[26] : file[27];
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(file[10 + i], digest[i] ^ m) << i;
    // This has to follow the digest check, because the digest covers the scrambled bytes and
    // unscrambling changes them in place.
    HistoryUnscramble(file.data(), 10);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 10), Bytes(10, 0));
}

// Checks both directions against fixed bytes, so a matching mistake in reader and writer cannot
// cancel out. The two rows cover both outcomes of the mask choice.
TEST(HistoryFile, HandMadeFixturesLoadAndAreWhatTheWriterProduces) {
    struct Row {
        const char* name;
        uint8_t b;
        uint8_t c;
    };
    for (const Row row : {Row{"three_records_mask_c.dat", 0x3C, 0xA5},
                          Row{"three_records_mask_b.dat", 0x5A, 0x02}}) {
        const StateHomeSandbox sandbox;
        const Bytes fixture = ReadBytes(FixturePath(row.name));
        // The bodies take 10, 24 and 25 bytes: for the second record, 7+1 and 7+1 for the servers
        // and 8 for the time. That makes 59, and the 18-byte trailer brings it to 77.
        ASSERT_EQ(fixture.size(), 77u) << row.name;
        sandbox.WriteFile(fixture);
        ASSERT_TRUE(LoadHistory()) << row.name;
        ASSERT_EQ(CurrentList(), kFixtureRecords) << row.name;
        EXPECT_TRUE(HistoryHasAutomaticRecord());
        Bytes written;
        ASSERT_TRUE(EncodeHistory(kFixtureRecords, row.b, row.c, &written));
        EXPECT_EQ(written, fixture) << row.name;
    }
}

TEST(HistoryFile, EveryDamagedFileIsKeptAsideAndAnEmptyHistoryStarts) {
    const StateHomeSandbox sandbox;
    Bytes good;
    ASSERT_TRUE(EncodeHistory(kFixtureRecords, 7, 9, &good));
    // Length of the body, and so the index of the first digest byte: n - 1 is the last body byte
    // and n + 5 lies inside the digest.
    const size_t n = good.size() - HistoryTrailerSize;

    // A body that passes the check but ends inside its last record.
    Bytes truncatedRecord = {'1', '.', '2', '.', '3', '.', '4', 0, 0, 0x10, 0x20, 0x30};
    // The order mirrors the format: scramble first, then take the digest of the scrambled bytes.
    // The 12 bytes hold both server texts but only 3 of the 8 time bytes, so just the record
    // parsing can reject them.
    HistoryScramble(truncatedRecord.data(), truncatedRecord.size());
    engine::Md5Digest digest{};
    ASSERT_TRUE(engine::ComputeMd5(truncatedRecord.data(), truncatedRecord.size(), &digest));
    truncatedRecord.insert(truncatedRecord.end(), digest.begin(), digest.end());
    // Two zero mask bytes have an even sum and select mask 0. XOR with 0 changes nothing, so the
    // plain digest appended above is already the valid check block.
    truncatedRecord.insert(truncatedRecord.end(), {0, 0});

    struct Row {
        const char* name;
        Bytes bytes;
    };
    // Works on a copy, so each row differs from the good file in exactly one bit and the damages
    // do not add up.
    const auto flipped = [&good](size_t at) {
        Bytes bytes = good;
        bytes[at] ^= 0x01;
        return bytes;
    };
    const Row rows[] = {
        {"body byte changed", flipped(3)},
        {"last body byte changed", flipped(n - 1)},
        {"digest byte changed", flipped(n + 5)},
        {"five bytes", Bytes(5, 0x41)},
        {"trailer alone", Bytes(good.end() - 18, good.end())},
        {"record cut short", truncatedRecord},
    };
    int number = 0;
    // All rows share one sandbox on purpose: copies pile up as .bad, .bad.2, .bad.3 and so on,
    // which shows that the naming steps past existing ones. Loading still returns true, since a
    // fresh empty file is in place afterwards.
    for (const auto& row : rows) {
        sandbox.WriteFile(row.bytes);
        EXPECT_TRUE(LoadHistory()) << row.name;
        EXPECT_EQ(HistoryRecordCount(), 0u) << row.name;
        EXPECT_EQ(ReadBytes(sandbox.File()).size(), 0u) << row.name;
        EXPECT_EQ(ModeOf(sandbox.File()), 0600u) << row.name;
        // Each copy gets a name of its own; none replaces an older one.
        const std::string copy = sandbox.File() + ".bad" + (++number > 1 ? "." + std::to_string(number) : "");
        EXPECT_EQ(HistoryFileStatus().damagedCopy, copy) << row.name;
        EXPECT_EQ(ReadBytes(copy), row.bytes) << row.name;
    }
    // The first copy is read again after five more damaged files have been set aside, to show that
    // it was not overwritten.
    EXPECT_EQ(ReadBytes(sandbox.File() + ".bad"), rows[0].bytes);
    // The fresh file is the one held open: saving goes there.
    AddHistoryRecord("1.1.1.1", "");
    ASSERT_TRUE(SaveHistory());
    EXPECT_EQ(ReadBytes(sandbox.File()).size(), 7u + 1 + 1 + 8 + 18);
}

// An empty list is stored as zero bytes, not as a bare 18-byte trailer, which the damage test
// above rejects. The missing .bad copy shows that an empty file does not count as damaged.
TEST(HistoryFile, EmptyHistoryIsAnEmptyFile) {
    const StateHomeSandbox sandbox;
    sandbox.WriteFile({});
    ASSERT_TRUE(LoadHistory());
    EXPECT_EQ(HistoryRecordCount(), 0u);
    ASSERT_TRUE(SaveHistory());
    EXPECT_EQ(ReadBytes(sandbox.File()).size(), 0u);

    // Removing every record empties the file at the next save.
    AddHistoryRecord("8.8.8.8", "8.8.4.4");
    ASSERT_TRUE(SaveHistory());
    EXPECT_GT(ReadBytes(sandbox.File()).size(), 0u);
    ASSERT_TRUE(RemoveHistoryRecord(0));
    ASSERT_TRUE(SaveHistory());
    EXPECT_EQ(ReadBytes(sandbox.File()).size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(sandbox.File() + ".bad"));
}

TEST(HistoryFile, SavesOfOneListDifferOnlyInTheTrailer) {
    const StateHomeSandbox sandbox;
    ASSERT_TRUE(LoadHistory());
    for (const auto& record : kFixtureRecords) AddHistoryRecord(record.primary, record.secondary);
    // Taken once from memory, because records after the first carry the current time and cannot be
    // compared with the fixture's times.
    const HistoryList list = CurrentList();

    std::vector<Bytes> saves;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(SaveHistory());
        saves.push_back(ReadBytes(sandbox.File()));
    }
    bool someTrailerDiffers = false;
    for (const Bytes& save : saves) {
        ASSERT_EQ(save.size(), saves[0].size());
        const size_t n = save.size() - HistoryTrailerSize;
        EXPECT_TRUE(std::equal(save.begin(), save.begin() + n, saves[0].begin()));
        // The differences are collected over the whole loop, since a single pair of saves may draw
        // the same mask bytes by chance.
        someTrailerDiffers |= !std::equal(save.begin() + n, save.end(), saves[0].begin() + n);
    }
    // b and c are drawn at every save; eight equal trailers would mean they are not.
    EXPECT_TRUE(someTrailerDiffers);
    for (const Bytes& save : {saves.front(), saves.back()}) {
        sandbox.WriteFile(save);
        ASSERT_TRUE(LoadHistory());
        EXPECT_EQ(CurrentList(), list);
    }
}

TEST(HistoryFile, OnlyTheFirstRecordIntoAnEmptyHistoryHasTimeZero) {
    const StateHomeSandbox sandbox;
    ASSERT_TRUE(LoadHistory());
    EXPECT_FALSE(HistoryHasAutomaticRecord());
    EXPECT_EQ(AddHistoryRecord("8.8.8.8", "8.8.4.4"), 0u);
    // Read on both sides of the add, so the stored time can be bounded without knowing it exactly.
    const platform::FileTime before = platform::GetLocalTimeAsFileTime();
    EXPECT_EQ(AddHistoryRecord("", ""), 1u);
    const platform::FileTime after = platform::GetLocalTimeAsFileTime();
    EXPECT_TRUE(HistoryHasAutomaticRecord());

    OptimizeRecord first, second;
    ASSERT_TRUE(GetHistoryRecord(0, &first));
    ASSERT_TRUE(GetHistoryRecord(1, &second));
    EXPECT_EQ(first.time, 0u);
    EXPECT_GE(second.time, before);
    EXPECT_LE(second.time, after);

    OptimizeRecord untouched{"x", "y", 5};
    // With two records, index 2 is the first one out of range. The call must refuse it and leave
    // the caller's record as it was.
    EXPECT_FALSE(GetHistoryRecord(2, &untouched));
    EXPECT_EQ(untouched.primary, "x");
    EXPECT_FALSE(RemoveHistoryRecord(2));

    ASSERT_TRUE(RemoveHistoryRecord(1));
    // The remaining record has time zero but names servers, so it is the empty server texts that
    // make a record automatic, not the time.
    EXPECT_FALSE(HistoryHasAutomaticRecord());
    ASSERT_TRUE(RemoveHistoryRecord(0));
    // The list is empty again, so the next record counts as the first once more and gets index 0
    // and time zero.
    EXPECT_EQ(AddHistoryRecord("1.1.1.1", ""), 0u);
    ASSERT_TRUE(GetHistoryRecord(0, &first));
    EXPECT_EQ(first.time, 0u);
}

TEST(HistoryFile, FailedWriteIsReported) {
    const StateHomeSandbox sandbox;
    ASSERT_TRUE(LoadHistory());
    AddHistoryRecord("8.8.8.8", "8.8.4.4");
    AddHistoryRecord("114.114.114.114", "");
    // Files of this process may not grow beyond 20 bytes: the write comes up short.
    std::signal(SIGXFSZ, SIG_IGN);
    // The two records need 24 + 25 + 18 = 67 bytes, well past the limit. The hard limit is lowered
    // too, so an unprivileged process cannot raise it again.
    const rlimit limit{20, 20};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_FALSE(SaveHistory());
}

// A save that fails at any step (a full disk, an I/O error) leaves the old file as it
// was and no temporary file; the records stay in memory for the next save.
TEST(HistoryFile, AFailedSaveLeavesTheOldFileAsItWas) {
    using platform::FileCall;
    const StateHomeSandbox sandbox;
    ASSERT_TRUE(LoadHistory());
    for (const auto& record : kFixtureRecords) AddHistoryRecord(record.primary, record.secondary);
    ASSERT_TRUE(SaveHistory());
    const Bytes before = ReadBytes(sandbox.File());
    // Makes memory differ from the file, so a failed save that still touched the file would show
    // up against the earlier bytes.
    AddHistoryRecord("1.1.1.1", "");
    for (const auto& [failing, error] : {std::pair{FileCall::CreateTemporary, ENOSPC}, std::pair{FileCall::Write, ENOSPC},
                                         std::pair{FileCall::Sync, EIO}, std::pair{FileCall::Link, EIO},
                                         std::pair{FileCall::Rename, EIO}}) {
        // The hook returns an errno value to fail a call and 0 to let it proceed, so exactly one
        // kind of step fails in each round.
        platform::SetFileCallHook([failing, error](FileCall call) { return call == failing ? error : 0; });
        EXPECT_FALSE(SaveHistory()) << platform::FileCallName(failing);
        platform::SetFileCallHook(nullptr);
        EXPECT_EQ(HistoryFileStatus().problem, HistoryProblem::SaveFailed) << platform::FileCallName(failing);
        EXPECT_EQ(HistoryFileStatus().error, error) << platform::FileCallName(failing);
        EXPECT_EQ(ReadBytes(sandbox.File()), before) << platform::FileCallName(failing);
        EXPECT_FALSE(std::filesystem::exists(platform::PendingReplacementPath(sandbox.File())));
    }
    ASSERT_TRUE(SaveHistory());
    ASSERT_TRUE(LoadHistory());
    // Four records after a fresh load: the one added before the failures was kept in memory and
    // reached the file with the first save that succeeded.
    EXPECT_EQ(HistoryRecordCount(), kFixtureRecords.size() + 1);
}

// Several levels of the path are absent here, so loading has to create the parents as well as the
// program's own folder, with access for the owner alone.
TEST(HistoryFile, MissingStateHomeIsCreatedOnAFreshAccount) {
    const StateHomeSandbox sandbox;
    const std::string home = sandbox.Root() + "/fresh/.local/state";
    setenv("XDG_STATE_HOME", home.c_str(), 1);
    ASSERT_TRUE(LoadHistory());
    EXPECT_EQ(AddHistoryRecord("8.8.8.8", ""), 0u);
    EXPECT_TRUE(SaveHistory());
    EXPECT_EQ(ModeOf(home), 0700u);
    EXPECT_EQ(ModeOf(home + "/VokDnsOpt"), 0700u);
    EXPECT_EQ(ModeOf(home + "/VokDnsOpt/OptimizeRecord.dat"), 0600u);
}

TEST(HistoryFile, WithoutTheFileTheHistoryLivesInMemoryOnly) {
    const StateHomeSandbox sandbox;
    // A plain file where the state home should be: no folder, so no history file.
    const std::string blocker = sandbox.Root() + "/blocker";
    // The temporary stream closes at the end of this statement, so the file exists with its
    // content before the path below it is tried.
    std::ofstream(blocker) << "x";
    setenv("XDG_STATE_HOME", (blocker + "/state").c_str(), 1);
    EXPECT_FALSE(LoadHistory());
    EXPECT_EQ(AddHistoryRecord("8.8.8.8", ""), 0u);
    EXPECT_EQ(HistoryRecordCount(), 1u);
    EXPECT_FALSE(SaveHistory());
}

TEST(HistoryFile, TooLongFolderTextOpensNothing) {
    const StateHomeSandbox sandbox;
    // A name of 250 characters still fits the usual 255-byte limit for one component, so the
    // folder itself can be created. The refusal therefore comes from the length of the path text,
    // reported as an empty path.
    const std::string deep = sandbox.Root() + "/" + std::string(250, 'd');
    ASSERT_TRUE(std::filesystem::create_directory(deep));
    setenv("XDG_STATE_HOME", deep.c_str(), 1);
    EXPECT_EQ(HistoryFilePath(), "");
    EXPECT_FALSE(LoadHistory());
    EXPECT_FALSE(SaveHistory());
}

}  // namespace
}  // namespace history
