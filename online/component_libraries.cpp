/*
 * Loads the helper libraries on first use and hands out their entry points. Each
 * CVokPublicDLLHelper makes a single load attempt under its lock and remembers the outcome, so
 * later callers get the same answer at once. CreateObject goes through CreateObjectEntry, which
 * triggers the load. The fault-log library is kept apart, with its own lock and two plain calls,
 * one for the start and one for the exit.
 */
#include "online/component_libraries.h"

#include "platform/process/paths.h"

namespace online {

std::string AppendLibraryPath(const std::string& base, const std::string& relative) {
    // An unknown base stays unknown; otherwise the result would be a path starting at the root.
    if (base.empty()) return {};
    return platform::MapLibraryName(platform::CanonicalizePath(base + "/" + relative));
}

std::string ProgramRelativePath(const std::string& relative) {
    return AppendLibraryPath(platform::ProgramFileName(), relative);
}

CVokPublicDLLHelper::CVokPublicDLLHelper(std::function<std::string()> path)
    : path_(std::move(path)) {}

bool CVokPublicDLLHelper::Load() {
    std::lock_guard guard(lock_);
    if (tried_) return result_;
    // Set before the work, so a failure is final too: no later call searches for the library
    // again.
    tried_ = true;

    const std::string path = path_ ? path_() : std::string();
    module_ = platform::Module(path);
    if (!module_.IsLoaded()) return false;

    createObject_ = module_.GetFunction<vok::CreateObjectFunction>("CreateObject");
    const auto initLibs = module_.GetFunction<vok::InitLibsFunction>("InitLibs");
    bool ready = false;
    // Where InitLibs exists its result decides: anything but zero fails the load, even if
    // CreateObject was found. The table is a member, so it outlives the call.
    if (initLibs) {
        exports_ = {};
        exports_.capacity = vok::kExportTableCapacity;
        ready = initLibs(&exports_) == 0;
        // A library may hand its entry out through the table alone.
        if (ready && !createObject_) {
            createObject_ = reinterpret_cast<vok::CreateObjectFunction>(
                exports_.entries[vok::kExportCreateObject]);
        }
    } else {
        ready = createObject_ != nullptr;
    }
    if (!ready) {
        // The pointer leads into the module, so it must be gone before the module is freed.
        createObject_ = nullptr;
        module_.Free();
        return false;
    }
    loadedPath_ = path;
    result_ = true;
    return true;
}

vok::CreateObjectFunction CVokPublicDLLHelper::CreateObjectEntry() {
    if (!Load()) return nullptr;
    // Load has released the lock by now, so it can be taken again to read the pointer.
    std::lock_guard guard(lock_);
    return createObject_;
}

vok::VokResult CVokPublicDLLHelper::CreateObject(const vok::Guid& classId, void** object) {
    if (!object) return vok::kPointer;
    *object = nullptr;
    // The entry is called after the lock is released, so a slow object creation does not hold up
    // other callers.
    const auto entry = CreateObjectEntry();
    if (!entry) return vok::kClassNotAvailable;
    return entry(classId, object);
}

std::string CVokPublicDLLHelper::LoadedPath() {
    std::lock_guard guard(lock_);
    return loadedPath_;
}

CVokPublicDLLHelper& CVokBaseExportFuncs() {
    // The path is worked out in the first Load, not when the helper is built.
    static CVokPublicDLLHelper helper([] { return ProgramRelativePath(VokBasePath); });
    return helper;
}

CVokPublicDLLHelper& CVokUtilExportFuncs() {
    // VokUtil sits beside VokBase: its path is taken from VokBase's.
    static CVokPublicDLLHelper helper(
        [] { return AppendLibraryPath(ProgramRelativePath(VokBasePath), VokUtilPathFromBase); });
    return helper;
}

namespace {

struct FaultLogLibrary {
    std::mutex lock;
    platform::Module module;
    vok::FaultLogFunction onExiting = nullptr;
};

FaultLogLibrary& FaultLog() {
    // Never destroyed: the crash reporter stays loaded until the process is gone.
    static auto* library = new FaultLogLibrary;
    return *library;
}

}  // namespace

bool InitializeFaultLog() {
    FaultLogLibrary& library = FaultLog();
    std::lock_guard guard(library.lock);
    // Unlike the helpers above, a library that failed to load is tried again on the next call.
    if (!library.module.IsLoaded()) {
        library.module = platform::Module(ProgramRelativePath(FaultLogPath));
    }
    const auto initialize = library.module.GetFunction<vok::FaultLogFunction>("Initialize");
    if (!initialize) return false;
    // Stored only once Initialize has been found, and before it runs; until then
    // NotifyFaultLogExiting does nothing. OnExiting may be absent without failing the start.
    library.onExiting = library.module.GetFunction<vok::FaultLogFunction>("OnExiting");
    initialize();
    return true;
}

void NotifyFaultLogExiting() {
    FaultLogLibrary& library = FaultLog();
    std::lock_guard guard(library.lock);
    if (library.onExiting) library.onExiting();
}

}  // namespace online
