/*
 * Answers one exact two-word command through the resolver and passes every other argument vector
 * unchanged to the wrapped shell.
 */
#include "platform/linux/linux_shell.h"

namespace platform::lnx {

LinuxShell::LinuxShell(std::shared_ptr<SystemResolver> resolver, std::shared_ptr<Shell> commands)
    : resolver_(std::move(resolver)), commands_(std::move(commands)) {}

bool LinuxShell::StartHidden(const std::vector<std::string>& argv) {
    // The size is tested first, so argv[1] is not read from a shorter vector.
    if (argv.size() == 2 && argv[0] == "resolvectl" && argv[1] == "flush-caches")
        return resolver_->FlushCache();
    return commands_->StartHidden(argv);
}

}  // namespace platform::lnx
