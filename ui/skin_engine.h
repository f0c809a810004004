// ui/skin_engine: the program's loader for the skin engine and the usual calls on
// skinned windows, over the interface in components/include/skin_interface.h.
//
// The engine is loaded once from the product folder and kept. Without an engine (library
// or export missing) GetSkinEngine() is null and every helper below does nothing.
#pragma once

#include <memory>
#include <string>

#include "components/include/skin_interface.h"

namespace ui {

// Folder levels removed above the program's own folder to find the engine and the
// product's files; 0 until the skin settings set it.
void SetSkinFolderLevels(int levels);
int SkinFolderLevels();
// The program's folder with SkinFolderLevels() more levels removed, without a trailing
// separator.
std::wstring ProductFolder();
// The folder of programFile with `levels` more levels removed.
std::wstring ProductFolderOf(const std::string& programFile, int levels);

// The engine, loaded on first use from ProductFolder()/Veneer.so and kept; null when the
// library or GetVeneer is missing.
SkinEngine* GetSkinEngine();
SkinEngine4* GetSkinEngine4();
// Loads the engine from this library file instead, once, before any GetSkinEngine
// (tests and tools that do not live in the product folder).
bool LoadSkinEngineFrom(const std::string& libraryPath);

// "res://<module>/PNG/<id>" for a picture of the program's module.
std::wstring PictureAddress(int pictureId);
std::wstring PictureAddress(HINSTANCE module, const wchar_t* type, int pictureId);

// An image the program owns; released on destruction.
struct SkinImageRelease {
    void operator()(SkinImage* image) const {
        if (image) image->Release();
    }
};
using SkinImagePtr = std::unique_ptr<SkinImage, SkinImageRelease>;

// A new image holding the program's picture; null without an engine or picture.
SkinImagePtr LoadSkinImage(int pictureId);
// Draws the whole image with its top-left corner at (x, y); nothing for a null image.
void DrawSkinImage(HDC dc, SkinImage* image, int x, int y);
// Whether a drawing into the rectangle can touch the part of the window being painted
// (with a margin for glyphs that reach past their box). Drawing outside it is skipped,
// so a small repaint (an animation frame) costs little.
bool TouchesPaintedArea(HDC dc, int left, int top, int right, int bottom);

// The usual calls on skinned windows; each does nothing without an engine or without
// the window object.
// Skins the dialog and stretches background picture `pictureId` (a strip 2 pixels wide
// and `height` tall) across it.
bool SkinDialogWindow(HWND dialog, int pictureId, int height);
bool SkinChildWindow(HWND control);
bool SetSkinVisibility(HWND control, bool visible);
bool SetSkinPicture(HWND control, int pictureId, unsigned flags);
// A SimpleShape showing picture `pictureId`; framed: cut into 3 by 1 slices.
bool SetupShape(HWND control, int pictureId, bool framed);
bool SetupAnimation(HWND control, int pictureId, int frames, int intervalMs, int loop, int start);

}  // namespace ui
