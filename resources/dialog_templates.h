// resources/dialog_templates: the program's dialog resources 102 (main), 103 (restore)
// and 104 (results) as data, registered with the module at start-up.
#pragma once

#include "platform/gui/types.h"

namespace resources {

constexpr int MainDialogTemplate = 102;
constexpr int RestoreDialogTemplate = 103;
constexpr int ResultsDialogTemplate = 104;
// The child that the skin engine adds to every dialog it skins (not in the templates);
// the dialogs hide it.
constexpr int SkinSuppliedChild = 32700;
// The class of the main dialog: a copy of the standard dialog class under this name.
inline constexpr const wchar_t* MainDialogClass = L"NRVokDnsOpt";

// Adds the three templates to the module (once is enough; repeating does no harm).
void RegisterDialogTemplates(platform::gui::HINSTANCE instance);

}  // namespace resources
