#include "history/history_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

#include "engine/md5.h"
#include "history/history_permutation.h"
#include "platform/process/durable_file.h"
#include "platform/process/file_lock.h"
#include "platform/process/paths.h"
#include "platform/process/random.h"

namespace history {
namespace {

// Path texts are limited like the original's fixed path buffers (terminator included).
constexpr size_t kMaxPath = 260;

// Sizes that need more than 32 bits are damage, as is a file too short for a trailer.
constexpr size_t kMaxFileSize = std::numeric_limits<uint32_t>::max();
// The most set-aside copies looked for before giving up on a free name.
constexpr int kMaxDamagedCopies = 1000;

struct HistoryState {
    netconfig::BackupRecord backup;
    HistoryList list;
    platform::FileLock lock;
    std::string path;
    HistoryStatus status;
};

HistoryState& State() {
    static HistoryState state;
    return state;
}

// A text as it is stored: its bytes up to (not including) any NUL.
std::string_view StoredText(const std::string& text) {
    return std::string_view(text.data(), std::min(text.find('\0'), text.size()));
}

// Bounds-checked cursor over the untrusted body; a read that would run past the end
// fails instead.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return pos_ == size_; }

    // The bytes up to the next 0x00, which is consumed; false when there is none.
    bool ReadText(std::string* text) {
        for (size_t end = pos_; end < size_; ++end) {
            if (data_[end] == 0) {
                text->assign(reinterpret_cast<const char*>(data_ + pos_), end - pos_);
                pos_ = end + 1;
                return true;
            }
        }
        return false;
    }

    bool ReadUint32(uint32_t* value) {
        if (size_ - pos_ < 4) return false;
        *value = static_cast<uint32_t>(data_[pos_]) | static_cast<uint32_t>(data_[pos_ + 1]) << 8 |
                 static_cast<uint32_t>(data_[pos_ + 2]) << 16 |
                 static_cast<uint32_t>(data_[pos_ + 3]) << 24;
        pos_ += 4;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void PutUint32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Two trailer bytes, fresh at every save. Any pair reads back, so a failed draw
// (leaving zeros) still gives a sound file.
std::pair<uint8_t, uint8_t> DrawTrailerBytes() {
    uint8_t bytes[2] = {};
    platform::FillRandom(bytes, sizeof bytes);
    return {bytes[0], bytes[1]};
}

}  // namespace

void HistoryScramble(uint8_t* body, size_t size) {
    if (size == 0) return;
    const uint8_t x = body[size - 1];
    for (size_t i = 0; i + 1 < size; ++i) body[i] ^= x;
    const auto k = static_cast<uint8_t>(size & 0xFF);
    for (size_t i = 0; i < size; ++i) body[i] = HistoryPermutation[body[i]] ^ k;
}

void HistoryUnscramble(uint8_t* body, size_t size) {
    if (size == 0) return;
    const auto k = static_cast<uint8_t>(size & 0xFF);
    for (size_t i = 0; i < size; ++i) body[i] = HistoryInversePermutation[body[i] ^ k];
    const uint8_t x = body[size - 1];
    for (size_t i = 0; i + 1 < size; ++i) body[i] ^= x;
}

uint8_t HistoryTrailerMask(uint8_t b, uint8_t c) { return (b + c) % 2 == 0 ? b : c; }

// The file, all integers little-endian:
//
//   body (N bytes, scrambled as a whole), the records in list order:
//     +-----------+----+-------------+----+----------+-----------+
//     | primary P | 00 | secondary S | 00 | time low | time high |
//     +-----------+----+-------------+----+----------+-----------+
//       P bytes     1     S bytes      1    4 bytes    4 bytes     = P + S + 10
//
//   trailer (18 bytes):
//     +-------------------------------------+---+---+
//     | MD5(scrambled body), each byte ^ m  | b | c |   m = b if b + c even, else c
//     +-------------------------------------+---+---+
//       16 bytes                              1   1
//
// An empty history is an empty file.
bool EncodeHistory(const HistoryList& list, uint8_t b, uint8_t c, std::vector<uint8_t>* file) {
    size_t n = 0;
    for (const auto& record : list) {
        n += StoredText(record.primary).size() + StoredText(record.secondary).size() + 10;
    }
    file->clear();
    if (n == 0) return true;
    try {
        file->assign(n + HistoryTrailerSize, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* out = file->data();
    for (const auto& record : list) {
        for (const std::string_view text :
             {StoredText(record.primary), StoredText(record.secondary)}) {
            std::copy(text.begin(), text.end(), out);
            out += text.size() + 1;  // the 0x00 is already there
        }
        PutUint32(out, static_cast<uint32_t>(record.time));
        PutUint32(out + 4, static_cast<uint32_t>(record.time >> 32));
        out += 8;
    }
    HistoryScramble(file->data(), n);
    engine::Md5Digest digest{};
    if (!engine::ComputeMd5(file->data(), n, &digest)) {
        file->clear();
        return false;
    }
    const uint8_t m = HistoryTrailerMask(b, c);
    for (size_t i = 0; i < digest.size(); ++i) out[i] = digest[i] ^ m;
    out[16] = b;
    out[17] = c;
    return true;
}

bool DecodeHistory(uint8_t* file, size_t size, HistoryList* list) {
    if (size <= HistoryTrailerSize || size > std::numeric_limits<uint32_t>::max()) return false;
    const size_t n = size - HistoryTrailerSize;
    const uint8_t* trailer = file + n;
    engine::Md5Digest digest{};
    if (!engine::ComputeMd5(file, n, &digest)) return false;
    const uint8_t m = HistoryTrailerMask(trailer[16], trailer[17]);
    for (size_t i = 0; i < digest.size(); ++i) {
        if ((trailer[i] ^ m) != digest[i]) return false;
    }
    HistoryUnscramble(file, n);
    // Every record must be whole: a body that ends inside one was not written by us.
    HistoryList records;
    ByteReader reader(file, n);
    while (!reader.AtEnd()) {
        OptimizeRecord record;
        uint32_t low = 0;
        uint32_t high = 0;
        if (!reader.ReadText(&record.primary) || !reader.ReadText(&record.secondary) ||
            !reader.ReadUint32(&low) || !reader.ReadUint32(&high)) {
            return false;
        }
        record.time = static_cast<platform::FileTime>(high) << 32 | low;
        records.push_back(std::move(record));
    }
    *list = std::move(records);
    return true;
}

std::string HistoryFilePath() {
    const std::string folder = platform::ExpandEnvironmentStrings(HistoryFolderText);
    const std::string path = folder + "/" + HistoryFileName;
    return path.size() < kMaxPath ? path : std::string();
}

namespace {

enum class ReadOutcome { Read, Damaged, Unreadable };

// The records of the file at path (none for a missing or empty file).
ReadOutcome ReadRecords(const std::string& path, HistoryList* list, int* error) {
    list->clear();
    std::string bytes;
    if (!platform::ReadWholeFile(path, kMaxFileSize, &bytes)) {
        *error = errno;
        if (errno == ENOENT) return ReadOutcome::Read;
        return errno == EFBIG ? ReadOutcome::Damaged : ReadOutcome::Unreadable;
    }
    if (bytes.empty()) return ReadOutcome::Read;
    if (!DecodeHistory(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), list)) {
        list->clear();
        return ReadOutcome::Damaged;
    }
    return ReadOutcome::Read;
}

// Moves the damaged file to the first free name of ".bad", ".bad.2", ..., so that no
// earlier copy is replaced. The copy's name, empty when it could not be moved.
std::string SetDamagedFileAside(const std::string& path) {
    for (int n = 1; n <= kMaxDamagedCopies; ++n) {
        std::string copy = path + DamagedHistorySuffix;
        if (n > 1) copy += "." + std::to_string(n);
        if (platform::RenameFileNoReplace(path, copy)) {
            platform::SyncFolderOf(path);
            return copy;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

bool Fails(HistoryState& state, HistoryProblem problem, int error) {
    state.status.problem = problem;
    state.status.error = error;
    return false;
}

// A folder that refuses new files, as against one that is not there.
bool NotWritable(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace

bool LoadHistory(int waitMs) {
    HistoryState& state = State();
    state.backup = netconfig::ReadBackupRecord();
    state.list.clear();
    state.lock.Release();
    state.status = HistoryStatus{};
    state.path = HistoryFilePath();
    if (state.path.empty()) return Fails(state, HistoryProblem::NoPath, ENAMETOOLONG);
    // The program's own folder is the only level made with its mode; the state home
    // above it is the platform's, like the original's application-data folder.
    platform::EnsureStateHome();
    platform::CreateFolder(platform::ParentPath(state.path), HistoryFolderMode);

    int error = 0;
    platform::FileLock::Holder holder;
    state.lock = platform::FileLock::Take(state.path + HistoryLockSuffix, HistoryFileMode, waitMs, &error, &holder);
    if (!state.lock.Held()) {
        // The records are still shown; without the lock no save can change them.
        int readError = 0;
        if (ReadRecords(state.path, &state.list, &readError) != ReadOutcome::Read) state.list.clear();
        if (error == EWOULDBLOCK) {
            state.status.holderProgram = holder.program;
            state.status.holderPid = holder.pid;
            return Fails(state, HistoryProblem::Held, error);
        }
        return Fails(state, NotWritable(error) ? HistoryProblem::FolderNotWritable : HistoryProblem::NoPath, error);
    }
    // Without the records the next save would write a history that never saw them: a
    // file that cannot be read, or a damaged one that stays in the way, keeps the lock
    // from this run.
    switch (ReadRecords(state.path, &state.list, &error)) {
        case ReadOutcome::Read: break;
        case ReadOutcome::Unreadable:
            state.lock.Release();
            return Fails(state, HistoryProblem::Unreadable, error);
        case ReadOutcome::Damaged:
            state.status.damagedCopy = SetDamagedFileAside(state.path);
            if (state.status.damagedCopy.empty()) {
                state.lock.Release();
                return Fails(state, HistoryProblem::Damaged, errno);
            }
            break;
    }
    // An empty history is an empty file; one is made when there is none.
    std::string ignored;
    if (!platform::ReadWholeFile(state.path, 0, &ignored) && errno == ENOENT &&
        !platform::ReplaceFileDurably(state.path, nullptr, 0, HistoryFileMode)) {
        error = errno;
        state.lock.Release();
        return Fails(state, NotWritable(error) ? HistoryProblem::FolderNotWritable : HistoryProblem::SaveFailed,
                     error);
    }
    return true;
}

bool ReadHistory() {
    HistoryState& state = State();
    state.backup = netconfig::ReadBackupRecord();
    state.status = HistoryStatus{};
    state.path = HistoryFilePath();
    state.list.clear();
    if (state.path.empty()) return Fails(state, HistoryProblem::NoPath, ENAMETOOLONG);
    int error = 0;
    switch (ReadRecords(state.path, &state.list, &error)) {
        case ReadOutcome::Read: return true;
        case ReadOutcome::Unreadable: return Fails(state, HistoryProblem::Unreadable, error);
        case ReadOutcome::Damaged: return Fails(state, HistoryProblem::Damaged, error);
    }
    return false;
}

void UnlockHistory() { State().lock.Release(); }

bool HistoryLocked() { return State().lock.Held(); }

const HistoryStatus& HistoryFileStatus() { return State().status; }

bool SaveHistory() {
    HistoryState& state = State();
    if (!state.lock.Held()) return Fails(state, HistoryProblem::NotLocked, 0);
    const auto [b, c] = DrawTrailerBytes();
    std::vector<uint8_t> bytes;
    if (!EncodeHistory(state.list, b, c, &bytes)) return Fails(state, HistoryProblem::SaveFailed, ENOMEM);
    if (!platform::ReplaceFileDurably(state.path, bytes.data(), bytes.size(), HistoryFileMode)) {
        const int error = errno;
        return Fails(state, NotWritable(error) ? HistoryProblem::FolderNotWritable : HistoryProblem::SaveFailed,
                     error);
    }
    state.status.problem = HistoryProblem::None;
    state.status.error = 0;
    return true;
}

size_t AddHistoryRecord(const std::string& primary, const std::string& secondary) {
    HistoryList& list = State().list;
    const platform::FileTime time = list.empty() ? 0 : platform::GetLocalTimeAsFileTime();
    list.push_back(OptimizeRecord{primary, secondary, time});
    return list.size() - 1;
}

bool HistoryHasAutomaticRecord() {
    for (const auto& record : State().list) {
        if (record.primary.empty() && record.secondary.empty()) return true;
    }
    return false;
}

netconfig::BackupRecord& HistoryBackupRecord() { return State().backup; }

size_t HistoryRecordCount() { return State().list.size(); }

bool GetHistoryRecord(size_t index, OptimizeRecord* record) {
    const HistoryList& list = State().list;
    if (!record || index >= list.size()) return false;
    *record = list[index];
    return true;
}

bool RemoveHistoryRecord(size_t index) {
    HistoryList& list = State().list;
    if (index >= list.size()) return false;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

}  // namespace history
