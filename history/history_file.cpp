#include "history/history_file.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

#include "engine/md5.h"
#include "history/history_permutation.h"
#include "platform/process/locked_file.h"
#include "platform/process/paths.h"
#include "platform/process/random.h"

namespace history {
namespace {

// Path texts are limited like the original's fixed path buffers (terminator included).
constexpr size_t kMaxPath = 260;

struct HistoryState {
    netconfig::BackupRecord backup;
    HistoryList list;
    platform::LockedFile file;
    std::string path;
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

bool LoadHistory() {
    HistoryState& state = State();
    state.backup = netconfig::ReadBackupRecord();
    state.list.clear();
    state.file.Close();
    state.path = HistoryFilePath();
    if (state.path.empty()) return false;
    // The program's own folder is the only level made with its mode; the state home
    // above it is the platform's, like the original's application-data folder.
    platform::EnsureStateHome();
    platform::CreateFolder(platform::ParentPath(state.path), HistoryFolderMode);
    state.file = platform::LockedFile::Open(state.path, platform::LockedFile::Disposition::OpenAlways,
                                            HistoryFileMode);
    if (!state.file.IsOpen()) return false;

    // A file that cannot be read is left as it is: the handle goes, so that no later
    // save writes a history over it that never saw its records; the run keeps its
    // history in memory.
    const auto unreadable = [&state] {
        state.file.Close();
        return false;
    };
    uint64_t size = 0;
    if (!state.file.Size(&size)) return unreadable();
    if (size == 0) return true;
    if (size <= HistoryTrailerSize || size > std::numeric_limits<uint32_t>::max()) {
        return RecreateHistoryFile();
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return unreadable();
    }
    if (!state.file.ReadFromStart(bytes.data(), bytes.size())) return unreadable();
    if (!DecodeHistory(bytes.data(), bytes.size(), &state.list)) return RecreateHistoryFile();
    return true;
}

bool RecreateHistoryFile() {
    HistoryState& state = State();
    state.list.clear();
    if (state.path.empty()) {
        state.file.Close();
        return false;
    }
    // Keep the damaged bytes for a person to look at instead of losing them.
    if (!platform::MoveFileReplacing(state.path, state.path + DamagedHistorySuffix)) {
        platform::DeleteFile(state.path);
    }
    // The new file is held before the old handle goes, so no other instance slips in.
    platform::LockedFile fresh = platform::LockedFile::Open(
        state.path, platform::LockedFile::Disposition::CreateNew, HistoryFileMode);
    state.file = std::move(fresh);
    return state.file.IsOpen();
}

bool SaveHistory() {
    HistoryState& state = State();
    if (!state.file.IsOpen()) return false;
    const auto [b, c] = DrawTrailerBytes();
    std::vector<uint8_t> bytes;
    if (!EncodeHistory(state.list, b, c, &bytes)) return false;
    return state.file.Seek(0) && state.file.Write(bytes.data(), bytes.size()) &&
           state.file.Truncate(bytes.size()) && state.file.Flush();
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
