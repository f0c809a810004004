// platform/linux/registry_bindings: the registry values that the machine's own
// configuration answers.
//
//   NameServerBinding    "NameServer" under ...\Tcpip\Parameters\Interfaces\{IF}: the
//                        link's static servers in the comma form; absent while the link
//                        uses automatic servers. Writing sets static servers, deleting
//                        returns the link to automatic ones.
//   NetworkClassProvider the subkeys of the network-class key, one per interface of
//                        /sys/class/net (named by ifindex, "0002"): NetCfgInstanceId the
//                        adapter name, Characteristics 0x4 for a device-backed interface
//                        and 0x1 for a virtual one.
// BindLinuxRegistry registers both on a file registry; every other value stays in the
// file.
#pragma once

#include <memory>
#include <string>

#include "platform/registry/file_registry.h"
#include "platform/linux/system_resolver.h"

namespace platform::lnx {

inline constexpr const wchar_t* kInterfacesKeyPattern =
    L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\*";
inline constexpr const wchar_t* kNetworkClassKeyPath =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr uint32_t kCharacteristicsPhysical = 0x4;
inline constexpr uint32_t kCharacteristicsVirtual = 0x1;

class NameServerBinding : public RegistryBinding {
public:
    NameServerBinding(std::string sysfsRoot, std::shared_ptr<SystemResolver> resolver);
    bool Get(const std::vector<std::wstring>& matches, RegistryValue* value) override;
    bool Set(const std::vector<std::wstring>& matches, const RegistryValue& value) override;
    bool Delete(const std::vector<std::wstring>& matches) override;

private:
    // The interface named by the key, false when there is none such.
    bool Link(const std::vector<std::wstring>& matches, std::string* name, int* index) const;
    std::string sysfsRoot_;
    std::shared_ptr<SystemResolver> resolver_;
};

class NetworkClassProvider : public RegistrySubkeyProvider {
public:
    explicit NetworkClassProvider(std::string sysfsRoot);
    std::vector<SynthesisedKey> Subkeys() override;

private:
    std::string sysfsRoot_;
};

void BindLinuxRegistry(FileRegistry& registry, const std::string& sysfsRoot,
                       std::shared_ptr<SystemResolver> resolver);

}  // namespace platform::lnx
