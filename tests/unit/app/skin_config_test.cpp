// The skin configuration: the registry choice of the skin folder, the packages the
// configuration file lists, the scan of the configuration folder, and the engine's
// initialisation, against a product folder in a temporary folder.
#include "app/skin_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/text_helpers.h"
#include "platform/registry/memory_registry.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/app/fake_skin_engine.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using app_test::FakeSkinEngine;
using vok_test::TempFolder;
using vok_test::WriteWholeFile;

// UTF-16LE with a byte-order mark, as the product's configuration file is written.
std::string Utf16File(const std::wstring& text) {
    // The two bytes in front are the byte-order mark FF FE. Each character then gives exactly two
    // bytes, so '<' (0x3C) becomes 3C 00. Only the low 16 bits are kept and no surrogate pairs are
    // made, so the text passed in must stay at or below U+FFFF.
    std::string bytes = "\xff\xfe";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xff);
        bytes += static_cast<char>((c >> 8) & 0xff);
    }
    return bytes;
}

// Each test gets its own product folder, in-memory registry and recording engine, so a choice or a
// registered package does not reach the next test.
class SkinConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry_ = std::make_shared<platform::MemoryRegistry>();
        platform::InstallRegistry(registry_);
        // Only the folder of the program is made, not the program file named below: the product
        // folder is worked out from the path alone.
        fs::create_directories(Product("VokDnsOpt"));
        fs::create_directories(Product("config/defaultskin"));
        // The default skin has a description but no .ui file. The scan tests rely on this: it is
        // why they expect "noui.ui" for this subfolder.
        WriteWholeFile(Product("config/defaultskin/Veneer.xml"), "<Veneer/>");
        settings_.programFile = Product("VokDnsOpt/VokDnsOpt");
        // A non-null handle is all that is needed here; the tests check it only through the
        // withModule flag the engine records.
        settings_.module = reinterpret_cast<ui::HINSTANCE>(&moduleStandIn_);
        settings_.engine = &engine_;
    }

    std::string Product(const std::string& relative) const { return product_ / relative; }
    std::wstring WideProduct(const std::string& relative) const { return platform::Utf8ToWide(Product(relative)); }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would go
    // on without the choice.
    void Choose(const std::wstring& choice) {
        ASSERT_TRUE(registry_->SetText(platform::Hive::CurrentUser, L"Software\\Tarnel", L"DefaultSkin", choice));
    }
    void WriteConfig(const std::wstring& items) {
        WriteWholeFile(Product("config/config.xml"),
                       Utf16File(L"<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<Root.Config><Skin>" + items +
                                 L"</Skin></Root.Config>\n"));
    }
    // Paths come in the order of registration, which lets a test tell the configured packages in
    // front from the scanned ones behind.
    std::vector<std::wstring> RegisteredPaths() const {
        std::vector<std::wstring> paths;
        for (const auto& package : engine_.registered) paths.push_back(package.path);
        return paths;
    }

    int moduleStandIn_ = 0;  // never looked into
    TempFolder product_;
    std::shared_ptr<platform::MemoryRegistry> registry_;
    FakeSkinEngine engine_;
    // Declared after the engine it will point to, so it is destroyed first and its pointer stays
    // valid for its whole life.
    SkinSettings settings_{nullptr};
};

TEST_F(SkinConfigTest, SettingsSetTheEngineFolderLevelsAndFindTheProductFolder) {
    EXPECT_EQ(ui::SkinFolderLevels(), 1);
    // Two levels come off the program path: <product>/VokDnsOpt/VokDnsOpt gives <product>.
    EXPECT_EQ(ProductFolder(settings_), platform::Utf8ToWide(product_.path()));
    EXPECT_EQ(ProductPath(settings_, L"config\\config.xml"), WideProduct("config/config.xml"));
}

TEST_F(SkinConfigTest, RegistryChoiceOfTheSkinFolder) {
    fs::create_directories(Product("skins/blue"));
    // This sibling folder really exists, so the rows that climb out are refused for leaving the
    // product folder and not because the target is missing.
    fs::create_directories(product_.path() + "-outside");
    // Both long folders exist as well, so length alone decides. "skins/" and 123 letters are 129
    // characters, with the NUL 130, at two bytes each exactly 260. With 125 letters the sum is 132
    // characters or 264 bytes, and the default is used.
    fs::create_directories(Product("skins/" + std::string(123, 'l')));
    fs::create_directories(Product("skins/" + std::string(125, 'l')));
    const std::wstring outside = platform::Utf8ToWide(fs::path(product_.path()).filename().string() + "-outside");
    struct Case {
        const char* name;
        bool set;
        std::wstring choice;
        std::wstring folder;
    } cases[] = {
        {"no value", false, L"", DefaultSkinFolder},
        {"empty value", true, L"", DefaultSkinFolder},
        {"trailing backslash", true, L"skins\\blue\\", L"skins/blue"},
        {"trailing slash", true, L"skins/blue/", L"skins/blue"},
        {"plain", true, L"skins\\blue", L"skins/blue"},
        {"missing folder", true, L"skins\\green", DefaultSkinFolder},
        {"climbs out of the product folder", true, L"..\\" + outside, DefaultSkinFolder},
        {"climbs out in the middle", true, L"skins/../../" + outside, DefaultSkinFolder},
        {"absolute path", true, WideProduct("skins/blue"), DefaultSkinFolder},
        {"drive letter", true, L"C:\\skins\\blue", DefaultSkinFolder},
        // 129 characters and the NUL fill the 260 bytes; 131 do not fit.
        {"as long as the buffer", true, L"skins/" + std::wstring(123, L'l'), L"skins/" + std::wstring(123, L'l')},
        {"longer than the buffer", true, L"skins/" + std::wstring(125, L'l'), DefaultSkinFolder},
    };
    for (const Case& row : cases) {
        // The registry is shared by all rows, so the value of the row before has to go first;
        // otherwise a row with set == false would still see it.
        registry_->DeleteValue(platform::Hive::CurrentUser, L"Software\\Tarnel", L"DefaultSkin");
        if (row.set) Choose(row.choice);
        // Settings keep the first folder they resolve, so each row needs new ones. Reusing
        // settings_ would repeat the answer of the first row.
        SkinSettings settings(nullptr);
        settings.programFile = settings_.programFile;
        EXPECT_EQ(ResolveSkinFolder(settings), row.folder) << row.name;
        // The answer is also stored in the settings, in the same form as returned: forward slashes
        // and no separator at the end.
        EXPECT_EQ(settings.skinFolder, row.folder) << row.name;
    }
}

TEST_F(SkinConfigTest, RegistryIsNotReadWhenNotAllowedAndTheFirstAnswerIsKept) {
    fs::create_directories(Product("skins/blue"));
    Choose(L"skins/blue");
    // The chosen folder exists and would be accepted, so the default can only come from this flag.
    // It has to be set before the first resolve, since changing it later has no effect.
    settings_.readRegistry = false;
    EXPECT_EQ(ResolveSkinFolder(settings_), DefaultSkinFolder);
    settings_.readRegistry = true;
    EXPECT_EQ(ResolveSkinFolder(settings_), DefaultSkinFolder);  // already chosen
}

TEST_F(SkinConfigTest, InitSkinGivesTheEngineTheChosenSkin) {
    fs::create_directories(Product("skins/blue"));
    // The backslashes and the trailing one must be gone before the file name is appended, or the
    // description path expected below would not match.
    Choose(L"skins\\blue\\");
    ASSERT_TRUE(InitSkin(settings_));
    // No Veneer.xml was written to skins/blue, yet InitSkin succeeds here: whether the description
    // can be read is left to the engine's answer.
    EXPECT_EQ(engine_.initialisedDescription, WideProduct("skins/blue/Veneer.xml"));
    EXPECT_EQ(engine_.initialisedFolder, WideProduct("skins/blue"));

    FakeSkinEngine refusing;
    // A zero from the engine's initialisation has to come back as false. Separate settings are
    // used because settings_ already holds its folder and engine.
    refusing.initialiseResult = 0;
    SkinSettings settings(nullptr);
    settings.programFile = settings_.programFile;
    settings.engine = &refusing;
    EXPECT_FALSE(InitSkin(settings));
}

TEST_F(SkinConfigTest, ConfiguredPackagesAreRegisteredAndOnlyDefaultOneMarks) {
    // Six items, three packages: the third has no StorageFile, the fourth no SkinPath and the
    // fifth an empty StorageFile, so they are skipped even with DefaultSkin="1". Of the three
    // left, only the first is marked, because the value must be exactly "1"; "true" and " 1"
    // register the package without marking it.
    WriteConfig(
        L"<Item SkinPath=\"skins\\one\" StorageFile=\"one.ui\" DefaultSkin=\"1\"/>"
        L"<Item SkinPath=\"skins\\two\" StorageFile=\"two.ui\" DefaultSkin=\"true\"/>"
        L"<Item SkinPath=\"skins\\three\" DefaultSkin=\"1\"/>"
        L"<Item StorageFile=\"four.ui\" DefaultSkin=\"1\"/>"
        L"<Item SkinPath=\"skins\\five\" StorageFile=\"\" DefaultSkin=\"1\"/>"
        L"<Item SkinPath=\"skins\\six\" StorageFile=\"six.ui\" DefaultSkin=\" 1\"/>");
    LoadSkinConfig(settings_);
    // Guards the three index reads below. The exact count is checked only after them, so a wrong
    // scan does not hide a mistake in the configured packages.
    ASSERT_GE(engine_.registered.size(), 3u);
    EXPECT_EQ(engine_.registered[0].path, WideProduct("skins/one/one.ui"));
    EXPECT_EQ(engine_.registered[1].path, WideProduct("skins/two/two.ui"));
    EXPECT_EQ(engine_.registered[2].path, WideProduct("skins/six/six.ui"));
    EXPECT_TRUE(engine_.registered[0].withModule);
    // The mark uses the path relative to the product folder, while the registration above uses the
    // full path. Both have forward slashes, although the file has backslashes.
    EXPECT_EQ(engine_.markedDefault, std::vector<std::wstring>{L"skins/one/one.ui"});
    // Then the configuration folder's one subfolder.
    ASSERT_EQ(engine_.registered.size(), 4u);
    // The subfolder holds no .ui file, so the fallback name is registered although no such file
    // exists. Scanned packages come without the module, configured ones with it.
    EXPECT_EQ(engine_.registered[3].path, WideProduct("config/defaultskin/noui.ui"));
    EXPECT_FALSE(engine_.registered[3].withModule);
}

TEST_F(SkinConfigTest, ConfigurationFolderScanTakesTheFirstUiFileOrNoui) {
    WriteConfig(L"<Item SkinPath=\"skins\\one\" StorageFile=\"one.ui\"/>");
    // Expected are four paths: the configured one and one for each of the subfolders a, b and
    // defaultskin. The second file in a adds nothing, and neither does plain.ui, which lies
    // directly in config.
    WriteWholeFile(Product("config/a/x.ui"), "x");
    WriteWholeFile(Product("config/a/y.ui"), "y");
    WriteWholeFile(Product("config/b/readme.txt"), "no package here");
    fs::create_directories(Product("config/b/folder.ui"));  // a folder is no package file
    WriteWholeFile(Product("config/plain.ui"), "a plain file of the configuration folder");
    LoadSkinConfig(settings_);
    std::vector<std::wstring> paths = RegisteredPaths();
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0], WideProduct("skins/one/one.ui"));
    std::vector<std::wstring> scanned(paths.begin() + 1, paths.end());
    // A directory listing has no fixed order, so the scanned part is sorted before it is compared.
    // For the same reason either file of folder a is accepted below.
    std::sort(scanned.begin(), scanned.end());
    EXPECT_TRUE(scanned[0] == WideProduct("config/a/x.ui") || scanned[0] == WideProduct("config/a/y.ui"))
        << platform::WideToUtf8(scanned[0]);
    EXPECT_EQ(scanned[1], WideProduct("config/b/noui.ui"));
    EXPECT_EQ(scanned[2], WideProduct("config/defaultskin/noui.ui"));
}

TEST_F(SkinConfigTest, WithoutUsableConfigurationNothingIsRegisteredButTheEngineStarts) {
    struct Case {
        const char* name;
        bool write;
        std::string bytes;
    } cases[] = {
        {"missing", false, ""},
        {"empty", true, ""},
        {"not XML", true, Utf16File(L"<Root.Config><Skin>")},
        {"no items", true, Utf16File(L"<Root.Config><Skin/></Root.Config>")},
    };
    // The subfolder config/defaultskin is on disk in every row, yet nothing may be registered, not
    // even the "noui.ui" entry that LoadSkinConfig adds for it when the file lists a package.
    for (const Case& row : cases) {
        // Takes away the file of the row before; removing a file that is not there is no error, so
        // the first row passes too.
        fs::remove(Product("config/config.xml"));
        if (row.write) WriteWholeFile(Product("config/config.xml"), row.bytes);
        FakeSkinEngine engine;
        SkinSettings settings(nullptr);
        settings.programFile = settings_.programFile;
        settings.engine = &engine;
        EXPECT_TRUE(InitSkin(settings)) << row.name;
        EXPECT_TRUE(engine.registered.empty()) << row.name;
        EXPECT_EQ(engine.initialisedDescription, WideProduct("config/defaultskin/Veneer.xml")) << row.name;
    }
}

TEST_F(SkinConfigTest, WithoutPackageReaderNothingIsRead) {
    // The configuration is a usable one, so the zero documents below can only be due to the
    // package reader being switched off.
    WriteConfig(L"<Item SkinPath=\"skins\\one\" StorageFile=\"one.ui\"/>");
    engine_.withPackages = false;
    LoadSkinConfig(settings_);
    EXPECT_EQ(engine_.documentsCreated, 0);
    // The folder exists, so false means that it cannot be registered without a reader.
    EXPECT_FALSE(RegisterSkinFolder(settings_, WideProduct("config/defaultskin")));
}

}  // namespace
}  // namespace app
