/*
 * Returns the machine's identifier as wide text, asking the component object first and turning to
 * the registry when that object cannot be created. Either way the result holds at most one unit
 * less than the buffer, and it is empty when the registry read fails too.
 */
#include <cwchar>

#include "online/cloud_recommendation.h"
#include "online/component_libraries.h"
#include "platform/registry/registry.h"

namespace online {

std::wstring MachineId() {
    wchar_t buffer[vok::kMachineIdChars] = {};
    vok::VokPtr<vok::IVokMachineId> object;
    if (vok::Succeeded(CVokBaseExportFuncs().CreateObject(vok::kClsidMachineId, object.Out())) &&
        object) {
        object->GetMachineId(buffer, vok::kMachineIdChars);
        object.Reset();
        // The wstring constructor reads up to a zero unit, so the last one is forced for a text
        // that fills the buffer.
        buffer[vok::kMachineIdChars - 1] = L'\0';
        return std::wstring(buffer);
    }
    // The value is read into room for 128 UTF-16 units, as the buffer holds.
    platform::RegistryValue value;
    if (!platform::GetRegistry().GetValue(platform::Hive::LocalMachine, MachineIdKey,
                                          MachineIdValue, vok::kMachineIdChars * 2, &value)) {
        return {};
    }
    std::wstring text = platform::RegistryBytesText(value.data);
    if (text.size() > vok::kMachineIdChars - 1) text.resize(vok::kMachineIdChars - 1);
    return text;
}

}  // namespace online
