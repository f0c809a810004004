// app/startup: the program's entry sequence, single instance and shutdown.
//
// VokDnsOptMain first reads the settings (a rejected lab file ends the process with
// status 2 and a line naming it), then runs start-up in this order and stops (exit
// code 0, nothing shown) at the first of the first three steps that fails:
//    1 LoadBaseLibraries      VokBase, then VokUtil, from the product folder
//    2 PrepareSkin            pictures and dialog templates, skin configuration and
//                             engine, the dialog class "NRVokDnsOpt" skinned
//    3 EnsureSingleInstance   a second start flashes the first window and stops
//    4 the command-line word  exactly one argument "VokMainPageRepair", any case,
//                             sets PreferOwnResolver
//    5 the crash reporter, 6 the Linux platform and the active adapter, 7 the history,
//    8 the network library, 9 the cloud engine, 10 the application module,
//   11 the main dialog's message loop (the runner given), 12 the module ended,
//   13 the crash reporter told the program exits.
// The main window itself waits, a few seconds at most, for usage reports still being
// sent. EndProcess then ends the process without running the library unloading and the
// network library's cleanup at exit, which an optimization worker that is never
// waited for may still be inside.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "resources/dialog_templates.h"

namespace app {

inline constexpr const wchar_t* SingleInstanceMutex = L"{F046F58F-B942-450f-9341-8BBD58D180E8}";
inline constexpr const wchar_t* MainWindowClass = resources::MainDialogClass;
inline constexpr const char* RepairCommandWord = "VokMainPageRepair";

// The application module of the process (main thread, message loops).
platform::gui::CAppModule& AppModule();

bool LoadBaseLibraries();
// False ends start-up. A skin description file that the engine refuses is named in one
// line on standard error.
bool PrepareSkin();
bool EnsureSingleInstance();
// arguments: the command line's words after the program name.
bool IsRepairCommandLine(const std::vector<std::string>& arguments);

// Runs the main dialog's message loop; the quit message's value.
using MainDialogRunner = int (*)(int showCommand);

// The whole of start-up, the loop and the orderly shutdown; the exit code.
int VokDnsOptMain(const std::vector<std::string>& arguments, int showCommand, MainDialogRunner runMainDialog);

// Flushes standard output and error and ends the process with the code.
[[noreturn]] void EndProcess(int exitCode);

}  // namespace app
