/*
 * Picks a skin folder, registers skin packages and initialises the skin engine. InitSkin sets the
 * order: ResolveSkinFolder settles the folder and stores it in the settings, LoadSkinConfig
 * registers the packages, and only then is the engine initialised. Paths are built below the
 * product folder, with backslashes turned into slashes. Without an engine, registration is skipped
 * and InitSkin returns false.
 */
#include "app/skin_config.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cwctype>
#include <memory>

#include "app/xml_archive.h"
#include "platform/text/text_helpers.h"
#include "platform/process/paths.h"

namespace app {
namespace {

std::wstring Slashes(std::wstring path) {
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

bool IsFolder(const std::wstring& path) {
    // stat follows links, so a link to a folder counts as one.
    struct stat st {};
    return ::stat(platform::WideToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A registry choice the product folder can hold: relative, and never climbing out.
bool IsAcceptableSkinChoice(const std::wstring& choice) {
    if (choice.empty() || choice.front() == L'/') return false;
    if (choice.size() >= 2 && choice[1] == L':') return false;  // a drive of the original platform
    for (const std::wstring& segment : platform::SplitText(choice, L"/")) {
        // Only a whole segment counts: "a/../b" is refused, "a..b" is not.
        if (segment == L"..") return false;
    }
    return true;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folder's entries in the order the file system lists them, "." and ".." left out.
template <typename Visit>
void ForEachEntry(const std::wstring& folder, Visit visit) {
    const std::string path = platform::WideToUtf8(folder);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // An entry that cannot be examined, such as a dangling link, is passed over without a
        // visit.
        if (::stat((path + "/" + name).c_str(), &st) != 0) continue;
        if (!visit(platform::Utf8ToWide(name), S_ISDIR(st.st_mode), S_ISREG(st.st_mode))) return;
    }
}

bool EndsWithUi(const std::wstring& name) {
    // A bare ".ui" does not count; "Main.UI" does, since case is ignored.
    if (name.size() <= 3) return false;
    std::wstring ending = name.substr(name.size() - 3);
    for (wchar_t& c : ending) c = static_cast<wchar_t>(std::towlower(c));
    return ending == L".ui";
}

}  // namespace

SkinSettings::SkinSettings(ui::HINSTANCE moduleHandle)
    : module(moduleHandle), programFile(platform::ProgramFileName()) {
    // levels already has its initial value here. Changing it later moves ProductFolder but does
    // not tell the engine.
    ui::SetSkinFolderLevels(levels);
}

ui::SkinEngine* SkinEngineOf(const SkinSettings& settings) {
    return settings.engine ? settings.engine : ui::GetSkinEngine();
}

std::wstring ProductFolder(const SkinSettings& settings) {
    return ui::ProductFolderOf(settings.programFile, settings.levels);
}

std::wstring ProductPath(const SkinSettings& settings, const std::wstring& relative) {
    return platform::FormatWide(L"%s/%s", ProductFolder(settings).c_str(), Slashes(relative).c_str());
}

std::wstring ResolveSkinFolder(SkinSettings& settings) {
    // A folder already set, by an earlier call or by the caller, is returned without a registry
    // read or checks.
    if (!settings.skinFolder.empty()) return settings.skinFolder;
    std::wstring choice;
    if (settings.readRegistry &&
        !platform::GetRegistry().GetText(settings.registryRoot, settings.registryKey, settings.registryValue,
                                         SkinChoiceBytes, &choice)) {
        choice.clear();
    }
    choice = Slashes(choice);
    // "skins\blue\" is "skins/blue/" by now and becomes "skins/blue"; a lone "/" becomes empty and
    // so falls to the default.
    if (!choice.empty() && choice.back() == L'/') choice.pop_back();
    // The text is judged before the disk is asked. The default folder is taken without checking
    // that it exists.
    if (!IsAcceptableSkinChoice(choice) || !IsFolder(ProductPath(settings, choice))) choice = DefaultSkinFolder;
    settings.skinFolder = choice;
    return choice;
}

std::wstring SkinDescriptionPath(SkinSettings& settings) {
    return ProductPath(settings, ResolveSkinFolder(settings)) + L"/" + SkinDescriptionFile;
}

bool RegisterSkinFolder(const SkinSettings& settings, const std::wstring& folder) {
    ui::SkinEngine* engine = SkinEngineOf(settings);
    ui::PackageReader* packages = engine ? engine->GetPackageReader() : nullptr;
    if (!packages) return false;
    // Stays in force when no entry matches; the name is passed on without checking for such a
    // file.
    std::wstring package = NoPackageFile;
    ForEachEntry(folder, [&](const std::wstring& name, bool, bool regular) {
        if (!regular || !EndsWithUi(name)) return true;
        package = name;
        // Ends the walk at the first match, so among several packages the directory order decides.
        return false;
    });
    return packages->RegisterPackage(nullptr, (folder + L"/" + package).c_str());
}

void LoadSkinConfig(SkinSettings& settings) {
    ui::SkinEngine* engine = SkinEngineOf(settings);
    ui::PackageReader* packages = engine ? engine->GetPackageReader() : nullptr;
    if (!packages) return;
    CXMLArchive archive(engine);
    if (!archive.Open(ProductPath(settings, SkinConfigFile), settings.module, SkinConfigDeclaration)) return;
    const CXMLArchiveItemList items = archive.Items(SkinConfigItems);
    // With no listed items the subfolders below are not registered either; the same holds when the
    // file cannot be opened.
    if (items.Count() == 0) return;
    for (long i = 0; i < items.Count(); ++i) {
        const CXMLArchiveItem item = items.Item(i);
        const std::wstring skinPath = Slashes(item.Attribute(L"SkinPath"));
        if (skinPath.empty()) continue;
        const std::wstring storageFile = item.Attribute(L"StorageFile");
        if (storageFile.empty()) continue;
        const std::wstring relative = skinPath + L"/" + Slashes(storageFile);
        packages->RegisterPackage(settings.module, ProductPath(settings, relative).c_str());
        // The full path is used to register but the product-relative one to mark, for example
        // "skins/a/a.ui".
        if (item.Attribute(L"DefaultSkin") == L"1") packages->MarkDefaultPackage(settings.module, relative.c_str());
    }
    const std::wstring configFolder = ProductPath(settings, SkinConfigFolder);
    ForEachEntry(configFolder, [&](const std::wstring& name, bool folder, bool) {
        if (folder) RegisterSkinFolder(settings, configFolder + L"/" + name);
        return true;
    });
}

bool InitSkin(SkinSettings& settings) {
    const std::wstring folder = ProductPath(settings, ResolveSkinFolder(settings));
    const std::wstring description = SkinDescriptionPath(settings);
    // Reports no outcome: when the list cannot be read, the result still rests on Initialise
    // alone.
    LoadSkinConfig(settings);
    ui::SkinEngine* engine = SkinEngineOf(settings);
    return engine && engine->Initialise(settings.module, description.c_str(), folder.c_str()) != 0;
}

}  // namespace app
