// The dialog templates. Rectangles are left, top, right, bottom in client pixels, the
// places the dialogs give their controls; visibility is set by each dialog at
// WM_INITDIALOG. Texts are empty: every caption is set (as markup) by its dialog. The
// child 32700 is not here: the skin engine adds it when it skins a dialog.
#include "resources/dialog_templates.h"

#include "platform/gui/dialog_template.h"

namespace resources {
namespace {

using platform::gui::DialogControl;
using platform::gui::DialogTemplate;
using platform::gui::RECT;
using platform::gui::SBS_VERT;
using platform::gui::WS_POPUP;
using platform::gui::WS_TABSTOP;
using platform::gui::WS_VISIBLE;

constexpr auto Visible = WS_VISIBLE;
constexpr auto Tab = WS_VISIBLE | WS_TABSTOP;

// Main dialog: 316 x 206 dialog units in 宋体 9 pt, shown at 660 x 445 pixels.
constexpr DialogControl MainControls[] = {
    {1001, L"Button", L"", Tab, RECT{598, 0, 629, 31}},       // minimise
    {1002, L"Button", L"", Tab, RECT{629, 0, 660, 31}},       // close
    {1003, L"Static", L"", Visible, RECT{386, 392, 466, 407}},  // restore area link
    {1004, L"Button", L"", Tab, RECT{471, 367, 616, 407}},    // start
    {1005, L"AnimatePlayer", L"", Visible, RECT{69, 143, 97, 171}},  // busy animation
    {1006, L"SimpleShape", L"", Visible, RECT{115, 182, 530, 212}},  // probing marker
    {1007, L"SimpleShape", L"", Visible, RECT{228, 220, 464, 254}},  // primary box
    {1008, L"SimpleShape", L"", Visible, RECT{228, 278, 464, 312}},  // alternate box
    {1009, L"Static", L"", Visible, RECT{103, 367, 203, 382}},  // all results link
    {1010, L"Button", L"", Tab, RECT{454, 359, 551, 391}},    // apply or exit
    {1011, L"Button", L"", Tab, RECT{485, 287, 582, 319}},    // re-optimise
};

// Restore dialog: close button and the list's scroll bar.
constexpr DialogControl RestoreControls[] = {
    {1002, L"Button", L"", Tab, RECT{499, 0, 530, 31}},
    {1014, L"ScrollBar", L"", Visible | SBS_VERT, RECT{515, 31, 530, 315}},
};

// Results dialog: close button and the two links beside the hovered row.
constexpr DialogControl ResultsControls[] = {
    {1002, L"Button", L"", Tab, RECT{609, 0, 640, 31}},
    {1015, L"Static", L"", 0, RECT{575, 91, 625, 106}},
    {1016, L"Static", L"", 0, RECT{575, 108, 625, 123}},
};

const DialogTemplate Templates[] = {
    {MainDialogTemplate, MainDialogClass, L"", WS_POPUP, 660, 445, L"宋体", 9, MainControls},
    {RestoreDialogTemplate, platform::gui::DialogClassName, L"", WS_POPUP, 530, 315, L"宋体", 9,
     RestoreControls},
    {ResultsDialogTemplate, platform::gui::DialogClassName, L"", WS_POPUP, 640, 392, L"宋体", 9,
     ResultsControls},
};

}  // namespace

void RegisterDialogTemplates(platform::gui::HINSTANCE instance) {
    for (const DialogTemplate& dialog : Templates) platform::gui::RegisterDialogTemplate(instance, dialog);
}

}  // namespace resources
