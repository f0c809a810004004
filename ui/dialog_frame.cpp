/*
 * Gives small dialogs their common frame: skin, size, close button, icon, title and drag strip.
 * The set-up functions act once on the window and its controls, while PaintTitle and
 * CaptionHitTest serve later messages and keep no state between calls.
 */
#include "ui/dialog_frame.h"

#include "platform/gui/dc.h"
#include "platform/gui/window.h"
#include "resources/dialog_templates.h"
#include "ui/centre_window.h"
#include "ui/markup.h"
#include "ui/skin_engine.h"

namespace ui {
namespace {
namespace gui = platform::gui;
constexpr int IconId = 101;
constexpr int CloseButtonPicture = 118;
constexpr gui::UINT KeepOrder = gui::SWP_NOZORDER | gui::SWP_NOACTIVATE;
}  // namespace

void SetUpSkinnedDialog(gui::HWND dialog, int pictureId, int width, int height) {
    SkinDialogWindow(dialog, pictureId, height);
    gui::ShowWindow(gui::GetDlgItem(dialog, resources::SkinSuppliedChild), gui::SW_HIDE);
    // The size is set before centring, because CentreWindow measures the window as it stands.
    gui::SetWindowPos(dialog, nullptr, 0, 0, width, height, gui::SWP_NOMOVE | KeepOrder);
    CentreWindow(dialog);
}

void SetUpCloseButton(gui::HWND dialog, int id, int dialogWidth) {
    gui::HWND close = gui::GetDlgItem(dialog, id);
    SetSkinPicture(close, CloseButtonPicture, PictureFlags(PictureFitNatural, PictureFourFrames));
    // A dialog 400 pixels wide puts the button at x = 400 - 31 = 369.
    gui::SetWindowPos(close, nullptr, dialogWidth - CloseButtonSize, 0, 0, 0, gui::SWP_NOSIZE | KeepOrder);
    gui::ShowWindow(close, gui::SW_SHOW);
}

gui::HICON LoadSmallIcon() {
    return gui::LoadImage(gui::GetModuleHandle(nullptr), gui::MAKEINTRESOURCE(IconId), gui::IMAGE_ICON,
                          gui::GetSystemMetrics(gui::SM_CXSMICON), gui::GetSystemMetrics(gui::SM_CYSMICON),
                          gui::LR_DEFAULTCOLOR);
}

void PaintTitle(gui::HDC dc, gui::HICON icon, const wchar_t* title, int titleRight) {
    // A null icon is skipped and the title is still drawn.
    if (icon) gui::DrawIconEx(dc, 10, 7, icon, 16, 16, 0, nullptr, gui::DI_NORMAL);
    DrawMarkup(dc, 35, 7, titleRight, 25, title);
}

gui::LRESULT CaptionHitTest(gui::HWND dialog, gui::LPARAM point) {
    // The hit-test message carries screen coordinates, which can be negative on a monitor left of
    // the main one; the GET_ macros keep the sign.
    gui::POINT client{gui::GET_X_LPARAM(point), gui::GET_Y_LPARAM(point)};
    gui::ScreenToClient(dialog, &client);
    return client.y < DialogCaptionHeight ? gui::HTCAPTION : gui::HTCLIENT;
}

}  // namespace ui
