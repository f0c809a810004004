// app/dialog_loop: the main thread's message loop around one modeless top-level dialog.
//
// RunDialogLoop enters a loop in the application module's map, creates the dialog under
// shared ownership, its window without owner, shows it and runs the loop until the
// quit message; then it takes the loop out of the map and drops the dialog. When the
// window cannot be made no loop runs and the result is 0.
#pragma once

#include <memory>

#include "platform/gui/dialog.h"

namespace app {

template <typename Dialog>
int RunDialogLoop(platform::gui::CAppModule& module, int showCommand) {
    platform::gui::CMessageLoop loop;
    module.AddMessageLoop(&loop);
    int result = 0;
    {
        std::shared_ptr<Dialog> dialog = std::make_shared<Dialog>();
        if (const platform::gui::HWND window = dialog->Create(nullptr)) {
            platform::gui::ShowWindow(window, showCommand);
            result = loop.Run();
            // The dialog object must not go before its window does.
            if (platform::gui::IsWindow(window)) platform::gui::DestroyWindow(window);
        }
        module.RemoveMessageLoop();
    }
    return result;
}

}  // namespace app
