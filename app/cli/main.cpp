// vokdnsopt: the terminal front end. Parses the command line first, so that a usage
// error sends nothing, then starts up as the window does (platform, active adapter,
// cloud engine, network library) and runs the command, which reads the history itself.
// SIGINT and SIGTERM end it tidily: the live line erased, nothing written (a change
// already being written is finished and recorded first), status 130 or 143.
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_options.h"
#include "app/settings.h"
#include "netconfig/adapter_discovery.h"
#include "online/http_request.h"
#include "online/risk_list.h"
#include "platform/linux/linux_platform.h"
#include "platform/process/interrupts.h"
#include "platform/process/terminal.h"

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves the signals to this one.
    platform::HandleInterrupts([](int) { cli::EndLiveLine(std::cerr); });
    cli::CliOptions options;
    if (const auto end = cli::ParseCommandLine(argc, argv, &options, std::cout, std::cerr)) return *end;
    // A rejected lab file ends the program as the window does, but in this program's words.
    if (const char* lab = std::getenv("VOKDNSOPT_LAB"); lab && *lab) {
        app::ProgramSettings probe;
        if (const app::LabFileResult read = app::ReadLabFile(lab, &probe); !read.ok) {
            std::cerr << cli::ProgramName << ": VOKDNSOPT_LAB: " << read.error << "\n";
            return app::LabFileExitStatus;
        }
    }
    if (!options.sites.empty()) {
        app::ProgramSettings settings = app::Settings();
        settings.testSiteHosts = options.sites;
        app::ReplaceSettings(settings);
    }

    platform::InstallLinuxPlatform();
    netconfig::AdapterKnown = netconfig::DiscoverActiveAdapter();
    online::LoadCloudEngine();
    if (options.command == cli::Command::Measure) online::EnsureNetLibrary();

    // No live line for a terminal that cannot redraw one, nor when asked not to draw it.
    const char* term = std::getenv("TERM");
    const bool dumb = !term || !*term || std::string(term) == "dumb";
    cli::CommandIo io{std::cout, std::cerr, std::cin,
                      platform::StandardErrorIsTerminal() && !dumb && !options.quiet && !options.noProgress,
                      [] {
                          const auto resolver = platform::lnx::InstalledResolver();
                          return resolver ? resolver->LastError() : std::string();
                      },
                      // Someone may be there to answer: the question or the answer is on a terminal.
                      platform::StandardInputIsTerminal() || platform::StandardErrorIsTerminal()};
    return cli::RunCommand(options, io);
}
