// components/include/vok_object: the reference counting every component object shares.
#pragma once

#include <atomic>

#include "components/include/vok_com.h"

namespace vok {

// Implements the three first operations for an object with one interface. Objects are
// created with one reference and destroy themselves when the last one is released.
template <typename Interface, const Guid& InterfaceId>
class VokObject : public Interface {
  public:
    VokResult QueryInterface(const Guid& interfaceId, void** object) override {
        if (!object) return kPointer;
        if (interfaceId == kIidUnknown || interfaceId == InterfaceId) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return kOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32_t AddRef() override { return references_.fetch_add(1) + 1; }
    uint32_t Release() override {
        const uint32_t left = references_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

  protected:
    virtual ~VokObject() = default;

  private:
    std::atomic<uint32_t> references_{1};
};

// Hands a new object out through a creating call's out parameter, as its interface.
template <typename Interface>
VokResult HandOut(Interface* created, void** out) {
    if (!created) return kOutOfMemory;
    *out = static_cast<void*>(created);
    return kOk;
}

}  // namespace vok

namespace vok {

// What "InitLibs" does in VokBase and VokUtil: the table gets the library's entries.
inline int32_t FillExportTable(VokExportTable* table, CreateObjectFunction createObject) {
    if (!table || table->capacity <= kExportCreateObject) return -1;
    for (uint32_t i = 0; i < table->capacity && i < kExportTableCapacity; ++i) {
        table->entries[i] = nullptr;
    }
    table->entries[kExportCreateObject] = reinterpret_cast<void*>(createObject);
    return 0;
}

}  // namespace vok
