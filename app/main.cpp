// VokDnsOpt: the desktop program. The one word it reads is "VokMainPageRepair".
#include <cstdio>
#include <string>
#include <vector>

#include "app/run_main_dialog.h"
#include "app/settings.h"
#include "app/startup.h"
#include "platform/gui/types.h"
#include "platform/gui/window.h"

int main(int argc, char** argv) {
    // A rejected lab file still stops first.
    app::LoadSettingsOrExit();
    // Without a desktop the window would run unseen, holding the single-instance lock
    // that every later start defers to.
    if (!platform::gui::UseGtkHost()) {
        std::fprintf(stderr, "VokDnsOpt: no display to show the window on; vokdnsopt measures without one.\n");
        app::EndProcess(1);
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    app::EndProcess(app::VokDnsOptMain(arguments, platform::gui::SW_SHOWNORMAL, app::RunMainDialog));
}
