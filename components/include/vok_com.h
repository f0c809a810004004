// components/include/vok_com: the component model shared by the program and the
// maker's libraries (VokBase, VokUtil, Ferrite3).
//
// Objects are reference counted; the first three operations of every interface are
// QueryInterface, AddRef and Release, the interface's own operations follow in the
// order declared. Results are VokResult codes, negative for failure. Wide strings
// handed across a library boundary are VokBstr: allocated here (inline, on the C heap
// every library of the process shares) and freed by whoever receives them.
//
// Interfaces have no virtual destructor on purpose: the table of operations is the
// contract, and an object is destroyed only by its own Release.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace vok {

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    friend bool operator==(const Guid&, const Guid&) = default;
};

inline constexpr Guid kNullGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

using VokResult = int32_t;
inline constexpr VokResult kOk = 0;
inline constexpr VokResult kFalse = 1;
inline constexpr VokResult kNotImplemented = static_cast<VokResult>(0x80004001u);
inline constexpr VokResult kNoInterface = static_cast<VokResult>(0x80004002u);
inline constexpr VokResult kPointer = static_cast<VokResult>(0x80004003u);
inline constexpr VokResult kFail = static_cast<VokResult>(0x80004005u);
inline constexpr VokResult kOutOfMemory = static_cast<VokResult>(0x8007000Eu);
inline constexpr VokResult kInvalidArg = static_cast<VokResult>(0x80070057u);
inline constexpr VokResult kClassNotAvailable = static_cast<VokResult>(0x80040111u);
inline constexpr VokResult kNotFound = static_cast<VokResult>(0x80070490u);

constexpr bool Succeeded(VokResult result) { return result >= 0; }
constexpr bool Failed(VokResult result) { return result < 0; }

// A wide text with its length in the 4 bytes before the first character and a
// terminating zero, so it can be passed on as a plain zero-terminated text.
using VokBstr = wchar_t*;

inline VokBstr VokAllocString(const wchar_t* text, size_t length) {
    if (length > (SIZE_MAX - sizeof(uint32_t)) / sizeof(wchar_t) - 1 || length > UINT32_MAX) {
        return nullptr;
    }
    auto* block =
        static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + (length + 1) * sizeof(wchar_t)));
    if (!block) return nullptr;
    const auto count = static_cast<uint32_t>(length);
    std::memcpy(block, &count, sizeof count);
    auto* chars = reinterpret_cast<wchar_t*>(block + sizeof(uint32_t));
    if (length) std::wmemcpy(chars, text, length);
    chars[length] = L'\0';
    return chars;
}

inline void VokFreeString(VokBstr text) {
    if (text) std::free(reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t));
}

inline uint32_t VokStringLength(VokBstr text) {
    if (!text) return 0;
    uint32_t count = 0;
    std::memcpy(&count, reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t), sizeof count);
    return count;
}

// A tagged value; only the kinds the libraries exchange.
enum VariantType : uint16_t {
    VariantEmpty = 0,
    VariantInt32 = 3,
    VariantBstr = 8,
};

struct VokVariant {
    uint16_t type;
    union {
        int32_t int32Value;
        VokBstr bstrValue;
    };
};

inline void VokVariantInit(VokVariant* value) {
    value->type = VariantEmpty;
    value->bstrValue = nullptr;
}

inline void VokVariantClear(VokVariant* value) {
    if (value->type == VariantBstr) VokFreeString(value->bstrValue);
    VokVariantInit(value);
}

struct IVokUnknown {
    virtual VokResult QueryInterface(const Guid& interfaceId, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

  protected:
    ~IVokUnknown() = default;
};

// {00000000-0000-0000-C000-000000000046}, the identity every object answers to.
inline constexpr Guid kIidUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Entry points of VokBase and VokUtil.
// "InitLibs" fills the table with the library's entries (entry 0 is CreateObject) and
// returns 0; the caller sets capacity to the number of entries it has room for.
inline constexpr uint32_t kExportTableCapacity = 256;
struct VokExportTable {
    uint32_t capacity;
    void* entries[kExportTableCapacity];
};
inline constexpr uint32_t kExportCreateObject = 0;
using InitLibsFunction = int32_t (*)(VokExportTable* table);
using CreateObjectFunction = VokResult (*)(const Guid& classId, void** object);

// Ferrite3's entry: "EngCreateObject"(reserved all-zero id, class id, out object).
using EngCreateObjectFunction = VokResult (*)(const Guid& reserved, const Guid& classId,
                                              void** object);
// FaultLog's entries "Initialize" and "OnExiting".
using FaultLogFunction = int32_t (*)();

// VokBase: the machine identifier.
// {5A3479B1-5FDD-438F-9DC5-991F34C3EEB1}
inline constexpr Guid kClsidMachineId = {
    0x5A3479B1, 0x5FDD, 0x438F, {0x9D, 0xC5, 0x99, 0x1F, 0x34, 0xC3, 0xEE, 0xB1}};
// {8E1C2B47-3D0A-4F6B-9A21-5C7E04D1B3A9}
inline constexpr Guid kIidMachineId = {
    0x8E1C2B47, 0x3D0A, 0x4F6B, {0x9A, 0x21, 0x5C, 0x7E, 0x04, 0xD1, 0xB3, 0xA9}};
inline constexpr uint32_t kMachineIdChars = 128;

struct IVokMachineId : IVokUnknown {
    // Writes at most count - 1 characters and a terminating zero.
    virtual VokResult GetMachineId(wchar_t* buffer, uint32_t count) = 0;

  protected:
    ~IVokMachineId() = default;
};

// VokUtil: the configuration client, its sections and their values.
// {516FC6BC-B71E-4281-ACAA-9831FF4C8F57}
inline constexpr Guid kClsidConfigClient = {
    0x516FC6BC, 0xB71E, 0x4281, {0xAC, 0xAA, 0x98, 0x31, 0xFF, 0x4C, 0x8F, 0x57}};
// {2F6D9E13-7B4C-4A58-8E07-C1D3A5B6F920}
inline constexpr Guid kIidConfigClient = {
    0x2F6D9E13, 0x7B4C, 0x4A58, {0x8E, 0x07, 0xC1, 0xD3, 0xA5, 0xB6, 0xF9, 0x20}};
// {6B0A4D72-E1F8-4C39-B5D6-0A7E93C2F411}
inline constexpr Guid kIidConfigSection = {
    0x6B0A4D72, 0xE1F8, 0x4C39, {0xB5, 0xD6, 0x0A, 0x7E, 0x93, 0xC2, 0xF4, 0x11}};
// {C4E85F30-92AB-47D1-8F6C-3B1D0E5A7C28}
inline constexpr Guid kIidConfigValue = {
    0xC4E85F30, 0x92AB, 0x47D1, {0x8F, 0x6C, 0x3B, 0x1D, 0x0E, 0x5A, 0x7C, 0x28}};

// The request record a program configures the client with, 220 bytes little-endian:
//
//   offset size
//      0    4   220, the record's size
//      4   64   product name, UTF-16, zero-terminated, rest zero (32 units)
//     68   64   module name, as above
//    132   64   program file version, as above
//    196    4   0: the section name travels as Configure's second argument, because a
//               64-bit address does not fit these 4 bytes
//    200    4   0
//    204    4   0
//    208    4   source flags: 2 = fetch from the settings URL (else the disk cache only)
//    212    4   0
//    216    4   fetch time-out in milliseconds
inline constexpr uint32_t kConfigRequestSize = 220;
inline constexpr uint32_t kConfigTextUnits = 32;
inline constexpr size_t kConfigOffsetProduct = 4;
inline constexpr size_t kConfigOffsetModule = 68;
inline constexpr size_t kConfigOffsetVersion = 132;
inline constexpr size_t kConfigOffsetSection = 196;
inline constexpr size_t kConfigOffsetFlags = 208;
inline constexpr size_t kConfigOffsetTimeout = 216;
inline constexpr uint32_t kConfigFlagFetch = 2;

struct ConfigRequestBytes {
    uint8_t bytes[kConfigRequestSize];
};

// Section states: 0 usable, 1 not usable (no settings source, or the source disabled
// or lacks the section).
inline constexpr int32_t kSectionUsable = 0;
inline constexpr int32_t kSectionUnusable = 1;

struct IVokConfigValue : IVokUnknown {
    // The value as a zero-terminated text owned by the value object.
    virtual const wchar_t* GetText() = 0;

  protected:
    ~IVokConfigValue() = default;
};

struct IVokConfigSection : IVokUnknown {
    virtual VokResult GetValue(const wchar_t* key, IVokConfigValue** value) = 0;
    virtual int32_t SectionState() = 0;

  protected:
    ~IVokConfigSection() = default;
};

struct IVokConfigClient : IVokUnknown {
    virtual VokResult Configure(const ConfigRequestBytes* request, const wchar_t* section) = 0;
    virtual VokResult OpenSection(const wchar_t* name, IVokConfigSection** section) = 0;

  protected:
    ~IVokConfigClient() = default;
};

// Ferrite3: the cloud engine.
// {C643D290-2AEF-436A-9224-A7AA326AE584}
inline constexpr Guid kClsidCloudEngine = {
    0xC643D290, 0x2AEF, 0x436A, {0x92, 0x24, 0xA7, 0xAA, 0x32, 0x6A, 0xE5, 0x84}};
// {9D3B71E8-5A2C-4F06-B4E1-7C8D2A9F0E53}
inline constexpr Guid kIidCloudEngine = {
    0x9D3B71E8, 0x5A2C, 0x4F06, {0xB4, 0xE1, 0x7C, 0x8D, 0x2A, 0x9F, 0x0E, 0x53}};
// GetEngineText's text number of the risky-server list: one pattern a line.
inline constexpr int32_t kEngineTextRiskList = 23;

struct IVokCloudEngine : IVokUnknown {
    virtual VokResult GetEngineText(int32_t which, VokVariant* text) = 0;

  protected:
    ~IVokCloudEngine() = default;
};

}  // namespace vok

namespace vok {

// Owns one reference to an object; Release on destruction.
template <typename Interface>
class VokPtr {
  public:
    VokPtr() = default;
    VokPtr(const VokPtr&) = delete;
    VokPtr& operator=(const VokPtr&) = delete;
    ~VokPtr() { Reset(); }

    Interface* Get() const { return object_; }
    Interface* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // The slot a creating call writes into; releases what was held before.
    void** Out() {
        Reset();
        return reinterpret_cast<void**>(&object_);
    }
    Interface** OutTyped() {
        Reset();
        return &object_;
    }
    void Reset() {
        if (object_) object_->Release();
        object_ = nullptr;
    }

  private:
    Interface* object_ = nullptr;
};

}  // namespace vok
