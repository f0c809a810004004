#include "online/component_libraries.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/module.h"

namespace online {
namespace {

std::string TestLibrary(const std::string& name) {
    return std::string(VOK_TEST_LIB_DIR) + "/" + name + ".so";
}

// The name is captured by value because the helper keeps the function and may call it after the
// argument is gone.
CVokPublicDLLHelper HelperFor(const std::string& name) {
    return CVokPublicDLLHelper([name] { return TestLibrary(name); });
}

// Whether the library is mapped in this process now (asks without loading it).
bool InProcess(const std::string& name) {
    // RTLD_NOLOAD finds a library that is already mapped, but a handle it returns still adds a
    // reference. Without the dlclose the check itself would keep the library in the process.
    void* handle = dlopen(TestLibrary(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// Call this while a helper still holds the library. The loader maps a path once per process, so
// the counter read here is the one the helper's InitLibs raised; a library loaded afresh would
// start at 0. The result is -1 when the entry point is not found.
int InitCallsOf(const std::string& name) {
    platform::Module module(TestLibrary(name));
    const auto calls = module.GetFunction<int (*)()>("LoaderInitCalls");
    return calls ? calls() : -1;
}

TEST(ComponentPaths, RelativeToTheProgramFile) {
    struct Row {
        const char* base;
        const char* relative;
        const char* expected;
    } rows[] = {
        {"/opt/prod/VokDnsOpt/VokDnsOpt", VokBasePath, "/opt/prod/VokBase.so"},
        {"/opt/prod/VokBase.so", VokUtilPathFromBase, "/opt/prod/VokUtil.so"},
        {"/opt/prod/VokDnsOpt/VokDnsOpt", "..\\..\\probehub\\Ferrite3.dll",
         "/opt/prod/probehub/Ferrite3.so"},
        {"/opt/prod/VokDnsOpt/VokDnsOpt", FaultLogPath, "/opt/prod/FaultLog.so"},
        {"/a/./b//VokDnsOpt", "..\\..\\VokBase.dll", "/a/VokBase.so"},
        {"", VokBasePath, ""},  // no program file name: no path
    };
    // The first ".." takes off the program's file name and the next one its folder. From
    // /opt/prod/VokDnsOpt/VokDnsOpt, two steps up and probehub\Ferrite3.dll give
    // /opt/prod/probehub/Ferrite3.so, with the separators and the extension changed too.
    for (const Row& row : rows) {
        EXPECT_EQ(AppendLibraryPath(row.base, row.relative), row.expected) << row.base;
    }
}

TEST(CVokPublicDLLHelper, LoadsWithInitLibsOrWithCreateObjectAlone) {
    for (const char* name : {"loader_init_ok", "loader_create_only", "loader_table_only"}) {
        CVokPublicDLLHelper helper = HelperFor(name);
        ASSERT_TRUE(helper.Load()) << name;
        // Starts as a non-null value, so finding null afterwards proves that the library's
        // CreateObject ran and wrote to it.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(helper.CreateObject(vok::kClsidMachineId, &object), 0x7E57) << name;
        EXPECT_EQ(object, nullptr) << name;
        EXPECT_EQ(helper.LoadedPath(), TestLibrary(name));
    }
}

TEST(CVokPublicDLLHelper, KeepsTheLibraryUntilItIsDestroyed) {
    {
        CVokPublicDLLHelper helper = HelperFor("loader_init_ok");
        ASSERT_TRUE(helper.Load());
        EXPECT_TRUE(InProcess("loader_init_ok"));
    }
    EXPECT_FALSE(InProcess("loader_init_ok"));  // the process-wide ones go at exit
}

TEST(CVokPublicDLLHelper, FailsAndFreesForAFailingOrIncompleteLibrary) {
    struct Row {
        const char* name;
        const char* reason;
    } rows[] = {
        {"loader_init_fails", "InitLibs returns non-zero"},
        {"loader_no_entries", "neither InitLibs nor CreateObject"},
        {"not_there", "no such file"},
    };
    for (const Row& row : rows) {
        // The helper is still alive when InProcess is asked below, so the library must have been
        // freed by the failed Load and not by the destructor.
        CVokPublicDLLHelper helper = HelperFor(row.name);
        EXPECT_FALSE(helper.Load()) << row.reason;
        EXPECT_EQ(helper.CreateObjectEntry(), nullptr) << row.reason;
        void* object = nullptr;
        EXPECT_EQ(helper.CreateObject(vok::kClsidMachineId, &object), vok::kClassNotAvailable);
        EXPECT_TRUE(helper.LoadedPath().empty()) << row.reason;
        EXPECT_FALSE(InProcess(row.name)) << row.reason << ": not freed";
    }
}

TEST(CVokPublicDLLHelper, InitLibsAloneLoadsButCreatesNothing) {
    // A successful Load does not promise a CreateObject entry; callers have to be ready for
    // kClassNotAvailable as well.
    CVokPublicDLLHelper helper = HelperFor("loader_init_only");
    EXPECT_TRUE(helper.Load());
    EXPECT_EQ(helper.CreateObjectEntry(), nullptr);
    void* object = nullptr;
    EXPECT_EQ(helper.CreateObject(vok::kClsidMachineId, &object), vok::kClassNotAvailable);
}

TEST(CVokPublicDLLHelper, TriesOnceAndCallsInitLibsOnce) {
    // A plain int is enough only because the helper must ask for the path once, in a single
    // thread, however many threads call Load.
    int pathAsked = 0;
    CVokPublicDLLHelper helper([&] {
        ++pathAsked;
        return TestLibrary("loader_init_ok");
    });
    std::atomic<int> loaded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { loaded += helper.Load() ? 1 : 0; });
    for (auto& thread : threads) thread.join();
    // Threads that arrive while another is still loading must also get the final result, not an
    // early false.
    EXPECT_EQ(loaded.load(), 8);
    EXPECT_TRUE(helper.Load());
    EXPECT_NE(helper.CreateObjectEntry(), nullptr);
    EXPECT_EQ(pathAsked, 1);
    // The helper is still in scope here, which keeps the counted copy loaded.
    EXPECT_EQ(InitCallsOf("loader_init_ok"), 1);

    int failedAsked = 0;
    CVokPublicDLLHelper failing([&] {
        ++failedAsked;
        return TestLibrary("loader_init_fails");
    });
    EXPECT_FALSE(failing.Load());
    EXPECT_FALSE(failing.Load());
    EXPECT_EQ(failedAsked, 1);  // a failure is final
}

TEST(CVokPublicDLLHelper, ProcessWideHelpersFindNothingBesideATestProgram) {
    // This test program has no product folder around it.
    EXPECT_EQ(CVokBaseExportFuncs().CreateObjectEntry(), nullptr);
    EXPECT_EQ(CVokUtilExportFuncs().CreateObjectEntry(), nullptr);
    EXPECT_FALSE(InitializeFaultLog());
    NotifyFaultLogExiting();  // harmless without the library
}

}  // namespace
}  // namespace online
