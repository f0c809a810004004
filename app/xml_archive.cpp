/*
 * Loads an XML document through the skin engine and walks it by element name, handing out lists
 * and items that hold their own references. Open completes the path and Load chooses the source: a
 * regular file on disk, or else the engine's packages by way of a temporary file. Items then
 * splits a path of names and narrows the list one name at a time. Failures come back as false or
 * as an empty object, so calls can be chained without a check between them.
 */
#include "app/xml_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/text/text_helpers.h"
#include "platform/process/instance.h"
#include "platform/process/paths.h"

namespace app {
namespace {

// Process-wide, as the names of the temporary files are.
std::atomic<unsigned> nextPackagedFileNumber{FirstPackagedFileNumber};
// Names taken by other files are skipped, this many at most.
constexpr int PackagedFileAttempts = 100;

// stat follows links, so a link to a regular file counts; a folder or a missing path does not, and
// Load then turns to the packages.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string TemporaryFolder() {
    std::string folder = platform::RuntimeFolder();
    if (!folder.empty()) return folder;
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over, since its meaning would change with the working directory.
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

// write may take fewer bytes than asked: if 6 of 10 go out, the next round starts at offset 6 and
// asks for 4. No bytes at all count as success.
bool WriteAll(int fd, const std::vector<unsigned char>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        // Zero is a failure too; otherwise a write that makes no progress would loop forever.
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// A new file holding the bytes, readable by this user only; its path, or empty.
std::string WriteTemporaryFile(const std::vector<unsigned char>& bytes) {
    const std::string folder = TemporaryFolder();
    for (int attempt = 0; attempt < PackagedFileAttempts; ++attempt) {
        // fetch_add gives concurrent callers different numbers, and a number is used up even when
        // its attempt fails. The first name is "~xm10000.tmp".
        const std::string path =
            folder + "/" + PackagedFilePrefix + std::to_string(nextPackagedFileNumber.fetch_add(1)) + ".tmp";
        // Exclusive and without following a link: a name planted by someone else is
        // never written through.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a taken name is worth another number; an error such as a missing folder ends
            // the search.
            if (errno == EEXIST) continue;
            return {};
        }
        const bool written = WriteAll(fd, bytes);
        // close stands first in the test so that the descriptor is closed even after a failed
        // write, and because close itself can report a write error.
        if (::close(fd) != 0 || !written) {
            ::unlink(path.c_str());
            return {};
        }
        return path;
    }
    return {};
}

}  // namespace

bool CXMLArchiveItem::Attribute(const std::wstring& name, std::wstring* text) const {
    // Cleared before any check, so a failure never leaves the caller's old text. A null text only
    // asks whether the attribute exists.
    if (text) text->clear();
    if (!element_ || name.empty()) return false;
    ui::SkinVariant value;
    if (!element_->GetAttribute(name.c_str(), &value) || value.kind != ui::SkinVariant::Kind::Text) return false;
    if (text) *text = value.text;
    return true;
}

std::wstring CXMLArchiveItem::Attribute(const std::wstring& name) const {
    std::wstring text;
    Attribute(name, &text);
    return text;
}

CXMLArchiveItemList CXMLArchiveItem::Children(const std::wstring& name) const {
    ui::XmlElementList* raw = nullptr;
    if (!element_ || !element_->ChildrenByName(name.c_str(), &raw)) return {};
    // The list adopts the reference in raw without adding one; a null raw simply gives a count of
    // 0.
    return CXMLArchiveItemList(XmlRef<ui::XmlElementList>(raw));
}

// The count is read once here and bounds Item from then on. A failed or negative count leaves it
// at 0.
CXMLArchiveItemList::CXMLArchiveItemList(XmlRef<ui::XmlElementList> list) : list_(std::move(list)) {
    long count = 0;
    if (list_ && list_->Count(&count) && count > 0) count_ = count;
}

CXMLArchiveItem CXMLArchiveItemList::Item(long index) const {
    if (!list_ || index < 0 || index >= count_) return {};
    ui::XmlNode* rawNode = nullptr;
    if (!list_->Item(index, &rawNode)) return {};
    // Owned before the element is queried, so the early return below releases the node.
    XmlRef<ui::XmlNode> node(rawNode);
    ui::XmlElement* rawElement = nullptr;
    if (!node || !node->QueryElement(&rawElement)) return {};
    return CXMLArchiveItem(std::move(node), XmlRef<ui::XmlElement>(rawElement));
}

bool CXMLArchive::Open(const std::wstring& path, ui::HINSTANCE, const std::wstring& declaration) {
    declaration_ = declaration;
    if (path.empty()) return false;
    std::wstring full = path;
    // A leading backslash also marks a full path. With the program in /opt/VokDnsOpt,
    // "config/config.xml" becomes "/opt/VokDnsOpt/config/config.xml".
    if (full.front() != L'/' && full.front() != L'\\') {
        // The program is the only module whose file this archive is asked about.
        full = platform::AnsiToWide(platform::ParentPath(platform::ProgramFileName())) + L"/" + full;
    }
    return Load(full);
}

bool CXMLArchive::Load(const std::wstring& path) {
    // The old document goes first, so a failed load leaves the archive empty rather than showing
    // earlier content.
    document_ = {};
    if (!engine_) return false;
    XmlRef<ui::XmlDocument> document(engine_->CreateXmlDocument());
    if (!document) return false;
    path_ = path;
    document->SetPreserveWhiteSpace(-1);
    document->SetResolveExternals(0);
    int loaded = 0;
    // Only the disk lookup uses the canonical form; the packages are asked for the path as given.
    const std::string file = platform::CanonicalizePath(platform::WideToAnsi(path));
    if (IsRegularFile(file)) {
        document->Load(ui::SkinVariant::Text(platform::AnsiToWide(file)), &loaded);
    } else {
        loaded = LoadPackaged(document.get(), path) ? 1 : 0;
    }
    if (!loaded) return false;
    document_ = std::move(document);
    return true;
}

bool CXMLArchive::LoadPackaged(ui::XmlDocument* document, const std::wstring& path) {
    ui::PackageReader* packages = engine_->GetPackageReader();
    if (!packages) return false;
    const long long size = packages->PackagedFileSize(0, path.c_str());
    if (size <= 0) return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size), 0);
    if (!packages->ReadPackagedFile(0, path.c_str(), bytes.data(), bytes.size())) return false;
    const std::string temporary = WriteTemporaryFile(bytes);
    if (temporary.empty()) return false;
    // The document loads from a path, not from memory, hence the detour through a file, which is
    // removed whether or not the load succeeds.
    int loaded = 0;
    document->Load(ui::SkinVariant::Text(platform::AnsiToWide(temporary)), &loaded);
    ::unlink(temporary.c_str());
    return loaded != 0;
}

CXMLArchiveItemList CXMLArchive::Items(const std::wstring& path) const {
    if (!document_ || path.empty() || path.size() > LongestItemPath) return {};
    std::vector<std::wstring> names;
    std::wstring name;
    for (wchar_t c : path) {
        if (c == L'/' || c == L'\\') {
            names.push_back(std::move(name));
            // A moved-from string has no specified content, so it is cleared before the next name
            // is gathered.
            name.clear();
        } else {
            name += c;
        }
    }
    // The last name has no separator after it. This also guarantees that names[0] exists.
    names.push_back(std::move(name));

    ui::XmlElementList* raw = nullptr;
    if (!document_->ElementsByName(names[0].c_str(), &raw)) return {};
    CXMLArchiveItemList list{XmlRef<ui::XmlElementList>(raw)};
    // For "Root.Config/Skin/Item" this takes the first Root.Config, lists its Skin children, then
    // lists the Item children of the first Skin; those of a second Skin are not reached.
    for (std::size_t i = 1; i < names.size(); ++i) {
        const CXMLArchiveItem first = list.Item(0);
        if (first.IsEmpty()) return {};
        list = first.Children(names[i]);
    }
    return list.Count() > 0 ? list : CXMLArchiveItemList();
}

}  // namespace app
