// app/xml_archive: the small archive layer over the skin engine's XML documents, used to
// read the product's configuration file before any window exists.
//
//   CXMLArchive archive(engine);
//   archive.Open(L"/opt/VokDnsOpt/config/config.xml", module, L"version='1.0' encoding='utf-16'");
//   CXMLArchiveItemList items = archive.Items(L"Root.Config/Skin/Item");
//   std::wstring path;
//   items.Item(0).Attribute(L"SkinPath", &path);
//
// A file that is not on disk is taken from the engine's registered skin packages: its
// bytes go to a temporary file "~xm<number>.tmp" (a process-wide number from 10000 up),
// created exclusively, never through a link, with mode 0600 in the user's runtime
// folder, loaded and removed again. Lists and items share the engine's objects by
// reference counting; an archive, list or item that found nothing is empty, and every
// call on an empty one gives nothing.
#pragma once

#include <string>
#include <utility>

#include "ui/skin_engine.h"

namespace app {

// One reference to an engine XML object; copies add references.
template <typename Object>
class XmlRef {
public:
    XmlRef() = default;
    // Takes over a reference the caller holds (a new object, or an out parameter).
    explicit XmlRef(Object* adopted) : object_(adopted) {}
    XmlRef(const XmlRef& other) : object_(other.object_) {
        if (object_) object_->AddRef();
    }
    XmlRef(XmlRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    XmlRef& operator=(XmlRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~XmlRef() {
        if (object_) object_->Release();
    }
    Object* get() const { return object_; }
    Object* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    Object* object_ = nullptr;
};

class CXMLArchiveItemList;

class CXMLArchiveItem {
public:
    CXMLArchiveItem() = default;
    CXMLArchiveItem(XmlRef<ui::XmlNode> node, XmlRef<ui::XmlElement> element)
        : node_(std::move(node)), element_(std::move(element)) {}
    virtual ~CXMLArchiveItem() = default;

    bool IsEmpty() const { return !element_; }
    // The attribute's text; false (and an empty text) when the item is empty, the name
    // is empty or the element has no such text attribute.
    bool Attribute(const std::wstring& name, std::wstring* text) const;
    std::wstring Attribute(const std::wstring& name) const;
    // The element's children of that name, in document order.
    CXMLArchiveItemList Children(const std::wstring& name) const;

private:
    XmlRef<ui::XmlNode> node_;
    XmlRef<ui::XmlElement> element_;
};

class CXMLArchiveItemList {
public:
    CXMLArchiveItemList() = default;
    explicit CXMLArchiveItemList(XmlRef<ui::XmlElementList> list);
    virtual ~CXMLArchiveItemList() = default;

    long Count() const { return count_; }
    // The index-th element; an empty item outside 0 <= index < Count().
    CXMLArchiveItem Item(long index) const;

private:
    long count_ = 0;
    XmlRef<ui::XmlElementList> list_;
};

class CXMLArchive {
public:
    // engine: where documents and packaged files come from; null gives empty archives.
    explicit CXMLArchive(ui::SkinEngine* engine) : engine_(engine) {}
    virtual ~CXMLArchive() = default;

    // path: full, or relative to the program's folder; an empty path leaves the archive
    // empty. True when a document was loaded.
    bool Open(const std::wstring& path, ui::HINSTANCE module, const std::wstring& declaration);
    bool IsEmpty() const { return !document_; }
    const std::wstring& Path() const { return path_; }
    const std::wstring& Declaration() const { return declaration_; }

    // The elements at a path of names separated by '/' or '\': the first name selects
    // elements anywhere in the document, each further name the children of that name of
    // the first element found so far. Empty when any step finds nothing.
    CXMLArchiveItemList Items(const std::wstring& path) const;

    // The longest path Items accepts.
    static constexpr std::size_t LongestItemPath = 2048;

private:
    bool Load(const std::wstring& path);
    bool LoadPackaged(ui::XmlDocument* document, const std::wstring& path);

    ui::SkinEngine* engine_ = nullptr;
    XmlRef<ui::XmlDocument> document_;
    std::wstring path_;
    std::wstring declaration_;
};

// The temporary file's prefix and the first number the process gives out.
inline constexpr const char* PackagedFilePrefix = "~xm";
inline constexpr unsigned FirstPackagedFileNumber = 10000;

}  // namespace app
