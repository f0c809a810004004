// The program's module: its resources, its dialog templates and the skin engine's way in.
#include <cwctype>
#include <map>
#include <mutex>

#include "platform/gui/dialog_template.h"
#include "platform/gui/skin_hook.h"
#include "platform/gui/window.h"
#include "platform/gui/window_system.h"

namespace platform::gui {
namespace {

using namespace internal;

// Provides the single module object that holds resources, dialog templates and class skins, and
// that a skin engine uses to reach the framework. Resource types are matched in upper case and
// class names in lower case, so callers may use either. Registering a skin stores a plain pointer
// and invalidates the windows concerned; painting later asks ControlSkinFor which skin applies.
// Most window calls simply forward to the framework's free functions.
std::wstring Upper(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return out;
}

std::wstring LowerName(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

// One object serves both interfaces, so Skin() returns the module itself and CreateChild can pass
// this as the instance.
class ProgramModule final : public ResourceModule, public SkinHost {
public:
    SkinHost& Skin() override { return *this; }

    // A miss gives an empty span. The lock covers only the lookup; the returned span still points
    // at the bytes given to AddResource.
    std::span<const uint8_t> FindResource(std::wstring_view type, int id) override {
        std::lock_guard lock(mutex_);
        auto it = resources_.find({Upper(type), id});
        return it == resources_.end() ? std::span<const uint8_t>() : it->second;
    }

    void AddResource(std::wstring_view type, int id, std::span<const uint8_t> data) override {
        std::lock_guard lock(mutex_);
        resources_[{Upper(type), id}] = data;
    }

    // Stores the address, not a copy, so the template must outlive its use. A second template with
    // the same id replaces the first.
    void AddTemplate(const DialogTemplate& dialog) {
        std::lock_guard lock(mutex_);
        templates_[dialog.id] = &dialog;
    }

    const DialogTemplate* Template(int id) {
        std::lock_guard lock(mutex_);
        auto it = templates_.find(id);
        return it == templates_.end() ? nullptr : it->second;
    }

    // Takes no lock: class skins belong to the user-interface thread, unlike resources and
    // templates.
    ControlSkin* ClassSkin(const std::wstring& className) {
        auto it = classSkins_.find(LowerName(className));
        return it == classSkins_.end() ? nullptr : it->second;
    }

    // SkinHost.
    void SetWindowSkin(HWND window, WindowSkin* skin) override {
        // An unknown handle or a window that is not top-level is ignored without any report to the
        // caller.
        if (WindowPtr w = Find(window); w && w->kind == Kind::TopLevel) {
            w->windowSkin = skin;
            platform::gui::InvalidateRect(window, nullptr, TRUE);
        }
    }
    void SetControlSkin(HWND control, ControlSkin* skin) override {
        if (WindowPtr w = Find(control); w && w->kind != Kind::TopLevel && w->kind != Kind::Remote) {
            w->controlSkin = skin;
            platform::gui::InvalidateRect(control, nullptr, TRUE);
        }
    }
    // A null skin removes the entry, so controls of that class fall back to the default look
    // unless they have their own skin. Every window is repainted because users of a class are not
    // tracked.
    void SetClassSkin(std::wstring_view className, ControlSkin* skin) override {
        if (skin)
            classSkins_[LowerName(className)] = skin;
        else
            classSkins_.erase(LowerName(className));
        RepaintAll();
    }
    // Drops the class entries and the pointers held by windows and their direct children first,
    // and repaints last, so the repaint no longer finds a removed skin.
    void UnregisterAll() override {
        classSkins_.clear();
        for (auto& top : TopLevelWindows()) {
            top->windowSkin = nullptr;
            for (HWND child : top->children)
                if (WindowPtr c = Find(child)) c->controlSkin = nullptr;
        }
        RepaintAll();
    }
    bool GetInfo(HWND window, ControlInfo* info) override {
        WindowPtr w = Find(window);
        if (!w || !info || w->kind == Kind::Remote) return false;
        // The class name view must outlive the call: the window's own string does.
        FillControlInfo(*w, info, &scratch_);
        info->className = w->className;
        return true;
    }
    // Returns a copy, so the caller can create or destroy children while walking it. An unknown
    // window gives an empty list.
    std::vector<HWND> Children(HWND window) override {
        WindowPtr w = Find(window);
        return w ? w->children : std::vector<HWND>();
    }
    HWND GetDlgItem(HWND dialog, int id) override { return platform::gui::GetDlgItem(dialog, id); }
    // Turns corners into a size: 10, 10, 110, 40 creates a child 100 wide and 30 high at 10, 10.
    // WS_CHILD is added whatever style is passed.
    HWND CreateChild(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id,
                     RECT rect) override {
        return CreateWindowEx(0, className, text, style | WS_CHILD, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top, parent,
                              static_cast<UINT_PTR>(id), this, nullptr);
    }
    bool DestroyWindow(HWND window) override { return platform::gui::DestroyWindow(window); }
    // The result tells whether the window still exists after the call, not whether it was visible
    // before.
    bool ShowWindow(HWND window, int command) override {
        platform::gui::ShowWindow(window, command);
        return IsWindow(window);
    }
    bool MoveWindow(HWND window, int x, int y, int width, int height) override {
        return platform::gui::MoveWindow(window, x, y, width, height, TRUE);
    }
    bool GetClientRect(HWND window, RECT* rect) override { return platform::gui::GetClientRect(window, rect); }
    bool GetWindowRect(HWND window, RECT* rect) override { return platform::gui::GetWindowRect(window, rect); }
    bool InvalidateRect(HWND window, const RECT* rect) override {
        return platform::gui::InvalidateRect(window, rect, TRUE);
    }
    UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC callback) override {
        return platform::gui::SetTimer(window, id, elapseMs, callback);
    }
    bool KillTimer(HWND window, UINT_PTR id) override { return platform::gui::KillTimer(window, id); }
    LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        return platform::gui::SendMessage(window, message, wParam, lParam);
    }

private:
    // Invalidating the top-level windows is enough, since their children are painted in the same
    // pass.
    void RepaintAll() {
        for (auto& top : TopLevelWindows()) platform::gui::InvalidateRect(top->handle, nullptr, TRUE);
    }

    std::mutex mutex_;  // resources and templates may be added from any thread
    std::map<std::pair<std::wstring, int>, std::span<const uint8_t>> resources_;
    std::map<int, const DialogTemplate*> templates_;
    std::map<std::wstring, ControlSkin*> classSkins_;
    // Receives the class name copy that FillControlInfo makes; GetInfo then points the view
    // elsewhere, because the next call overwrites this string.
    std::wstring scratch_;
};

// Created on first use and never deleted, so handles and registrations stay valid even while
// static objects are destroyed at exit.
ProgramModule& TheModule() {
    static ProgramModule* module = new ProgramModule;
    return *module;
}

}  // namespace

namespace internal {

// Null means neither the control nor its class has a skin, and PaintTopLevel then uses
// DefaultPaint.
ControlSkin* ControlSkinFor(const Window& control) {
    if (control.controlSkin) return control.controlSkin;
    return TheModule().ClassSkin(control.className);
}

}  // namespace internal

// Only a null name yields the module; any named module gives null.
HINSTANCE GetModuleHandle(const wchar_t* name) { return name ? nullptr : &TheModule(); }

// A template for any other instance is ignored, and FindDialogTemplate likewise returns null for
// it.
void RegisterDialogTemplate(HINSTANCE instance, const DialogTemplate& dialog) {
    if (instance == &TheModule()) TheModule().AddTemplate(dialog);
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, int id) {
    return instance == &TheModule() ? TheModule().Template(id) : nullptr;
}

}  // namespace platform::gui
