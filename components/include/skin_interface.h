// components/include/skin_interface: the skin engine's interface, shared by the program
// and Veneer.so, which implements it.
//
// The engine is a shared library in the product folder: GetVeneer() gives the engine
// object, GetVeneer4() the second object. Every operation keeps its place in its class
// (the vtable order is the interface). Window objects are found with QueryWindowObject
// and answer further interface ids through their first operation; they belong to their
// window. Images and XML objects are released by their owner. The types live in the
// program's ui namespace, where the dialogs use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/types.h"

namespace ui {

using platform::gui::HDC;
using platform::gui::HINSTANCE;
using platform::gui::HWND;

// Interface ids answered by window objects.
inline constexpr int ControlObjectId = 10000;   // any skinned child control
inline constexpr int ShapeControlId = 13002;    // asked of a control object
inline constexpr int PropertySetterId = 10007;  // asked of a control object
inline constexpr int DialogWindowId = 10009;    // a skinned dialog
inline constexpr int DialogBackgroundId = 10010;  // asked of a dialog window object
inline constexpr int DialogFrameId = 10002;       // asked of a dialog window object
inline constexpr int AnimationObjectId = 14000;   // an AnimatePlayer control

// SetProperty ids.
inline constexpr int PropertyVisibility = 18004;  // value 0 or 1, flags 0
inline constexpr int PropertyPicture = 12003;     // value: the picture address text
// Picture flags: the low half is the number of frames side by side (4: normal, hover,
// pressed, disabled); the high half how a frame fits the control.
inline constexpr unsigned PictureFourFrames = 4;
inline constexpr unsigned PictureFitStretch = 0;  // edges kept, middle stretched
inline constexpr unsigned PictureFitNatural = 1;  // drawn at its own size, centred
constexpr unsigned PictureFlags(unsigned fit, unsigned frames) { return (fit << 16) | frames; }

// SetBackground mode: a narrow strip stretched across the window.
inline constexpr int BackgroundStretchStrip = 7;

// The child that the skin adds to every skinned dialog (its caption line); the
// program's dialogs draw their own and hide it.
inline constexpr int SkinCaptionChildId = 32700;

// Class names of the skin's own controls, hosted by the window framework.
inline constexpr const wchar_t* SimpleShapeClass = L"SimpleShape";
inline constexpr const wchar_t* AnimatePlayerClass = L"AnimatePlayer";

class SkinObject {
public:
    // The object's interface `interfaceId` in *object, or false.
    virtual bool QueryInterface(int interfaceId, void** object) = 0;

protected:
    ~SkinObject() = default;
};

// 10000: a skinned child control; asked for 13002 or 10007.
class SkinControlObject : public SkinObject {
protected:
    ~SkinControlObject() = default;
};

// 13002: a SimpleShape control. Style 0 draws the picture beneath the dialog's own
// painting; frames (columns, rows) cut it into slices whose outer ones keep their size
// while the middle ones stretch to the control (1, 1: the picture at its own size).
class SkinShapeControl : public SkinObject {
public:
    virtual bool SetShapeStyle(int style) = 0;
    virtual bool SetShapePicture(const wchar_t* picture) = 0;
    virtual bool SetShapeFrames(int columns, int rows) = 0;

protected:
    ~SkinShapeControl() = default;
};

// 10007.
class SkinPropertySetter : public SkinObject {
public:
    // value: a number, or for text properties a `const wchar_t*` cast to intptr_t.
    virtual bool SetProperty(int propertyId, int index, std::intptr_t value, unsigned flags) = 0;

protected:
    ~SkinPropertySetter() = default;
};

// 10009: a skinned dialog; asked for 10010 and 10002.
class SkinDialogObject : public SkinObject {
protected:
    ~SkinDialogObject() = default;
};

// 10010.
class SkinDialogBackground : public SkinObject {
public:
    // The source rectangle (left, top, right, bottom) of the picture; mode 7 stretches
    // it across the whole window.
    virtual bool SetBackground(const wchar_t* picture, int mode, int left, int top, int right, int bottom) = 0;

protected:
    ~SkinDialogBackground() = default;
};

// 10002. SetFrameFlags (outline, opaque): outline draws a one-pixel edge round the
// window; SetFrameOption (0): the skin adds no sizing border.
class SkinDialogFrame : public SkinObject {
public:
    virtual bool SetFrameFlags(int outline, int opaque) = 0;
    virtual bool SetFrameOption(int option) = 0;

protected:
    ~SkinDialogFrame() = default;
};

// 14000: an AnimatePlayer control; the frames lie side by side in the picture and play
// every intervalMs while the control is visible (loop 1: round and round; start: first
// frame).
class SkinAnimation : public SkinObject {
public:
    virtual bool SetAnimation(const wchar_t* picture, int frames, int intervalMs, int loop, int start) = 0;

protected:
    ~SkinAnimation() = default;
};

// A picture the program draws itself.
class SkinImage {
public:
    virtual bool GetSize(int* width, int* height) = 0;
    virtual void Release() = 0;
    virtual bool Load(const wchar_t* picture, int flags) = 0;
    // Draws the source rectangle (sx, sy, width, height) with its top-left at (x, y).
    virtual bool Draw(HDC dc, int sx, int sy, int width, int height, int x, int y, int flags) = 0;

protected:
    ~SkinImage() = default;
};

// The few variant values the XML objects exchange.
struct SkinVariant {
    enum class Kind { Empty, Text, Number };
    Kind kind = Kind::Empty;
    std::wstring text;
    long long number = 0;

    static SkinVariant Text(std::wstring value) { return {Kind::Text, std::move(value), 0}; }
    static SkinVariant Number(long long value) { return {Kind::Number, {}, value}; }
};

// XML objects are reference counted: a new object comes with one reference.
class XmlObject {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    ~XmlObject() = default;
};

class XmlElementList;

class XmlElement : public XmlObject {
public:
    virtual bool ChildrenByName(const wchar_t* name, XmlElementList** list) = 0;
    // A text attribute in *value (Kind::Text); false and Kind::Empty when absent.
    virtual bool GetAttribute(const wchar_t* name, SkinVariant* value) = 0;

protected:
    ~XmlElement() = default;
};

class XmlNode : public XmlObject {
public:
    // The node's element (a new reference), false for other nodes.
    virtual bool QueryElement(XmlElement** element) = 0;

protected:
    ~XmlNode() = default;
};

class XmlElementList : public XmlObject {
public:
    virtual bool Item(long index, XmlNode** node) = 0;
    virtual bool Count(long* count) = 0;

protected:
    ~XmlElementList() = default;
};

class XmlDocument : public XmlObject {
public:
    // Every element of the document with this name, in document order.
    virtual bool ElementsByName(const wchar_t* name, XmlElementList** list) = 0;
    // path: a Text variant holding the file path; *loaded non-zero on success.
    virtual bool Load(const SkinVariant& path, int* loaded) = 0;
    // Settings made before Load.
    virtual bool SetPreserveWhiteSpace(int preserve) = 0;
    virtual bool SetResolveExternals(int resolve) = 0;

protected:
    ~XmlDocument() = default;
};

// Files of the registered skin packages: a package is an archive file or, when no such
// file exists, the folder it would lie in. Paths may be full or relative to a package.
class PackageReader {
public:
    virtual bool RegisterPackage(HINSTANCE module, const wchar_t* path) = 0;
    // The size of the file in the registered packages, 0 when none holds it.
    virtual long long PackagedFileSize(int reserved, const wchar_t* path) = 0;
    virtual bool ReadPackagedFile(int reserved, const wchar_t* path, void* buffer, std::size_t size) = 0;
    // The package searched first (path relative to the product folder).
    virtual bool MarkDefaultPackage(HINSTANCE module, const wchar_t* path) = 0;

protected:
    ~PackageReader() = default;
};

class SkinEngine {
public:
    // Non-zero on success. module: the program's module (its resources and window
    // framework); description: the skin description file; folder: the skin folder.
    virtual int Initialise(HINSTANCE module, const wchar_t* description, const wchar_t* folder) = 0;
    // Skins a dialog with its children, or one child control.
    virtual int SkinWindow(HWND window) = 0;
    virtual int QueryWindowObject(HWND window, int interfaceId, void** object) = 0;
    // Windows of class `name` are dialogs of class `base` (non-zero on success).
    virtual int RegisterSkinClass(const wchar_t* base, const wchar_t* name) = 0;
    virtual SkinImage* CreateImage() = 0;
    virtual PackageReader* GetPackageReader() = 0;
    virtual XmlDocument* CreateXmlDocument() = 0;
    // Draws one markup text into the rectangle; non-zero when something was drawn.
    virtual int DrawMarkupText(HDC dc, int left, int top, int right, int bottom, const wchar_t* markup) = 0;

protected:
    ~SkinEngine() = default;
};

class SkinEngine4 {
public:
    // The skin folder given to Initialise.
    virtual const wchar_t* SkinFilePath() = 0;

protected:
    ~SkinEngine4() = default;
};

// The library's exports.
extern "C" {
using GetVeneerFunction = SkinEngine* (*)();
using GetVeneer4Function = SkinEngine4* (*)();
}
inline constexpr const char* GetVeneerExport = "GetVeneer";
inline constexpr const char* GetVeneer4Export = "GetVeneer4";
inline constexpr const char* SkinEngineLibrary = "Veneer.dll";

}  // namespace ui
