// What the dialog tests share: the program's start-up as far as the dialogs need it
// (headless host, pictures, templates, the skin engine from the product folder), a
// registry whose writes wait for a decision as a desktop's authorisation prompt makes
// them, and small helpers to look at a dialog's controls and pixels.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/text/text_helpers.h"
#include "platform/gui/headless.h"
#include "platform/gui/window.h"
#include "platform/registry/memory_registry.h"
#include "resources/dialog_templates.h"
#include "resources/pictures/pictures.h"
#include "ui/skin_engine.h"

namespace ui::testing {

namespace gui = platform::gui;

inline std::string BinaryDir() {
    const char* dir = std::getenv("VOK_BINARY_DIR");
    return std::filesystem::canonical(dir ? dir : ".").string();
}

// Where a snapshot goes for people to look at.
inline std::string SnapshotPath(const std::string& name) {
    const std::string folder = BinaryDir() + "/snapshots";
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}

// The host (headless unless one is chosen already), the program's pictures and
// templates, and the skin engine.
inline bool StartDialogs() {
    if (!gui::IsHeadlessHost() && !gui::UseHeadlessHost() && !gui::UseGtkHost()) return false;
    gui::HINSTANCE module = gui::GetModuleHandle(nullptr);
    resources::RegisterPictures(module);
    resources::RegisterDialogTemplates(module);
    if (!LoadSkinEngineFrom(BinaryDir() + "/product/Veneer.so")) return false;
    const std::wstring skin = platform::AnsiToWide(BinaryDir() + "/product/config/defaultskin");
    return GetSkinEngine()->Initialise(module, (skin + L"/Veneer.xml").c_str(), skin.c_str()) != 0;
}

// A child's rectangle in its dialog's client coordinates.
inline gui::RECT ItemRect(gui::HWND dialog, int id) {
    gui::RECT screen, origin;
    gui::GetWindowRect(gui::GetDlgItem(dialog, id), &screen);
    gui::GetWindowRect(dialog, &origin);
    return {screen.left - origin.left, screen.top - origin.top, screen.right - origin.left,
            screen.bottom - origin.top};
}

inline int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

// Whether some pixel of the rectangle is near this colour (anti-aliased text rarely hits
// its colour exactly, so "near" means within `tolerance` on every channel).
inline bool AreaHasColour(gui::HWND window, gui::RECT area, uint32_t rgb, int tolerance = 40) {
    gui::headless::Surface(window);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const uint32_t pixel = gui::headless::PixelAt(window, x, y);
            bool near = true;
            for (int shift : {0, 8, 16}) near = near && std::abs(Channel(pixel, shift) - Channel(rgb, shift)) <= tolerance;
            if (near) return true;
        }
    }
    return false;
}

// Writes made on the registry wait until the test answers them, as the resolver
// manager's writes wait for the user's answer to the authorisation prompt; a refusal
// fails the write and changes nothing.
class PromptingRegistry : public platform::MemoryRegistry {
public:
    enum class Answer { Pending, Allow, Refuse };

    // Prompts from now on; until then writes pass at once.
    void StartPrompting() {
        std::lock_guard lock(mutex_);
        prompting_ = true;
        answer_ = Answer::Pending;
        waiting_ = 0;
    }
    void Reply(Answer answer) {
        {
            std::lock_guard lock(mutex_);
            answer_ = answer;
        }
        changed_.notify_all();
    }
    int Waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    bool SetValue(platform::Hive hive, const std::wstring& path, const std::wstring& name,
                  const platform::RegistryValue& value) override {
        return Ask() && MemoryRegistry::SetValue(hive, path, name, value);
    }
    bool DeleteValue(platform::Hive hive, const std::wstring& path, const std::wstring& name) override {
        return Ask() && MemoryRegistry::DeleteValue(hive, path, name);
    }

private:
    bool Ask() {
        std::unique_lock lock(mutex_);
        if (!prompting_) return true;
        ++waiting_;
        changed_.wait(lock, [&] { return answer_ != Answer::Pending; });
        --waiting_;
        return answer_ == Answer::Allow;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool prompting_ = false;
    Answer answer_ = Answer::Pending;
    int waiting_ = 0;
};

}  // namespace ui::testing
