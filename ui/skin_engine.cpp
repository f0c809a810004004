/*
 * Loads the skin engine library once and wraps its calls so that callers need not handle its
 * absence. The first use settles the outcome for the whole process: GetSkinEngine with the product
 * folder or LoadSkinEngineFrom with a given path, whichever runs first. The window helpers then go
 * from a window to its engine object and on to the interface they need, and a null on that way
 * gives false.
 */
#include "ui/skin_engine.h"

#include <atomic>
#include <mutex>

#include "platform/text/text_helpers.h"
#include "platform/gui/dc.h"
#include "platform/gui/window.h"
#include "platform/process/module.h"
#include "platform/process/paths.h"

namespace ui {
namespace {

std::atomic<int> folderLevels{0};

struct LoadedEngine {
    SkinEngine* engine = nullptr;
    SkinEngine4* engine4 = nullptr;
};

std::once_flag loadOnce;
LoadedEngine loaded;

void Load(const std::string& libraryPath) {
    platform::Module library(libraryPath);
    if (!library.IsLoaded()) return;
    const auto getVeneer = library.GetFunction<GetVeneerFunction>(GetVeneerExport);
    const auto getVeneer4 = library.GetFunction<GetVeneer4Function>(GetVeneer4Export);
    // Both exports are required: if either is absent, both pointers in loaded stay null.
    if (!getVeneer || !getVeneer4) return;
    loaded.engine = getVeneer();
    loaded.engine4 = getVeneer4();
    // The engine stays loaded until the process ends.
    library.Leak();
}

const LoadedEngine& Engine() {
    // The path is worked out once, so SetSkinFolderLevels has to run before the first engine use
    // to affect it. A load that fails is not tried again.
    std::call_once(loadOnce, [] { Load(platform::WideToAnsi(ProductFolder()) + "/" + SkinEngineLibrary); });
    return loaded;
}

// The skinned window's object of interface `id`, or null.
template <typename Interface>
Interface* WindowObject(HWND window, int id) {
    // The cast is unchecked: Interface must be the type that belongs to id.
    SkinEngine* engine = GetSkinEngine();
    void* object = nullptr;
    if (!engine || !window || !engine->QueryWindowObject(window, id, &object)) return nullptr;
    return static_cast<Interface*>(object);
}

// Accepts a null object, so a WindowObject result can be passed straight in. As there, the type
// and id must match.
template <typename Interface>
Interface* Ask(SkinObject* object, int id) {
    void* answer = nullptr;
    if (!object || !object->QueryInterface(id, &answer)) return nullptr;
    return static_cast<Interface*>(answer);
}

}  // namespace

void SetSkinFolderLevels(int levels) { folderLevels.store(levels < 0 ? 0 : levels); }
int SkinFolderLevels() { return folderLevels.load(); }

std::wstring ProductFolderOf(const std::string& programFile, int levels) {
    std::string folder = platform::ParentPath(programFile);
    // For /a/b/c/prog, 0 levels give /a/b/c and 1 level gives /a/b.
    for (int i = 0; i < levels; ++i) folder = platform::ParentPath(folder);
    return platform::AnsiToWide(folder);
}

std::wstring ProductFolder() { return ProductFolderOf(platform::ProgramFileName(), SkinFolderLevels()); }

SkinEngine* GetSkinEngine() { return Engine().engine; }
SkinEngine4* GetSkinEngine4() { return Engine().engine4; }

bool LoadSkinEngineFrom(const std::string& libraryPath) {
    // Once an engine load has run, libraryPath is ignored and the result tells whether that
    // earlier load succeeded.
    std::call_once(loadOnce, [&] { Load(libraryPath); });
    return loaded.engine != nullptr;
}

std::wstring PictureAddress(HINSTANCE module, const wchar_t* type, int pictureId) {
    return platform::FormatWide(L"res://%llu/%s/%d",
                              static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(module)), type,
                              pictureId);
}

std::wstring PictureAddress(int pictureId) {
    return PictureAddress(platform::gui::GetModuleHandle(nullptr), L"PNG", pictureId);
}

SkinImagePtr LoadSkinImage(int pictureId) {
    SkinEngine* engine = GetSkinEngine();
    if (!engine) return nullptr;
    // The pointer owns the image before Load is tried, so a failed load still releases it.
    SkinImagePtr image(engine->CreateImage());
    if (!image || !image->Load(PictureAddress(pictureId).c_str(), 0)) return nullptr;
    return image;
}

void DrawSkinImage(HDC dc, SkinImage* image, int x, int y) {
    int width = 0, height = 0;
    if (!image || !dc || !image->GetSize(&width, &height)) return;
    if (!TouchesPaintedArea(dc, x, y, x + width, y + height)) return;
    image->Draw(dc, 0, 0, width, height, x, y, 0);
}

bool TouchesPaintedArea(HDC dc, int left, int top, int right, int bottom) {
    constexpr int GlyphMargin = 8;
    if (!dc) return false;
    const platform::gui::RECT& clip = dc->ClipRect();
    // With a clip from x 100 to 200, a box ending at 93 counts as touching, since 93 + 8 is past
    // 100; one ending at 92 does not.
    return left - GlyphMargin < clip.right && clip.left < right + GlyphMargin && top - GlyphMargin < clip.bottom &&
           clip.top < bottom + GlyphMargin;
}

bool SkinDialogWindow(HWND dialog, int pictureId, int height) {
    SkinEngine* engine = GetSkinEngine();
    if (!engine || !engine->SkinWindow(dialog)) return false;
    auto* object = WindowObject<SkinDialogObject>(dialog, DialogWindowId);
    if (!object) return false;
    // The frame is optional: without it the dialog still gets its background, and the result
    // depends on the background alone.
    if (auto* frame = Ask<SkinDialogFrame>(object, DialogFrameId)) {
        frame->SetFrameFlags(1, 1);
        frame->SetFrameOption(0);
    }
    auto* background = Ask<SkinDialogBackground>(object, DialogBackgroundId);
    return background && background->SetBackground(PictureAddress(pictureId).c_str(), BackgroundStretchStrip, 0, 0,
                                                   2, height);
}

bool SkinChildWindow(HWND control) {
    SkinEngine* engine = GetSkinEngine();
    return engine && control && engine->SkinWindow(control) != 0;
}

bool SetSkinVisibility(HWND control, bool visible) {
    auto* setter = Ask<SkinPropertySetter>(WindowObject<SkinControlObject>(control, ControlObjectId), PropertySetterId);
    return setter && setter->SetProperty(PropertyVisibility, 0, visible ? 1 : 0, 0);
}

bool SetSkinPicture(HWND control, int pictureId, unsigned flags) {
    auto* setter = Ask<SkinPropertySetter>(WindowObject<SkinControlObject>(control, ControlObjectId), PropertySetterId);
    if (!setter) return false;
    // The text travels as an integer, so nothing but this local keeps it alive; the pointer ends
    // with this function.
    const std::wstring address = PictureAddress(pictureId);
    return setter->SetProperty(PropertyPicture, 0, reinterpret_cast<std::intptr_t>(address.c_str()), flags);
}

bool SetupShape(HWND control, int pictureId, bool framed) {
    auto* shape = Ask<SkinShapeControl>(WindowObject<SkinControlObject>(control, ControlObjectId), ShapeControlId);
    if (!shape) return false;
    // Style and frames are set even if the picture fails; the result reports the picture alone.
    const bool pictured = shape->SetShapePicture(PictureAddress(pictureId).c_str());
    shape->SetShapeStyle(0);
    if (framed) shape->SetShapeFrames(3, 1);
    return pictured;
}

bool SetupAnimation(HWND control, int pictureId, int frames, int intervalMs, int loop, int start) {
    auto* animation = WindowObject<SkinAnimation>(control, AnimationObjectId);
    return animation && animation->SetAnimation(PictureAddress(pictureId).c_str(), frames, intervalMs, loop, start);
}

}  // namespace ui
