// A skin engine for the skin configuration tests: the engine's real XML documents, a
// package reader that records what it is asked and serves files from memory, and the
// arguments of Initialise.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "components/veneer/xml_document.h"
#include "platform/text/text_helpers.h"
#include "ui/skin_engine.h"

namespace app_test {

// Wraps a real document; notes each file it was asked to load, with its mode then.
class RecordingDocument final : public ui::XmlDocument {
public:
    // A snapshot taken at the moment of Load, so changes made to the file or the settings
    // afterwards do not alter it. When nothing can be found at the path, existed stays false and
    // mode stays 0.
    struct LoadSeen {
        std::wstring path;
        bool existed = false;
        unsigned mode = 0;
        bool isLink = false;
        // Still 99 if the matching setter was not called on this document before Load, which tells
        // "never set" from a setting of 0.
        int preserveSetting = 99;  // the pre-load settings made by then
        int resolveSetting = 99;
    };

    // The new document starts with one reference, held by whoever created it, and holds the inner
    // document until its own last Release. The loads vector is only borrowed and must outlive this
    // object.
    RecordingDocument(std::vector<LoadSeen>* loads) : inner_(veneer::NewXmlDocument()), loads_(loads) {}
    void AddRef() override { ++references_; }
    void Release() override {
        if (--references_ == 0) {
            inner_->Release();
            delete this;
        }
    }
    bool ElementsByName(const wchar_t* name, ui::XmlElementList** list) override {
        return inner_->ElementsByName(name, list);
    }
    bool Load(const ui::SkinVariant& path, int* loaded) override {
        // The entry is completed and stored before the inner document loads, so a load that fails
        // is recorded too.
        LoadSeen seen{path.text};
        seen.preserveSetting = preserveSetting;
        seen.resolveSetting = resolveSetting;
        const std::string narrow = platform::WideToUtf8(path.text);
        struct stat st {};
        // lstat looks at the link itself where stat would follow it; with stat, isLink could never
        // become true.
        if (::lstat(narrow.c_str(), &st) == 0) {
            seen.existed = true;
            // Drops the file type bits and keeps the permissions: 0100600 for a regular file
            // becomes 0600.
            seen.mode = st.st_mode & 07777;
            seen.isLink = S_ISLNK(st.st_mode);
        }
        loads_->push_back(seen);
        return inner_->Load(path, loaded);
    }
    bool SetPreserveWhiteSpace(int preserve) override {
        preserveSetting = preserve;
        return inner_->SetPreserveWhiteSpace(preserve);
    }
    bool SetResolveExternals(int resolve) override {
        resolveSetting = resolve;
        return inner_->SetResolveExternals(resolve);
    }
    int preserveSetting = 99;
    int resolveSetting = 99;

private:
    // Private, so a document cannot live on the stack or be deleted from outside; Release is the
    // way to end it.
    ~RecordingDocument() = default;
    ui::XmlDocument* inner_;
    std::vector<LoadSeen>* loads_;
    int references_ = 1;
};

// Serves as engine and package reader in one object, so a test sets up and inspects both through
// the public fields below.
class FakeSkinEngine final : public ui::SkinEngine, public ui::PackageReader {
public:
    struct Registered {
        bool withModule = false;
        std::wstring path;
    };

    // Both strings are copied into the fields and must not be null. The copies are made even when
    // initialiseResult is set to report a failure.
    int Initialise(ui::HINSTANCE, const wchar_t* description, const wchar_t* folder) override {
        initialisedDescription = description;
        initialisedFolder = folder;
        return initialiseResult;
    }
    int SkinWindow(ui::HWND) override { return 0; }
    int QueryWindowObject(ui::HWND, int, void**) override { return 0; }
    int RegisterSkinClass(const wchar_t*, const wchar_t*) override { return 1; }
    ui::SkinImage* CreateImage() override { return nullptr; }
    ui::PackageReader* GetPackageReader() override { return withPackages ? this : nullptr; }
    ui::XmlDocument* CreateXmlDocument() override {
        ++documentsCreated;
        // All documents append to the same vector, so loads keeps the order of loading across
        // them. The engine has to outlive its documents.
        return new RecordingDocument(&loads);
    }
    int DrawMarkupText(ui::HDC, int, int, int, int, const wchar_t*) override { return 0; }

    bool RegisterPackage(ui::HINSTANCE module, const wchar_t* path) override {
        registered.push_back({module != nullptr, path});
        return true;
    }
    // A missing path and an empty packaged file both give 0.
    long long PackagedFileSize(int, const wchar_t* path) override {
        const auto it = packaged.find(path);
        return it == packaged.end() ? 0 : static_cast<long long>(it->second.size());
    }
    bool ReadPackagedFile(int, const wchar_t* path, void* buffer, std::size_t size) override {
        const auto it = packaged.find(path);
        // A buffer that is too small is left untouched: a 5-byte entry fails with size 4. With
        // size 8 it succeeds, writes 5 bytes and adds no terminator.
        if (it == packaged.end() || size < it->second.size()) return false;
        std::memcpy(buffer, it->second.data(), it->second.size());
        return true;
    }
    bool MarkDefaultPackage(ui::HINSTANCE, const wchar_t* path) override {
        markedDefault.push_back(path);
        return true;
    }

    bool withPackages = true;
    int initialiseResult = 1;
    int documentsCreated = 0;
    std::wstring initialisedDescription;
    std::wstring initialisedFolder;
    std::vector<Registered> registered;
    std::vector<std::wstring> markedDefault;
    std::map<std::wstring, std::string> packaged;
    std::vector<RecordingDocument::LoadSeen> loads;
};

}  // namespace app_test
