// VokBase: the maker's base library. Entries "InitLibs" and "CreateObject"; the one
// class it creates is the machine identifier.
#include <cwchar>
#include <new>

#include "components/include/vok_object.h"
#include "components/vokbase/machine_id.h"

using namespace vok;

namespace {

class MachineIdObject final : public VokObject<IVokMachineId, kIidMachineId> {
  public:
    // The count is in wide characters and includes the terminator. Once the buffer is accepted it
    // is emptied first, so a later failure leaves an empty string in it.
    VokResult GetMachineId(wchar_t* buffer, uint32_t count) override {
        if (!buffer || count == 0) return kPointer;
        buffer[0] = L'\0';
        const std::string id = vokbase::DeriveMachineId();
        if (id.empty()) return kFail;
        // Equality fails too, because the terminator needs a place: 64 digits require a count of
        // at least 65.
        if (id.size() >= count) return kInvalidArg;
        for (size_t i = 0; i < id.size(); ++i) buffer[i] = static_cast<wchar_t>(id[i]);
        buffer[id.size()] = L'\0';
        return kOk;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) VokResult CreateObject(const Guid& classId,
                                                                         void** object) {
    if (!object) return kPointer;
    *object = nullptr;
    if (classId == kClsidMachineId) {
        // The nothrow form gives null when memory runs out, so the failed allocation throws no
        // exception across the C entry; HandOut receives that null.
        return HandOut<IVokMachineId>(new (std::nothrow) MachineIdObject, object);
    }
    return kClassNotAvailable;
}

extern "C" __attribute__((visibility("default"))) int32_t InitLibs(VokExportTable* table) {
    return FillExportTable(table, &CreateObject);
}
