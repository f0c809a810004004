// ui/dialog_frame: what the program's small skinned dialogs share: their set-up at
// WM_INITDIALOG (skin, background strip, the skin's caption child hidden, own size,
// centred, the close button), the program's small icon, the title line and the top strip
// by which they are dragged.
#pragma once

#include <string>

#include "platform/gui/types.h"

namespace ui {

inline constexpr int DialogCaptionHeight = 31;  // the strip that drags the dialog
inline constexpr int CloseButtonSize = 31;

// Skins the dialog with background picture `pictureId` (a 2-pixel strip `height` tall),
// hides the skin's caption child, sizes the dialog to width by height without moving it
// and centres it.
void SetUpSkinnedDialog(platform::gui::HWND dialog, int pictureId, int width, int height);
// The close button `id`: the close picture, at the dialog's top-right corner, shown.
void SetUpCloseButton(platform::gui::HWND dialog, int id, int dialogWidth);
// The program's icon at the small-icon size; the caller destroys it.
platform::gui::HICON LoadSmallIcon();
// The small icon at (10, 7) and the title markup in (35, 7, titleRight, 25).
void PaintTitle(platform::gui::HDC dc, platform::gui::HICON icon, const wchar_t* title, int titleRight);
// WM_NCHITTEST: the top strip drags the dialog, the rest is client area.
platform::gui::LRESULT CaptionHitTest(platform::gui::HWND dialog, platform::gui::LPARAM point);

}  // namespace ui
