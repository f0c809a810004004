/*
 * Holds the process-wide DnsConfig and hands out the installed one, or a fallback that knows no
 * place and no servers.
 */
#include "platform/net/dns_config.h"

#include "platform/process/installed_service.h"

namespace platform {
namespace {

class UnknownDnsConfig : public DnsConfig {
  public:
    DnsPlace PlaceOf(const std::string&) override { return {}; }
    // Failed rather than Gone, since Gone would claim that the place no longer exists, which this
    // class cannot know.
    PlaceRestore RestorePlace(const DnsPlace&) override { return PlaceRestore::Failed; }
    std::optional<std::vector<std::string>> ServersInEffect(const std::string&) override {
        return std::nullopt;
    }
    std::string LastChangeError() override { return ""; }
};

std::shared_ptr<DnsConfig> MakeUnknown() { return std::make_shared<UnknownDnsConfig>(); }

InstalledService<DnsConfig> installed(MakeUnknown);

}  // namespace

DnsConfig& GetDnsConfig() { return installed.Get(); }

std::shared_ptr<DnsConfig> InstallDnsConfig(std::shared_ptr<DnsConfig> config) {
    return installed.Install(std::move(config));
}

}  // namespace platform
