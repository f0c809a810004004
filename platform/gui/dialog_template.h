// platform/gui/dialog_template: dialog resources as data.
//
// A template names the dialog's class, style, size and its controls with their ids,
// classes, styles and initial rectangles. Positions and sizes are pixels (the dialogs
// place their controls in pixels anyway). Templates are registered with the module
// under their resource id; CreateDialogParam and DialogBoxParam build from them.
#pragma once

#include <span>

#include "platform/gui/types.h"

namespace platform::gui {

struct DialogControl {
    int id = 0;
    const wchar_t* className = L"";
    const wchar_t* text = L"";
    DWORD style = 0;  // WS_CHILD is implied; WS_VISIBLE shows it
    RECT rect;        // left, top, right, bottom in dialog client pixels
};

struct DialogTemplate {
    int id = 0;
    const wchar_t* className = DialogClassName;
    const wchar_t* caption = L"";
    DWORD style = WS_POPUP;
    int width = 0;
    int height = 0;
    const wchar_t* fontName = L"";
    int fontPoints = 0;
    std::span<const DialogControl> controls;
};

// Adds a template to the module (kept by reference: it must live as long as the process).
void RegisterDialogTemplate(HINSTANCE instance, const DialogTemplate& dialog);
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, int id);

}  // namespace platform::gui
