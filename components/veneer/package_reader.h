// components/veneer/package_reader: the skin's packages, the files a skin ships with.
//
// A registered path names either an archive (a ustar tar file, the ".ui" packages) or,
// when no such file exists or it is a folder, a folder of loose files (the file's own
// folder). A wanted file is named by its full path, or by a path relative to a package;
// the default package is searched first, then the others in the order they came.
// Names with ".." never leave their package. Archives are read through a bounds-checked
// reader and an archive with any inconsistency is not registered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veneer {

// The regular files of a ustar archive image, nothing when it is not a well-formed one.
struct TarMember {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
std::optional<std::vector<TarMember>> ReadTarIndex(const unsigned char* data, std::size_t size);

class SkinPackages {
public:
    bool Register(const std::string& path);
    // relativePath: relative to the product folder, matched against the registered paths.
    bool MarkDefault(const std::string& productFolder, const std::string& relativePath);
    std::optional<std::size_t> FileSize(const std::string& path) const;
    bool ReadFile(const std::string& path, void* buffer, std::size_t size) const;

private:
    struct Package {
        std::string path;    // as registered, canonical
        std::string folder;  // files are looked up relative to this
        bool archive = false;
        std::vector<TarMember> members;
        bool isDefault = false;
    };
    struct Found {
        const Package* package = nullptr;
        const TarMember* member = nullptr;  // archives
        std::string file;                // loose files
        std::uint64_t size = 0;
    };
    std::optional<Found> Find(const std::string& path) const;
    std::vector<const Package*> SearchOrder() const;

    std::vector<Package> packages_;
};


}  // namespace veneer
