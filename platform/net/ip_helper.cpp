/*
 * Holds the process-wide IpHelper, with MakeSystemIpHelper supplying the one used until another is
 * installed.
 */
#include "platform/net/ip_helper.h"

#include "platform/process/installed_service.h"

namespace platform {
namespace {

InstalledService<IpHelper> installed(MakeSystemIpHelper);

}  // namespace

IpHelper& GetIpHelper() { return installed.Get(); }

std::shared_ptr<IpHelper> InstallIpHelper(std::shared_ptr<IpHelper> helper) {
    return installed.Install(std::move(helper));
}

}  // namespace platform
