// A stand-in component library for the loader tests; the build makes one variant per
// entry-point set (WITH_INITLIBS, INITLIBS_RESULT, WITH_CREATEOBJECT, TABLE_CREATEOBJECT).
#include <atomic>

#include "components/include/vok_com.h"

using namespace vok;

namespace {
std::atomic<int> g_initCalls{0};

[[maybe_unused]] VokResult MakeNothing(const Guid&, void** object) {
    *object = nullptr;
    return 0x7E57;  // a success code the test can recognise
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int LoaderInitCalls() { return g_initCalls; }

#ifdef WITH_CREATEOBJECT
extern "C" __attribute__((visibility("default"))) VokResult CreateObject(const Guid& classId,
                                                                         void** object) {
    return MakeNothing(classId, object);
}
#endif

#ifdef WITH_INITLIBS
extern "C" __attribute__((visibility("default"))) int32_t InitLibs(VokExportTable* table) {
    ++g_initCalls;
    if (!table || table->capacity != kExportTableCapacity) return -2;
#ifdef TABLE_CREATEOBJECT
    table->entries[kExportCreateObject] = reinterpret_cast<void*>(&MakeNothing);
#endif
    return INITLIBS_RESULT;
}
#endif
