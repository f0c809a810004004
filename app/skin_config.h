// app/skin_config: chooses the skin and prepares the skin engine before any window exists.
//
// The product folder is the folder above the program's own. The skin folder is the
// per-user registry choice "DefaultSkin" (HKCU "Software\Tarnel", a folder relative to
// the product folder) when it names an existing folder inside it, else
// "config/defaultskin". The packages that "config/config.xml" lists under
// Root.Config/Skin/Item (SkinPath, StorageFile, DefaultSkin "1") are registered with the
// engine, then every subfolder of "config" (its first "*.ui" file, else "noui.ui", which
// registers the folder's loose files), and the engine is initialised with the skin
// folder's "Veneer.xml".
//
// A registry choice holding "..", an absolute path or more than the 260 bytes the
// original buffer held is refused, and the default folder is used.
#pragma once

#include <string>

#include "platform/registry/registry.h"
#include "ui/skin_engine.h"

namespace app {

inline constexpr const wchar_t* DefaultSkinFolder = L"config/defaultskin";
inline constexpr const wchar_t* SkinDescriptionFile = L"Veneer.xml";
inline constexpr const wchar_t* SkinConfigFile = L"config/config.xml";
inline constexpr const wchar_t* SkinConfigDeclaration = L"version='1.0' encoding='utf-16'";
inline constexpr const wchar_t* SkinConfigItems = L"Root.Config/Skin/Item";
inline constexpr const wchar_t* SkinConfigFolder = L"config";
inline constexpr const wchar_t* NoPackageFile = L"noui.ui";
// Room for the registry choice, in bytes (UTF-16 with its terminating NUL).
inline constexpr std::size_t SkinChoiceBytes = 260;

struct SkinSettings {
    // Sets the skin engine's folder-level count to `levels` (1), so that the engine,
    // first loaded after this, is looked up in the product folder too.
    explicit SkinSettings(ui::HINSTANCE module);

    ui::HINSTANCE module = nullptr;
    int levels = 1;  // folder levels above the program's own folder
    bool readRegistry = true;
    platform::Hive registryRoot = platform::Hive::CurrentUser;
    std::wstring registryKey = L"Software\\Tarnel";
    std::wstring registryValue = L"DefaultSkin";
    std::wstring skinFolder;  // relative to the product folder; set by ResolveSkinFolder

    // The program's file, whose folder the product folder is found from.
    std::string programFile;
    // The engine to prepare; null: the product's own (ui::GetSkinEngine()).
    ui::SkinEngine* engine = nullptr;
};

ui::SkinEngine* SkinEngineOf(const SkinSettings& settings);

// The program's folder with `levels` more levels removed, without a trailing '/'.
std::wstring ProductFolder(const SkinSettings& settings);
// The product folder joined with a relative path ('\' read as '/').
std::wstring ProductPath(const SkinSettings& settings, const std::wstring& relative);

std::wstring ResolveSkinFolder(SkinSettings& settings);
// The skin description file of the resolved skin folder.
std::wstring SkinDescriptionPath(SkinSettings& settings);
void LoadSkinConfig(SkinSettings& settings);
// Registers the folder's first "*.ui" file, else its "noui.ui"; the engine's answer.
bool RegisterSkinFolder(const SkinSettings& settings, const std::wstring& folder);
// True when the engine was initialised with the skin; false without an engine or when
// it refused the description file.
bool InitSkin(SkinSettings& settings);

}  // namespace app
