// The platform fakes the network-configuration tests run on, installed per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "netconfig/adapter_discovery.h"
#include "platform/net/fake_ip_helper.h"
#include "platform/process/fake_shell.h"
#include "platform/registry/memory_registry.h"

namespace netconfig {

// GoogleTest builds a new fixture object for each test, so every test works on newly made fakes.
// The fixture keeps shared pointers to the objects it installs, which lets a test change a fake
// after SetUp and have the code under test see the change.
class NetconfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::InstallRegistry(registry);
        platform::InstallIpHelper(ipHelper);
        platform::InstallShell(shell);
    }

    static platform::AdapterInfo Adapter(const std::string& name, uint32_t type, uint32_t index,
                                         const std::string& description = "Ethernet card",
                                         const std::string& address = "192.168.1.10") {
        // The parameters take type before index, but AdapterInfo is filled with index before type.
        // Both are uint32_t, so the compiler would not notice a swap.
        return {name, description, index, type, address, "255.255.255.0", "192.168.1.1"};
    }

    // A subkey of the network-class key; no characteristics leaves the value out.
    void AddClassSubkey(const std::wstring& subkey, const std::wstring& instanceId,
                        std::optional<uint32_t> characteristics) {
        const std::wstring path = std::wstring(NetworkClassKeyPath) + L"\\" + subkey;
        // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with
        // the failure recorded.
        ASSERT_TRUE(
            registry->SetText(platform::Hive::LocalMachine, path, L"NetCfgInstanceId", instanceId));
        if (characteristics) {
            ASSERT_TRUE(registry->SetDword(platform::Hive::LocalMachine, path, L"Characteristics",
                                           *characteristics));
        }
    }

    // Makes adapter the active one, as start-up would.
    void MakeActive(const platform::AdapterInfo& adapter) {
        ipHelper->adapters = {adapter};
        // Must equal the index of the one listed adapter, so that the best route leads to it.
        ipHelper->bestInterface = adapter.index;
        // AdapterKnown lives outside the fixture and SetUp does not reset it, so a test that
        // depends on it sets it through here.
        AdapterKnown = DiscoverActiveAdapter();
        ASSERT_TRUE(AdapterKnown);
    }

    std::shared_ptr<platform::MemoryRegistry> registry =
        std::make_shared<platform::MemoryRegistry>();
    std::shared_ptr<platform::FakeIpHelper> ipHelper = std::make_shared<platform::FakeIpHelper>();
    std::shared_ptr<platform::FakeShell> shell = std::make_shared<platform::FakeShell>();
};

}  // namespace netconfig
