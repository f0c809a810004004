// Window classes: the built-in ones, registration, lookup by name and the class of a window.
#include <cwctype>

#include "platform/gui/window.h"
#include "platform/gui/window_internal.h"

namespace platform::gui {

LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace internal {
namespace {

// Adds nothing to DefWindowProc. It gives the standard controls a non-null procedure, which
// GetClassInfoEx can hand out.
LRESULT ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

// Works character by character with towlower, so the length stays the same and the result follows
// the current C locale.
std::wstring Lower(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

void RegisterBuiltinClasses(System& sys) {
    auto add = [&](const wchar_t* name, Kind kind, WNDPROC proc, bool dialog) {
        // The key is lower case for lookup, while the entry keeps the spelling given here.
        sys.classes[Lower(name)] = ClassEntry{name, kind, proc, dialog, nullptr};
    };
    add(DialogClassName, Kind::TopLevel, &DialogWindowProc, true);
    add(L"Button", Kind::Button, &ControlWindowProc, false);
    add(L"Static", Kind::Static, &ControlWindowProc, false);
    add(L"ScrollBar", Kind::ScrollBar, &ControlWindowProc, false);
    add(L"SimpleShape", Kind::Custom, nullptr, false);
    add(L"AnimatePlayer", Kind::Custom, nullptr, false);
}

// On a miss the three outputs are left untouched, so read them only after a true result.
bool LookupClass(std::wstring_view name, Kind* kind, WNDPROC* proc, bool* dialog) {
    System& sys = Sys();
    auto it = sys.classes.find(Lower(name));
    if (it == sys.classes.end()) return false;
    *kind = it->second.kind;
    *proc = it->second.proc;
    *dialog = it->second.dialog;
    return true;
}

}  // namespace internal

using namespace internal;

BOOL GetClassInfoEx(HINSTANCE instance, const wchar_t* className, WNDCLASSEX* info) {
    if (!className || !info || !EnsureHost()) return FALSE;
    System& sys = Sys();
    auto it = sys.classes.find(Lower(className));
    if (it == sys.classes.end()) return FALSE;
    *info = WNDCLASSEX{};
    info->lpfnWndProc = it->second.proc;
    info->hInstance = instance;
    info->hIcon = it->second.icon;
    // The caller's own pointer is handed back, so it is valid only as long as the caller's string.
    info->lpszClassName = className;
    return TRUE;
}

ATOM RegisterClassEx(const WNDCLASSEX* info) {
    // EnsureHost comes before OnUiThread because the user-interface thread is not known until a
    // host has been chosen.
    if (!info || !info->lpszClassName || !*info->lpszClassName || !EnsureHost() || !OnUiThread())
        return 0;
    System& sys = Sys();
    const std::wstring key = Lower(info->lpszClassName);
    if (sys.classes.count(key)) return 0;  // already registered
    ClassEntry entry;
    entry.name = info->lpszClassName;
    entry.proc = info->lpfnWndProc;
    // A copied "#32770" description under a new name keeps its procedure and so stays a dialog
    // class; with another procedure it becomes a plain window class.
    entry.dialog = info->lpfnWndProc == &DialogWindowProc;
    entry.kind = Kind::TopLevel;
    entry.icon = info->hIcon;
    sys.classes[key] = entry;
    // The count already includes the new entry: after the six built-in classes the first
    // registration gives 0xC007.
    return static_cast<ATOM>(0xC000 + sys.classes.size());
}

std::wstring GetClassName(HWND window) {
    WindowPtr w = Find(window);
    return w ? w->className : std::wstring();
}

int GetClassName(HWND window, wchar_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    return CopyText(GetClassName(window), buffer, size);
}

}  // namespace platform::gui
