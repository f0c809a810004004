/*
 * Carries the program from its settings to its exit code, with one function for each early step
 * and VokDnsOptMain calling them in a fixed order. The early steps report failure through a bool,
 * which ends the run before the later ones set anything up. PrepareSkin registers the window class
 * under the name by which EnsureSingleInstance looks for the first instance's window. EndProcess
 * is left to the caller, once the exit code is known.
 */
#include "app/startup.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/settings.h"
#include "app/skin_config.h"
#include "engine/ranking.h"
#include "platform/text/text_helpers.h"
#include "history/history_file.h"
#include "netconfig/adapter_discovery.h"
#include "online/component_libraries.h"
#include "online/http_request.h"
#include "online/risk_list.h"
#include "platform/gui/window.h"
#include "platform/process/instance.h"
#include "platform/linux/linux_platform.h"
#include "resources/dialog_templates.h"
#include "resources/pictures/pictures.h"
#include "ui/skin_engine.h"

namespace app {
namespace gui = platform::gui;

// Built on the first call, so it does not depend on the order of static initialisation; Init and
// Term act on this same object.
gui::CAppModule& AppModule() {
    static gui::CAppModule module;
    return module;
}

bool LoadBaseLibraries() {
    if (!online::CVokBaseExportFuncs().Load()) return false;
    return online::CVokUtilExportFuncs().Load();
}

bool PrepareSkin() {
    const gui::HINSTANCE module = gui::GetModuleHandle(nullptr);
    // The engine finds the program's pictures and templates from its first call on.
    resources::RegisterPictures(module);
    resources::RegisterDialogTemplates(module);
    {
        SkinSettings settings(module);
        if (!InitSkin(settings)) {
            // InitSkin can also fail without an engine; the description file is named only when
            // there is one.
            if (SkinEngineOf(settings)) {
                std::fprintf(stderr, "VokDnsOpt: cannot read the skin description %s\n",
                             platform::WideToUtf8(SkinDescriptionPath(settings)).c_str());
            }
            return false;
        }
    }
    // Copies the standard dialog class and changes only its name, so the main window keeps the
    // dialog's behaviour but can be found by a name of its own.
    gui::WNDCLASSEX dialogClass{};
    if (!gui::GetClassInfoEx(module, gui::DialogClassName, &dialogClass)) return false;
    dialogClass.lpszClassName = MainWindowClass;
    if (!gui::RegisterClassEx(&dialogClass)) return false;
    ui::SkinEngine* engine = ui::GetSkinEngine();
    return engine && engine->RegisterSkinClass(gui::DialogClassName, MainWindowClass) != 0;
}

bool EnsureSingleInstance() {
    const platform::NamedMutex mutex = platform::CreateNamedMutex(SingleInstanceMutex);
    // Without the mutex nothing tells whether another instance runs, so start-up stops.
    if (!mutex.created) return false;
    if (mutex.alreadyExisted) {
        // The first instance may hold the mutex before its window exists.
        if (gui::HWND first = gui::FindWindow(MainWindowClass, nullptr)) gui::FlashWindow(first, 1);
        return false;
    }
    return true;
}

bool IsRepairCommandLine(const std::vector<std::string>& arguments) {
    // The size is tested first, so arguments[0] is read only when it exists.
    return arguments.size() == 1 && ::strcasecmp(arguments[0].c_str(), RepairCommandWord) == 0;
}

int VokDnsOptMain(const std::vector<std::string>& arguments, int showCommand, MainDialogRunner runMainDialog) {
    // A lab file that cannot be taken stops here, never later on a worker.
    LoadSettingsOrExit();
    if (!LoadBaseLibraries()) return 0;
    if (!PrepareSkin()) return 0;
    if (!EnsureSingleInstance()) return 0;
    engine::SetPreferOwnResolver(IsRepairCommandLine(arguments));
    online::InitializeFaultLog();
    platform::InstallLinuxPlatform();
    netconfig::AdapterKnown = netconfig::DiscoverActiveAdapter();
    history::LoadHistory();
    online::EnsureNetLibrary();
    online::LoadCloudEngine();
    AppModule().Init(gui::GetModuleHandle(nullptr));

    // Without a runner the result is 0, and the shutdown below still takes place.
    const int result = runMainDialog ? runMainDialog(showCommand) : 0;

    AppModule().Term();
    online::NotifyFaultLogExiting();
    return result;
}

void EndProcess(int exitCode) {
    std::cout.flush();
    std::cerr.flush();
    // _exit flushes no stdio buffers, so output still held in an open C stream would be lost
    // without this.
    std::fflush(nullptr);
    ::_exit(exitCode);
}

}  // namespace app
