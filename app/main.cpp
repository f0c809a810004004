// VokDnsOpt: the desktop program. The one word it reads is "VokMainPageRepair".
#include <cstdio>
#include <string>
#include <vector>

#include "app/run_main_dialog.h"
#include "app/startup.h"
#include "platform/gui/types.h"
#include "platform/gui/window.h"

int main(int argc, char** argv) {
    // Without a desktop the window would be drawn offscreen where nobody can see or
    // close it, holding the single-instance lock: say so and stop instead.
    if (!platform::gui::UseGtkHost()) {
        std::fputs("VokDnsOpt: no desktop display could be opened; without one, "
                   "the terminal front end vokdnsopt measures and applies\n",
                   stderr);
        app::EndProcess(1);
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    app::EndProcess(app::VokDnsOptMain(arguments, platform::gui::SW_SHOWNORMAL, app::RunMainDialog));
}
