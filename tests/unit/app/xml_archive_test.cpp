// The XML archive over the engine's documents: element paths, attributes, and files
// taken from the skin packages through a temporary file. The last tests use the real
// engine (Veneer.so) with the test package blue.ui and the product's own config.xml.
#include "app/xml_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/skin_config.h"
#include "platform/text/text_helpers.h"
#include "platform/gui/window.h"
#include "platform/process/instance.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/app/fake_skin_engine.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using app_test::FakeSkinEngine;
using vok_test::ReadWholeFile;
using vok_test::TempFolder;
using vok_test::WriteWholeFile;

// Three Item elements in all, two under the first Skin and one under the second. The counts in the
// path test tell from this whether a path looks at the whole document or at one parent.
constexpr const char* Config =
    "<?xml version=\"1.0\"?>\n"
    "<Root.Config><Skin>"
    "<Item SkinPath=\"a\" StorageFile=\"a.ui\" DefaultSkin=\"1\"/>"
    "<Item SkinPath=\"b\"/>"
    "<Other/>"
    "</Skin><Skin><Item SkinPath=\"second skin element\"/></Skin></Root.Config>\n";

std::wstring Wide(const std::string& text) { return platform::Utf8ToWide(text); }

// Throws when the folder does not exist, so a wrong VOK_BINARY_DIR shows at once and not as a
// missing engine later.
std::string BinaryDir() {
    const char* dir = std::getenv("VOK_BINARY_DIR");
    return fs::canonical(dir ? dir : ".").string();
}

class XmlArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary files go to the sandbox root's run folder.
        setenv("VOKDNSOPT_ROOT", root_.path().c_str(), 1);
        WriteWholeFile(folder_ / "config.xml", Config);
    }
    std::string RunFolder() const { return root_ / "run"; }

    // Kept apart from the folder of the documents, so that what lies in its run folder comes from
    // the archive and not from the test's own files.
    TempFolder root_;
    TempFolder folder_;
    FakeSkinEngine engine_;
};

TEST_F(XmlArchiveTest, ElementPathsSelectElementsAndChildren) {
    CXMLArchive archive(&engine_);
    ASSERT_TRUE(archive.Open(Wide(folder_ / "config.xml"), nullptr, SkinConfigDeclaration));
    EXPECT_EQ(archive.Declaration(), SkinConfigDeclaration);
    ASSERT_EQ(engine_.documentsCreated, 1);
    // The last name picks children of the first element that the names before it lead to. So
    // "Root.Config/Skin" finds both Skin elements, but "Root.Config/Skin/Item" only the two items
    // of the first one. An empty name between two slashes matches nothing. The last row is 17
    // characters over the longest path and has to give an empty list, not a shortened match.
    struct Case {
        std::wstring path;
        long count;
    } cases[] = {
        {L"Root.Config/Skin/Item", 2},   // children of the first Skin only
        {L"Root.Config\\Skin\\Item", 2},
        {L"Item", 3},                    // one name: anywhere in the document
        {L"Skin/Item", 2},
        {L"Root.Config/Skin", 2},
        {L"Root.Config/Skin/Item/Deeper", 0},
        {L"Root.Config/Nothing/Item", 0},
        {L"Nothing", 0},
        {L"Root.Config//Item", 0},
        {L"", 0},
        {L"Root.Config/Skin/" + std::wstring(CXMLArchive::LongestItemPath, L'x'), 0},
    };
    for (const Case& row : cases) {
        // Only the first 40 characters go into the message, which keeps the overlong path
        // readable.
        EXPECT_EQ(archive.Items(row.path).Count(), row.count) << platform::WideToUtf8(row.path.substr(0, 40));
    }
    const CXMLArchiveItemList items = archive.Items(L"Root.Config/Skin/Item");
    EXPECT_EQ(items.Item(0).Attribute(L"SkinPath"), L"a");
    EXPECT_EQ(items.Item(0).Attribute(L"DefaultSkin"), L"1");
    // Filled beforehand to show that a failed lookup clears the text, so a caller never sees the
    // value of an earlier attribute.
    std::wstring text = L"left over";
    EXPECT_FALSE(items.Item(1).Attribute(L"StorageFile", &text));
    EXPECT_EQ(text, L"");
    EXPECT_FALSE(items.Item(0).Attribute(L"", &text));
    // An index past either end gives an empty item, and asking that item for an attribute just
    // returns false. A caller may therefore chain the calls without checking first.
    EXPECT_TRUE(items.Item(2).IsEmpty());
    EXPECT_TRUE(items.Item(-1).IsEmpty());
    EXPECT_FALSE(items.Item(-1).Attribute(L"SkinPath", &text));
    // Copies share the engine's objects and outlive the archive.
    CXMLArchiveItem kept = items.Item(0);
    {
        CXMLArchive other(&engine_);
        ASSERT_TRUE(other.Open(Wide(folder_ / "config.xml"), nullptr, L""));
        // The archive is destroyed at the end of this block while the item lives on. The value "b"
        // below comes from the second archive, so the assignment has also replaced the item held
        // before.
        kept = other.Items(L"Item").Item(1);
    }
    EXPECT_EQ(kept.Attribute(L"SkinPath"), L"b");
}

TEST_F(XmlArchiveTest, PreLoadSettingsComeBeforeTheLoad) {
    CXMLArchive archive(&engine_);
    ASSERT_TRUE(archive.Open(Wide(folder_ / "config.xml"), nullptr, L""));
    ASSERT_EQ(engine_.loads.size(), 1u);
    EXPECT_EQ(engine_.loads[0].path, Wide(folder_ / "config.xml"));
    // The settings are read from the record of the load, so they must have been made on the
    // document before it was loaded; made afterwards they would not affect the parsing.
    EXPECT_EQ(engine_.loads[0].preserveSetting, -1);
    EXPECT_EQ(engine_.loads[0].resolveSetting, 0);
}

TEST_F(XmlArchiveTest, NothingToLoadLeavesTheArchiveEmpty) {
    // Both elements are left open, so the file can be read but not parsed.
    WriteWholeFile(folder_ / "broken.xml", "<Root.Config><Skin>");
    struct Case {
        const char* name;
        std::wstring path;
    } cases[] = {
        {"empty path", L""},
        {"nowhere", Wide(folder_ / "missing.xml")},
        {"not XML", Wide(folder_ / "broken.xml")},
        {"a folder", Wide(folder_.path())},
    };
    // Whatever the reason for the failure, the archive must stay usable: empty, and with no items
    // for a path that would match a good file.
    for (const Case& row : cases) {
        CXMLArchive archive(&engine_);
        EXPECT_FALSE(archive.Open(row.path, nullptr, L"")) << row.name;
        EXPECT_TRUE(archive.IsEmpty()) << row.name;
        EXPECT_EQ(archive.Items(L"Item").Count(), 0) << row.name;
    }
    // A null engine is a plain failure to open, not an error the caller has to rule out first.
    CXMLArchive withoutEngine(nullptr);
    EXPECT_FALSE(withoutEngine.Open(Wide(folder_ / "config.xml"), nullptr, L""));
}

TEST_F(XmlArchiveTest, PackagedFileIsReadThroughAPrivateTemporaryFileThatIsRemoved) {
    const std::wstring packagedPath = Wide(folder_ / "packaged/config.xml");
    // The path exists only in the fake's packages and not on disk, so the archive has to fetch the
    // bytes from there and load them through a temporary file.
    engine_.packaged[packagedPath] = Config;
    // Someone planted the second name as a link to a file of theirs.
    WriteWholeFile(folder_ / "victim", "untouched");
    // Asking for the folder comes first for a second reason: nothing else in this test makes it,
    // and the link below needs it to exist.
    ASSERT_EQ(platform::RuntimeFolder(), RunFolder());
    ASSERT_EQ(::symlink((folder_ / "victim").c_str(), (RunFolder() + "/~xm10001.tmp").c_str()), 0);

    // The second round needs a new name. It meets the planted link at 10001 and must pass on to
    // 10002 without opening the link.
    for (int use = 0; use < 2; ++use) {
        CXMLArchive archive(&engine_);
        ASSERT_TRUE(archive.Open(packagedPath, nullptr, L"")) << use;
        EXPECT_EQ(archive.Items(L"Root.Config/Skin/Item").Count(), 2) << use;
    }
    ASSERT_EQ(engine_.loads.size(), 2u);
    EXPECT_EQ(engine_.loads[0].path, Wide(RunFolder() + "/~xm10000.tmp"));
    // The number also goes on from one archive to the next: 10000 is free again by now, since its
    // file was removed, but it is not reused.
    EXPECT_EQ(engine_.loads[1].path, Wide(RunFolder() + "/~xm10002.tmp"));
    // Existence, link and mode were recorded during the load, because the file is gone by the time
    // the test can look. Mode 0600 lets only the owner read or write it.
    for (const auto& load : engine_.loads) {
        EXPECT_TRUE(load.existed);
        EXPECT_FALSE(load.isLink);
        EXPECT_EQ(load.mode, 0600u);
        EXPECT_FALSE(fs::exists(platform::WideToUtf8(load.path)));
    }
    // Had the archive written through the link, the packaged XML would stand here instead.
    EXPECT_EQ(ReadWholeFile(folder_ / "victim"), "untouched");
}

TEST_F(XmlArchiveTest, PackagedFileThatDoesNotParseIsAFailureAndLeavesNoFile) {
    const std::wstring packagedPath = Wide(folder_ / "packaged/broken.xml");
    engine_.packaged[packagedPath] = "<Root.Config>";
    CXMLArchive archive(&engine_);
    EXPECT_FALSE(archive.Open(packagedPath, nullptr, L""));
    // The temporary file was made and handed to the parser exactly once, so the check below covers
    // the removal after a failed parse and not a file that never existed.
    ASSERT_EQ(engine_.loads.size(), 1u);
    EXPECT_FALSE(fs::exists(platform::WideToUtf8(engine_.loads[0].path)));
}

// With the real engine: a ustar package registered from the configuration folder scan,
// a file inside it opened by the archive, and the product's shipped configuration.
class RealEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VOKDNSOPT_ROOT", root_.path().c_str(), 1);
        // A failure here also skips the test body, which could do nothing without the engine.
        ASSERT_TRUE(ui::LoadSkinEngineFrom(BinaryDir() + "/product/Veneer.so"));
        fs::create_directories(product_ / "VokDnsOpt");
        fs::create_directories(product_ / "config/blue");
        fs::copy_file(TEST_PACKAGE, product_ / "config/blue/blue.ui");
        // The shipped configuration is merged into the folder that already holds the blue package.
        // As a copy it can be damaged by a test without touching the built product.
        fs::copy(BinaryDir() + "/product/config", product_ / "config", fs::copy_options::recursive |
                                                                      fs::copy_options::skip_existing);
    }

    TempFolder root_;
    TempFolder product_;
};

TEST_F(RealEngineTest, TestPackageIsRegisteredByTheFolderScanAndReadByTheArchive) {
    SkinSettings settings(nullptr);
    settings.programFile = product_ / "VokDnsOpt/VokDnsOpt";
    // No engine is set in these settings, so this gives the one loaded in SetUp.
    ui::SkinEngine* engine = SkinEngineOf(settings);
    ASSERT_NE(engine, nullptr);
    ui::PackageReader* packages = engine->GetPackageReader();
    // A packaged file is addressed as if it were unpacked beside its package: packed.xml inside
    // blue.ui becomes config/blue/packed.xml.
    const std::wstring inside = Wide(product_ / "config/blue/packed.xml");
    // The size is zero before the scan, which proves that the sizes found afterwards come from the
    // registration done by LoadSkinConfig.
    EXPECT_EQ(packages->PackagedFileSize(0, inside.c_str()), 0);
    LoadSkinConfig(settings);
    EXPECT_GT(packages->PackagedFileSize(0, inside.c_str()), 0);
    EXPECT_GT(packages->PackagedFileSize(0, Wide(product_ / "config/blue/Veneer.xml").c_str()), 0);
    // With no such file on disk, the archive below can have its content only from the package.
    EXPECT_FALSE(fs::exists(product_ / "config/blue/packed.xml"));

    CXMLArchive archive(engine);
    ASSERT_TRUE(archive.Open(inside, nullptr, L""));
    EXPECT_EQ(archive.Items(SkinConfigItems).Item(0).Attribute(L"SkinPath"), L"skins/packed");
    // fs::is_empty throws for a missing folder, so this shows both that the run folder was made
    // and that the temporary file in it was removed.
    EXPECT_TRUE(fs::is_empty(root_ / "run"));
}

TEST_F(RealEngineTest, ShippedConfigurationNamesTheDefaultSkinAndTheEngineStarts) {
    const std::string shipped = ReadWholeFile(product_ / "config/config.xml");
    ASSERT_GE(shipped.size(), 2u);
    EXPECT_EQ(shipped.substr(0, 2), "\xff\xfe");  // UTF-16LE
    SkinSettings settings(platform::gui::GetModuleHandle(nullptr));
    settings.programFile = product_ / "VokDnsOpt/VokDnsOpt";
    CXMLArchive archive(SkinEngineOf(settings));
    ASSERT_TRUE(archive.Open(ProductPath(settings, SkinConfigFile), nullptr, SkinConfigDeclaration));
    const CXMLArchiveItemList items = archive.Items(SkinConfigItems);
    // Fatal on purpose, since the attribute checks below read the first item.
    ASSERT_EQ(items.Count(), 1);
    EXPECT_EQ(items.Item(0).Attribute(L"SkinPath"), L"config/defaultskin");
    EXPECT_EQ(items.Item(0).Attribute(L"DefaultSkin"), L"1");
    // Runs on the same engine that has just read the configuration through the archive, so opening
    // a document beforehand must not disturb the initialisation.
    EXPECT_TRUE(InitSkin(settings));
}

TEST_F(RealEngineTest, BrokenSkinDescriptionIsRefused) {
    // The tag is never closed. The fake engine takes any description path, so only the real one
    // can show that unreadable content makes InitSkin fail.
    WriteWholeFile(product_ / "config/defaultskin/Veneer.xml", "<Veneer");
    SkinSettings settings(platform::gui::GetModuleHandle(nullptr));
    settings.programFile = product_ / "VokDnsOpt/VokDnsOpt";
    EXPECT_FALSE(InitSkin(settings));
}

}  // namespace
}  // namespace app
