// app/run_main_dialog: the last step of start-up, the main window's message loop.
//
// RunMainDialog creates CMainDialog under shared ownership, its window (template 102,
// class "NRVokDnsOpt") without owner, shows it with the show command and runs the main
// thread's loop, entered in the application module, until the dialog posts the quit
// message; its value is the result. A window that cannot be made runs no loop: 0.
#pragma once

namespace app {

int RunMainDialog(int showCommand);

}  // namespace app
