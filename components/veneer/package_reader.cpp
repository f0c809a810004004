/*
 * Keeps a list of skin packages and serves file sizes and contents out of them. Register checks a
 * path and, for an archive, stores an index of names, offsets and sizes rather than the data;
 * MarkDefault then chooses which package SearchOrder puts first. FileSize and ReadFile both go
 * through Find, which makes the wanted path relative to each package in turn and takes the first
 * hit. ReadFile opens the file on disk again, so an archive must keep the layout it had when it
 * was registered.
 */
#include "components/veneer/package_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/process/paths.h"

namespace veneer {
namespace {

constexpr std::size_t Block = 512;
// Archives larger than this are not skin packages.
constexpr std::uint64_t LargestArchive = 256ull << 20;

/*  ustar header (one 512-byte block), the fields read here:
 *    0  name[100]    124 size[12] (octal)   148 chksum[8] (octal)
 *  156  typeflag     257 magic "ustar"      345 prefix[155]
 *  The member's data follows in whole blocks; two zero blocks end the archive. */
class TarReader {
public:
    TarReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    // Walks the archive from header to header. The offset at never passes size_, so size_ - at
    // cannot wrap. One inconsistent header discards the whole index, including the members already
    // collected.
    std::optional<std::vector<TarMember>> Index() {
        std::vector<TarMember> members;
        std::size_t at = 0;
        while (true) {
            if (size_ - at < Block) return std::nullopt;  // no end marker
            const unsigned char* header = data_ + at;
            if (std::all_of(header, header + Block, [](unsigned char c) { return c == 0; })) return members;
            if (std::memcmp(header + 257, "ustar", 5) != 0) return std::nullopt;
            const auto checksum = Octal(header + 148, 8);
            if (!checksum || *checksum != Checksum(header)) return std::nullopt;
            const auto length = Octal(header + 124, 12);
            // The member's data must fit behind its header. The block check at the top of the loop
            // guarantees that this subtraction does not wrap.
            if (!length || *length > size_ - at - Block) return std::nullopt;
            const char type = static_cast<char>(header[156]);
            // A zero byte is the older mark for a regular file. Other types, such as folders and
            // links, are not listed, but their data is still stepped over below.
            if (type == '0' || type == '\0') {
                std::string name = Text(header + 345, 155);
                if (!name.empty()) name += '/';
                name += Text(header, 100);
                members.push_back({name, at + Block, *length});
            }
            // Rounds the data up to whole blocks: 0 bytes take 0 blocks, 1 byte takes 1, and 513
            // bytes take 2, which moves at by 512 + 1024 = 1536.
            const std::uint64_t blocks = (*length + Block - 1) / Block;
            at += Block + blocks * Block;
            if (at > size_) return std::nullopt;
        }
    }

private:
    // Accepts leading spaces, then octal digits, then nothing but spaces or zero bytes, so
    // "0000017" gives 15. A field without a digit yields nothing instead of 0. Twelve digits, the
    // widest field read, need 36 bits, so the value cannot overflow.
    static std::optional<std::uint64_t> Octal(const unsigned char* field, std::size_t width) {
        std::uint64_t value = 0;
        std::size_t i = 0;
        while (i < width && field[i] == ' ') ++i;
        bool digits = false;
        for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
            value = value * 8 + (field[i] - '0');
            digits = true;
        }
        for (; i < width; ++i) {
            if (field[i] != ' ' && field[i] != 0) return std::nullopt;
        }
        if (!digits) return std::nullopt;
        return value;
    }
    static std::uint64_t Checksum(const unsigned char* header) {
        std::uint64_t sum = 0;
        // The checksum field itself counts as eight spaces, because the stored sum is defined that
        // way.
        for (std::size_t i = 0; i < Block; ++i) sum += (i >= 148 && i < 156) ? ' ' : header[i];
        return sum;
    }
    static std::string Text(const unsigned char* field, std::size_t width) {
        // A name that fills its field has no closing zero byte, so the search and the length are
        // both bounded by the width.
        const auto* end = static_cast<const unsigned char*>(std::memchr(field, 0, width));
        return std::string(reinterpret_cast<const char*>(field), end ? static_cast<std::size_t>(end - field) : width);
    }

    const unsigned char* data_;
    std::size_t size_;
};

std::string Normalise(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> RegularFileSize(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// The part of `path` inside `folder`, or the path itself when relative; nothing when
// it lies elsewhere or climbs out.
std::optional<std::string> InsideFolder(const std::string& path, const std::string& folder) {
    std::string relative;
    if (!path.empty() && path.front() == '/') {
        const std::string canonical = platform::CanonicalizePath(path);
        // The slash after the folder is required, or "/skin2/a.png" would pass as lying inside
        // "/skin". The folder itself is refused too. With the empty folder that Register passes
        // for member names, "/a.png" becomes "a.png".
        if (canonical.size() <= folder.size() + 1 || canonical.compare(0, folder.size(), folder) != 0 ||
            canonical[folder.size()] != '/') {
            return std::nullopt;
        }
        relative = canonical.substr(folder.size() + 1);
    } else {
        // Rebuilds the path without empty and "." segments, so "img//./a.png" becomes "img/a.png".
        // A ".." segment refuses the path even where it would stay inside.
        for (std::size_t start = 0; start <= path.size();) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            const std::string segment = path.substr(start, end - start);
            if (segment == "..") return std::nullopt;
            if (!segment.empty() && segment != ".") relative += (relative.empty() ? "" : "/") + segment;
            start = end + 1;
        }
    }
    if (relative.empty()) return std::nullopt;
    return relative;
}

}  // namespace

std::optional<std::vector<TarMember>> ReadTarIndex(const unsigned char* data, std::size_t size) {
    if (!data) return std::nullopt;
    return TarReader(data, size).Index();
}

bool SkinPackages::Register(const std::string& rawPath) {
    const std::string path = platform::CanonicalizePath(Normalise(rawPath));
    if (path.empty() || path.front() != '/') return false;
    for (const Package& known : packages_) {
        if (known.path == path) return true;
    }
    Package package;
    package.path = path;
    if (const auto size = RegularFileSize(path)) {
        if (*size > LargestArchive) return false;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(*size));
        std::ifstream in(path, std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return false;
        const auto index = ReadTarIndex(bytes.data(), bytes.size());
        if (!index) return false;
        package.archive = true;
        package.folder = platform::ParentPath(path);
        for (const TarMember& member : *index) {
            // Stored names are spelt like wanted ones: "\\" separates folders in both.
            if (auto name = InsideFolder(Normalise(member.name), "")) {
                package.members.push_back({*name, member.offset, member.size});
            }
        }
    } else {
        package.folder = IsFolder(path) ? path : platform::ParentPath(path);
        if (!IsFolder(package.folder)) return false;
    }
    packages_.push_back(std::move(package));
    return true;
}

// Call this after the packages are registered: one added later starts unmarked. The flag is
// rewritten on every package, so a second call moves the mark, and a call that matches nothing
// leaves no default at all.
bool SkinPackages::MarkDefault(const std::string& productFolder, const std::string& relativePath) {
    const std::string wanted = platform::CanonicalizePath(Normalise(productFolder) + "/" + Normalise(relativePath));
    bool marked = false;
    for (Package& package : packages_) {
        package.isDefault = package.path == wanted;
        marked = marked || package.isDefault;
    }
    return marked;
}

// The pointers lead into packages_ and hold only until Register next adds to it, so use them at
// once, as Find and its callers do.
std::vector<const SkinPackages::Package*> SkinPackages::SearchOrder() const {
    std::vector<const Package*> order;
    for (const Package& package : packages_) {
        if (package.isDefault) order.push_back(&package);
    }
    for (const Package& package : packages_) {
        if (!package.isDefault) order.push_back(&package);
    }
    return order;
}

std::optional<SkinPackages::Found> SkinPackages::Find(const std::string& rawPath) const {
    const std::string path = Normalise(rawPath);
    for (const Package* package : SearchOrder()) {
        // An archive's folder is the one it lies in: with "/skin/main.ui" registered,
        // "/skin/img/a.png" asks for its member "img/a.png". A relative path is tried against each
        // package until one has the file.
        const auto relative = InsideFolder(path, package->folder);
        if (!relative) continue;
        if (package->archive) {
            for (const TarMember& member : package->members) {
                if (member.name == *relative) return Found{package, &member, {}, member.size};
            }
        } else {
            const std::string file = package->folder + "/" + *relative;
            if (const auto size = RegularFileSize(file)) return Found{package, nullptr, file, *size};
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> SkinPackages::FileSize(const std::string& path) const {
    const auto found = Find(path);
    if (!found) return std::nullopt;
    return static_cast<std::size_t>(found->size);
}

bool SkinPackages::ReadFile(const std::string& path, void* buffer, std::size_t size) const {
    const auto found = Find(path);
    // The buffer may be larger than the file; found->size bytes are written and no terminator is
    // added. When the read itself fails, the buffer may already be partly filled.
    if (!found || !buffer || size < found->size) return false;
    std::ifstream in(found->member ? found->package->path : found->file, std::ios::binary);
    if (found->member) in.seekg(static_cast<std::streamoff>(found->member->offset));
    return static_cast<bool>(in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(found->size)));
}

}  // namespace veneer
