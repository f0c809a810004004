// online/component_libraries: the program's side of the maker's libraries.
//
// Every library lies at a path relative to the program's own file: the relative path
// is appended to the program's full file name and canonicalised, so "..\..\VokBase.dll"
// names VokBase.so in the product folder, the folder above the program's.
//
// CVokPublicDLLHelper loads one of the two base libraries (VokBase, VokUtil) once, under
// its lock: "InitLibs" is called with the 256-entry table and must return 0; a library
// without "InitLibs" needs "CreateObject"; otherwise it is freed and loading has failed,
// for the rest of the process. CVokBaseExportFuncs() and CVokUtilExportFuncs() are the
// process-wide instances, freed at exit.
//
// FaultLog, the crash reporter, is loaded at start-up and never freed.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "components/include/vok_com.h"
#include "platform/process/module.h"

namespace online {

inline constexpr const char* VokBasePath = "..\\..\\VokBase.dll";
inline constexpr const char* VokUtilPathFromBase = "..\\VokUtil.dll";
inline constexpr const char* FaultLogPath = "..\\..\\FaultLog.dll";

// relative appended to base (a file name) and canonicalised; ".dll" becomes ".so".
std::string AppendLibraryPath(const std::string& base, const std::string& relative);
// The same with the program's full file name as base; empty when it cannot be read.
std::string ProgramRelativePath(const std::string& relative);

class CVokPublicDLLHelper {
  public:
    // path is asked for on the first load, so that a helper can be built early.
    explicit CVokPublicDLLHelper(std::function<std::string()> path);
    CVokPublicDLLHelper(const CVokPublicDLLHelper&) = delete;
    CVokPublicDLLHelper& operator=(const CVokPublicDLLHelper&) = delete;

    // Loads on the first call; later calls give the first call's result.
    bool Load();
    // The library's "CreateObject", nullptr when the library is absent or lacks it.
    vok::CreateObjectFunction CreateObjectEntry();
    // Creates an object of classId; kClassNotAvailable without the library's entry.
    vok::VokResult CreateObject(const vok::Guid& classId, void** object);
    // The full path of the loaded library, empty when it is not loaded.
    std::string LoadedPath();

  private:
    std::function<std::string()> path_;
    std::mutex lock_;
    platform::Module module_;
    vok::CreateObjectFunction createObject_ = nullptr;
    vok::VokExportTable exports_ = {};
    std::string loadedPath_;
    bool tried_ = false;
    bool result_ = false;
};

CVokPublicDLLHelper& CVokBaseExportFuncs();
CVokPublicDLLHelper& CVokUtilExportFuncs();

// Start-up: loads FaultLog and calls its "Initialize"; false when absent.
bool InitializeFaultLog();
// Shutdown: FaultLog's "OnExiting", when it was loaded.
void NotifyFaultLogExiting();

}  // namespace online
