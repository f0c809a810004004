// VokDnsOpt: the desktop program. The one word it reads is "VokMainPageRepair".
#include <string>
#include <vector>

#include "app/run_main_dialog.h"
#include "app/startup.h"
#include "platform/gui/types.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    app::EndProcess(app::VokDnsOptMain(arguments, platform::gui::SW_SHOWNORMAL, app::RunMainDialog));
}
