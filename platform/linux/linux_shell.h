// platform/linux/linux_shell: the Shell of the Linux platform. The resolver-cache flush
// ("resolvectl flush-caches") goes to the system resolver, which flushes only where
// systemd-resolved runs; any other command is started as it stands.
#pragma once

#include <memory>

#include "platform/linux/system_resolver.h"
#include "platform/process/shell.h"

namespace platform::lnx {

class LinuxShell : public Shell {
public:
    LinuxShell(std::shared_ptr<SystemResolver> resolver, std::shared_ptr<Shell> commands);
    bool StartHidden(const std::vector<std::string>& argv) override;

private:
    std::shared_ptr<SystemResolver> resolver_;
    std::shared_ptr<Shell> commands_;
};

}  // namespace platform::lnx
