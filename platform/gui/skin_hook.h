// platform/gui/skin_hook: how a skin engine in a shared library takes over painting.
//
// The skin engine is loaded with dlopen and does not link the framework: it reaches it
// only through the virtual interfaces below, so there is one framework (one window
// table) in the process whichever library calls it.
//
//   1. The program hands the engine its module handle (HINSTANCE, e.g. in the engine's
//      Initialise). A module handle is a `ResourceModule*`; `module->Skin()` is the framework's
//      `SkinHost`, valid for the life of the process. A picture address
//      "res://<module handle in decimal>/PNG/<id>" names module->FindResource(L"PNG", id);
//      an engine should accept only the module value it was given.
//   2. The engine implements `WindowSkin` (background and hit-testing of a top-level
//      window) and `ControlSkin` (painting and hit-testing of a child control) and
//      registers them: per window (SetWindowSkin, SetControlSkin) or per control class
//      (SetClassSkin, e.g. L"Button", L"Static", L"SimpleShape", L"AnimatePlayer").
//      A control-specific skin wins over its class's skin; without one the framework
//      draws a plain default look. Registrations are on the user-interface thread; a
//      window's registrations end with the window (WindowSkin::WindowDestroyed tells).
//   3. Painting a top-level window, for the area that needs it, in this order:
//      WindowSkin::PaintBackground (or a plain fill), then the window's WM_PAINT, then
//      every visible child in creation order through its ControlSkin::Paint (or the
//      default look). Each HDC is clipped; a control's HDC has its origin at the
//      control's top-left corner.
//   4. Hit-testing: a press over a visible child goes to the child (ControlSkin::HitTest
//      may refine the rectangle, e.g. to the drawn text of a link). SimpleShape,
//      AnimatePlayer and plain statics are transparent unless the skin says otherwise.
//      Elsewhere the window's WM_NCHITTEST decides; when the window procedure leaves
//      WM_NCHITTEST to the default, WindowSkin::HitTest may answer (HTCAPTION drags).
//   5. The framework repaints a control when its state (hot, pressed, focus, enabled,
//      visibility, text, scroll position) changes; an animating engine uses
//      SkinHost::SetTimer with a callback and invalidates what it moved.
// The engine owns the skin objects it registers and must keep them alive while they
// are registered (UnregisterAll drops all of them, e.g. before unloading).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/types.h"

namespace platform::gui {

// State bits of a control, for drawing its frame (button pictures have four frames:
// normal, hot, pressed, disabled).
enum ControlStateBits : uint32_t {
    ControlHot = 1u << 0,      // pointer over it
    ControlPressed = 1u << 1,  // button held down with the pointer over it
    ControlDisabled = 1u << 2,
    ControlFocused = 1u << 3,
};

// Parts of a vertical scroll bar, in the bar's own coordinates.
struct ScrollBarParts {
    int min = 0, max = 0, page = 0, pos = 0, trackPos = 0;
    bool dragging = false;
    RECT upArrow, downArrow, track, thumb;
};

// What a control skin is told when it paints. The views are valid during the call.
struct ControlInfo {
    HWND window = nullptr;
    HWND parent = nullptr;
    int id = 0;
    std::wstring_view className;
    std::wstring_view text;   // the window text (markup for skinned captions)
    DWORD style = 0;          // as GWL_STYLE gives it: WS_VISIBLE and WS_DISABLED are live          // as GetWindowLongPtr(GWL_STYLE) gives it, WS_VISIBLE included
    RECT bounds;              // 0, 0, width, height
    uint32_t state = 0;       // ControlStateBits
    ScrollBarParts scroll;    // scroll bars only
};

class WindowSkin {
public:
    virtual ~WindowSkin() = default;
    // Paints the background of `update` (client coordinates). false: the framework fills
    // it with its plain background.
    virtual bool PaintBackground(HWND window, HDC dc, const RECT& update) = 0;
    // Asked only when the window procedure leaves WM_NCHITTEST to the default; true with
    // *code set answers it (HTCAPTION, HTCLIENT ...).
    virtual bool HitTest(HWND /*window*/, POINT /*client*/, LRESULT* /*code*/) { return false; }
    virtual void WindowDestroyed(HWND /*window*/) {}
};

class ControlSkin {
public:
    virtual ~ControlSkin() = default;
    // false: the framework draws its default look.
    virtual bool Paint(HDC dc, const ControlInfo& control) = 0;
    // true with *hit set decides whether `local` (control coordinates) is on the control.
    virtual bool HitTest(const ControlInfo& /*control*/, POINT /*local*/, bool* /*hit*/) {
        return false;
    }
    virtual void WindowDestroyed(HWND /*window*/) {}
};

// The framework's side, for the skin engine.
class SkinHost {
public:
    virtual ~SkinHost() = default;
    virtual void SetWindowSkin(HWND window, WindowSkin* skin) = 0;  // null removes
    virtual void SetControlSkin(HWND control, ControlSkin* skin) = 0;
    virtual void SetClassSkin(std::wstring_view className, ControlSkin* skin) = 0;
    virtual void UnregisterAll() = 0;

    // The window calls an engine needs, with the meanings of platform/gui/window.h.
    virtual bool GetInfo(HWND window, ControlInfo* info) = 0;  // any window
    virtual std::vector<HWND> Children(HWND window) = 0;
    virtual HWND GetDlgItem(HWND dialog, int id) = 0;
    virtual HWND CreateChild(HWND parent, const wchar_t* className, const wchar_t* text,
                             DWORD style, int id, RECT rect) = 0;
    virtual bool DestroyWindow(HWND window) = 0;
    virtual bool ShowWindow(HWND window, int command) = 0;
    virtual bool MoveWindow(HWND window, int x, int y, int width, int height) = 0;
    virtual bool GetClientRect(HWND window, RECT* rect) = 0;
    virtual bool GetWindowRect(HWND window, RECT* rect) = 0;
    virtual bool InvalidateRect(HWND window, const RECT* rect) = 0;
    virtual UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC callback) = 0;
    virtual bool KillTimer(HWND window, UINT_PTR id) = 0;
    virtual LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// What a module handle points to.
class ResourceModule {
public:
    virtual ~ResourceModule() = default;
    virtual SkinHost& Skin() = 0;
    // Resource data of the module; empty when it has none of that type and id.
    virtual std::span<const uint8_t> FindResource(std::wstring_view type, int id) = 0;
    // Adds resource data (kept by reference: it must live as long as the process).
    virtual void AddResource(std::wstring_view type, int id, std::span<const uint8_t> data) = 0;
};

}  // namespace platform::gui
