// The maker's libraries through their entry points, as any program would load them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "components/include/vok_com.h"
#include "platform/process/module.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace vok;

// VOK_PRODUCT_DIR comes from the build. The name may contain a subfolder, and a missing file shows
// up only when it is loaded or copied.
std::string ProductFile(const std::string& name) {
    return std::string(VOK_PRODUCT_DIR) + "/" + name;
}

TEST(VokBase, InitLibsFillsTheTableAndCreateObjectKnowsOneClass) {
    platform::Module base(ProductFile("VokBase.so"));
    ASSERT_TRUE(base.IsLoaded());
    const auto initLibs = base.GetFunction<InitLibsFunction>("InitLibs");
    const auto createObject = base.GetFunction<CreateObjectFunction>("CreateObject");
    ASSERT_TRUE(initLibs && createObject);

    // Capacity is a precondition that InitLibs checks: a table offering 0 entries and a null table
    // must both give a nonzero result.
    VokExportTable table = {};
    table.capacity = 0;
    EXPECT_NE(initLibs(&table), 0);
    EXPECT_NE(initLibs(nullptr), 0);
    table.capacity = kExportTableCapacity;
    // Plants a stale pointer in an entry expected to come back null, which shows that InitLibs
    // also clears what it does not fill.
    table.entries[5] = &table;
    ASSERT_EQ(initLibs(&table), 0);
    EXPECT_EQ(table.entries[kExportCreateObject], reinterpret_cast<void*>(createObject));
    EXPECT_EQ(table.entries[5], nullptr);

    // Starts as a non-null pointer, so the check below can see that a failed creation resets the
    // output.
    void* object = &table;
    EXPECT_EQ(createObject(kClsidConfigClient, &object), kClassNotAvailable);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(createObject(kClsidMachineId, nullptr), kPointer);

    // The machine id is looked up below this root, so the test supplies its own files. Only the
    // D-Bus copy exists at first, which forces the fallback.
    vok_test::TempFolder root;
    setenv("VOKDNSOPT_ROOT", root.path().c_str(), 1);
    ASSERT_TRUE(vok_test::WriteWholeFile(root / "var/lib/dbus/machine-id",
                                         "00112233445566778899aabbccddeeff\n"));
    VokPtr<IVokMachineId> id;
    ASSERT_EQ(createObject(kClsidMachineId, id.Out()), kOk);
    void* same = nullptr;
    // QueryInterface hands out a counted reference through a raw pointer, so it must be given back
    // by hand. Release returning 1 means that only the reference held by id is left.
    ASSERT_EQ(id->QueryInterface(kIidUnknown, &same), kOk);
    EXPECT_EQ(same, id.Get());
    EXPECT_EQ(id->Release(), 1u);  // the reference QueryInterface added
    EXPECT_EQ(id->QueryInterface(kIidCloudEngine, &same), kNoInterface);

    // The 32 digits in the file come back as 64 characters, so the result is derived from the id
    // and is no plain copy of it.
    wchar_t buffer[kMachineIdChars];
    ASSERT_EQ(id->GetMachineId(buffer, kMachineIdChars), kOk);  // the D-Bus copy serves
    EXPECT_EQ(std::wcslen(buffer), 64u);
    // Room for 16 characters cannot hold 64. The call must refuse and leave an empty string
    // instead of a shortened id.
    wchar_t small[16];
    EXPECT_EQ(id->GetMachineId(small, 16), kInvalidArg);
    EXPECT_EQ(small[0], L'\0');
    // The all-zero id of an unconfigured image identifies nothing.
    ASSERT_TRUE(vok_test::WriteWholeFile(root / "etc/machine-id", std::string(32, '0') + "\n"));
    // Now neither source is usable. The same object is asked again, so this also shows that an
    // earlier success is not remembered.
    ASSERT_TRUE(vok_test::WriteWholeFile(root / "var/lib/dbus/machine-id", "short\n"));
    EXPECT_EQ(id->GetMachineId(buffer, kMachineIdChars), kFail);
    EXPECT_EQ(buffer[0], L'\0');
}

TEST(VokUtil, ConfigureChecksTheRequestRecord) {
    platform::Module util(ProductFile("VokUtil.so"));
    const auto createObject = util.GetFunction<CreateObjectFunction>("CreateObject");
    ASSERT_TRUE(createObject);
    VokPtr<IVokConfigClient> client;
    ASSERT_EQ(createObject(kClsidConfigClient, client.Out()), kOk);

    VokPtr<IVokConfigSection> section;
    EXPECT_LT(client->OpenSection(L"Tarnel.sysrepair.dnsopt", section.OutTyped()), 0)
        << "nothing to open before Configure";

    ConfigRequestBytes request = {};
    EXPECT_EQ(client->Configure(&request, nullptr), kInvalidArg);  // size 0
    // Byte 0 carries the record's size. With it set, the request is still refused because both
    // texts are empty.
    request.bytes[0] = 220;
    EXPECT_EQ(client->Configure(&request, nullptr), kInvalidArg);  // no product, no module
    // One character is enough for each text, because the zeroed rest of the record ends it.
    request.bytes[4] = 'T';
    request.bytes[68] = 's';
    EXPECT_EQ(client->Configure(nullptr, nullptr), kPointer);
    unsetenv("VOKDNSOPT_LAB");
    ASSERT_EQ(client->Configure(&request, L"Tarnel.sysrepair.dnsopt"), kOk);

    // The product's VokUtil.conf names no settings URL: every section is unusable.
    ASSERT_EQ(client->OpenSection(L"Tarnel.sysrepair.dnsopt", section.OutTyped()), kOk);
    // Opening succeeds even for an unusable section, so callers have to look at SectionState and
    // not only at the result of OpenSection.
    EXPECT_EQ(section->SectionState(), kSectionUnusable);
    VokPtr<IVokConfigValue> value;
    EXPECT_LT(section->GetValue(L"first", value.OutTyped()), 0);
    EXPECT_FALSE(value);
}

// Each test gets its own folder and engine copy, so it can change or leave out the risk list
// without touching the product's files.
class Ferrite : public ::testing::Test {
  protected:
    // A copy of the engine in a folder of its own, with the given risk list beside it.
    void Install(const std::string* list) {
        std::filesystem::create_directories(folder_ / "probehub");
        std::filesystem::copy_file(ProductFile("probehub/Ferrite3.so"),
                                   folder_ / "probehub/Ferrite3.so");
        // A null list leaves the file out altogether, which is a different case from a list
        // without patterns.
        if (list) vok_test::WriteWholeFile(folder_ / "probehub/risklist.txt", *list);
        engine_ = platform::Module(folder_ / "probehub/Ferrite3.so");
        ASSERT_TRUE(engine_.IsLoaded());
    }

    // Creates a new engine object for each request. The text is copied by its stored length before
    // the variant is cleared, and on failure the caller's string stays as it was.
    VokResult Text(int32_t which, std::wstring* text) {
        const auto create = engine_.GetFunction<EngCreateObjectFunction>("EngCreateObject");
        VokPtr<IVokCloudEngine> engine;
        VokResult result = create(kNullGuid, kClsidCloudEngine, engine.Out());
        if (Failed(result)) return result;
        VokVariant value;
        VokVariantInit(&value);
        result = engine->GetEngineText(which, &value);
        if (Succeeded(result) && value.type == VariantBstr) {
            *text = std::wstring(value.bstrValue, VokStringLength(value.bstrValue));
        }
        VokVariantClear(&value);
        return result;
    }

    // Members are destroyed in reverse order, so engine_ goes before the folder its library was
    // loaded from.
    vok_test::TempFolder folder_;
    platform::Module engine_;
};

TEST_F(Ferrite, ServesTheListOnePatternALine) {
    // Seven lines give four patterns: comments and empty lines drop out, blanks and carriage
    // returns are trimmed, and the last pattern gets the line end it lacked.
    const std::string list =
        "# comment\r\n 1.2.3.4 \r\n\r\n5.6.7.0-5.6.7.9\n\t10.1.*\n  # indented comment\n7.7.7.7";
    Install(&list);
    std::wstring text;
    ASSERT_EQ(Text(23, &text), kOk);
    EXPECT_EQ(text, L"1.2.3.4\n5.6.7.0-5.6.7.9\n10.1.*\n7.7.7.7\n");
    EXPECT_EQ(Text(22, &text), kInvalidArg);

    // The file is read anew: an update counts from the next request.
    vok_test::WriteWholeFile(folder_ / "probehub/risklist.txt", "# nothing listed\n");
    // A list holding only comments is a success with empty text, unlike a missing list, which
    // fails.
    ASSERT_EQ(Text(23, &text), kOk);
    EXPECT_EQ(text, L"");
}

TEST_F(Ferrite, FailsWithoutItsList) {
    Install(nullptr);
    std::wstring text = L"untouched";
    EXPECT_LT(Text(23, &text), 0);
    EXPECT_EQ(text, L"untouched");
    const auto create = engine_.GetFunction<EngCreateObjectFunction>("EngCreateObject");
    void* object = nullptr;
    // The first id must be null. Another value is refused even when the class asked for is the
    // right one.
    EXPECT_EQ(create(kClsidCloudEngine, kClsidCloudEngine, &object), kInvalidArg);
    EXPECT_EQ(create(kNullGuid, kClsidMachineId, &object), kClassNotAvailable);
}

TEST(ProductFolder, HoldsTheLibrariesWhereTheProgramLooks) {
    for (const char* file : {"VokBase.so", "VokUtil.so", "VokUtil.conf", "FaultLog.so",
                             "probehub/Ferrite3.so", "probehub/risklist.txt"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(ProductFile(file))) << file;
    }
}

}  // namespace
