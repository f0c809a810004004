/*
 * Binds the generic dialog loop to the main dialog class and the application's module.
 */
#include "app/run_main_dialog.h"

#include "app/dialog_loop.h"
#include "app/startup.h"
#include "ui/main_dialog.h"

namespace app {

int RunMainDialog(int showCommand) { return RunDialogLoop<ui::CMainDialog>(AppModule(), showCommand); }

}  // namespace app
