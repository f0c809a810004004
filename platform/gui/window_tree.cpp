// Windows and their tree: the window table and its handles, creation and destruction,
// parents, owners and children, lookup (in this process and in another instance),
// enabled state, texts, window longs, focus and activation.
#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "platform/gui/window.h"
#include "platform/gui/window_internal.h"
#include "platform/process/instance.h"

namespace platform::gui {
namespace internal {

// Owns the life of windows: creation enters a Window into the shared table, calls look it up by
// handle here, and destruction takes it out again. The table, the queues and the texts are guarded
// by one mutex that is not recursive, so nothing that calls this lookup may already hold it. The
// returned pointer keeps the object alive even after its window is destroyed. Windows form two
// levels, top-level and child, and top-level ones may also have an owner. A listener thread
// answers another instance from the same table and leaves changes to the user-interface thread by
// posting.
WindowPtr Find(HWND handle) {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    auto it = sys.windows.find(reinterpret_cast<uintptr_t>(handle));
    if (it == sys.windows.end() || it->second->destroyed) return nullptr;
    return it->second;
}

// One step up is enough, since children hang directly under a top-level window. The pointer
// carries no ownership: it is good while the table or the caller holds the window.
Window* TopLevelOf(Window& window) {
    if (window.kind == Kind::TopLevel) return &window;
    WindowPtr parent = Find(window.parent);
    return parent ? parent.get() : nullptr;
}

// Returns a snapshot that shares ownership, so callers may destroy windows while walking it. The
// order is by handle, which is the order of creation.
std::vector<WindowPtr> TopLevelWindows() {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    std::vector<WindowPtr> out;
    for (auto& [handle, w] : sys.windows)
        if (!w->destroyed && w->kind == Kind::TopLevel) out.push_back(w);
    return out;
}

std::string ToUtf8(std::wstring_view text) {
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        // Surrogates and values past the Unicode range can't be encoded in UTF-8, so they become
        // the replacement character. A negative wchar_t turns into a huge unsigned value and is
        // caught here too.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring FromUtf8(std::string_view text) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the sequence length; 0 marks a byte that can't start a
        // character, such as a stray continuation byte.
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        // The shifted mask strips the length bits from the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. For E2 82 AC the value grows from 2 to 0x82 to 0x20AC.
        uint32_t c = length == 1 ? b : b & (0x7F >> length);
        bool ok = true;
        for (int k = 1; k < length; ++k) {
            const auto n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (n & 0x3F);
        }
        // Just the lead byte is skipped, so readable text after a broken sequence survives: E2 41
        // 42 gives the replacement character, then A and B.
        if (!ok) {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += length;
    }
    return out;
}

int CopyText(const std::wstring& text, wchar_t* buffer, int size) {
    // One place is kept for the terminator: with size 5, a text of seven characters gives four. A
    // size of 0 would write before the buffer, so callers check it first.
    const int n = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return n;
}

HWND InsertWindow(WindowPtr window) {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    // Handles start at 0x10 and grow by 2 (16, 18, 20) without being reused, so a stale handle
    // does not come to mean a newer window.
    window->handle = reinterpret_cast<HWND>(sys.nextHandle);
    sys.nextHandle += 2;
    sys.windows[reinterpret_cast<uintptr_t>(window->handle)] = window;
    return window->handle;
}

HWND ActiveWindow() { return Sys().active; }

void SetActiveWindow(HWND window) { Sys().active = window; }

// The framework answers the requests of a second instance: "find <class>\t<title>" gives
// the handle of a matching top-level window (0 for none), "flash <handle>" flashes it.
// Runs on the instance listener's thread, so it only reads the table and posts.
// Private thread message, above the ranges programs use; it never reaches a procedure.
constexpr UINT FlashRequestMessage = 0xC0F1;

// Looks the window up again because it may have been destroyed between the listener's post and
// this call.
void HandleFlashRequest(HWND window) {
    WindowPtr w = Find(window);
    if (!w || w->kind != Kind::TopLevel) return;
    w->flashCount++;
    if (Host* host = CurrentHost()) host->Flash(*w);
}

// Both conditions are needed: a program's message with the same number but a window handle is not
// taken for a flash request.
bool IsFlashRequest(const MSG& msg) { return msg.hwnd == nullptr && msg.message == FlashRequestMessage; }

namespace {

// Last step of destruction: once it returns, no lookup, queued message or timer leads to the
// window. Code that still holds a WindowPtr can tell from the destroyed flag.
void RemoveWindow(Window& window) {
    System& sys = Sys();
    {
        std::lock_guard lock(sys.mutex);
        window.destroyed = true;
        sys.windows.erase(reinterpret_cast<uintptr_t>(window.handle));
        // Senders still waiting for this window get 0 at once.
        for (auto it = sys.sends.begin(); it != sys.sends.end();) {
            if ((*it)->window == window.handle) {
                (*it)->done = true;
                (*it)->result = 0;
                it = sys.sends.erase(it);
            } else {
                ++it;
            }
        }
        // Dropped under the same lock as the table entry, so no posted message for the handle is
        // left behind in between.
        sys.posted.erase(std::remove_if(sys.posted.begin(), sys.posted.end(),
                                        [&](const MSG& m) { return m.hwnd == window.handle; }),
                         sys.posted.end());
        if (sys.active == window.handle) sys.active = nullptr;
    }
    // Woken after the lock is released, so waiting senders can take the mutex at once and see
    // their requests marked done.
    sys.sendDone.notify_all();
    // Timers belong to the user-interface thread and are not covered by the mutex.
    auto& timers = sys.timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const WindowTimer& t) { return t.window == window.handle; }),
                 timers.end());
}

void SetWindowTextLocked(Window& window, std::wstring text) {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    window.text = std::move(text);
}

// Returns a copy made under the lock, because the listener's thread reads titles while the
// user-interface thread may change them. The caller must not hold the mutex.
std::wstring WindowTextLocked(const Window& window) {
    System& sys = Sys();
    std::lock_guard lock(sys.mutex);
    return window.text;
}

// The class must come already lowered; an empty class or a null title matches anything. Windows
// that have begun their destruction are passed over.
bool Matches(const Window& w, const std::wstring& cls, const wchar_t* title) {
    if (w.kind != Kind::TopLevel || w.destroyed || w.destroying) return false;
    if (!cls.empty() && Lower(w.className) != cls) return false;
    if (title && WindowTextLocked(w) != title) return false;
    return true;
}

// The snapshot's lock is already released when the titles are compared, which take the mutex
// themselves. With several matches the oldest window wins.
HWND FindLocalWindow(const wchar_t* className, const wchar_t* windowName) {
    const std::wstring cls = className ? Lower(className) : std::wstring();
    for (auto& w : TopLevelWindows())
        if (Matches(*w, cls, windowName)) return w->handle;
    return nullptr;
}

// Turns a text request into a text reply. "find Main\tEditor" looks for class Main with title
// Editor and replies with the handle in decimal, such as "16"; "0" means no match, a failed flash
// or an unknown request.
std::string AnswerInstanceRequest(const std::string& request) {
    if (request.rfind("find ", 0) == 0) {
        const std::string rest = request.substr(5);
        const size_t tab = rest.find('\t');
        // Without a tab the whole rest is the class. An empty class or title is passed on as null,
        // meaning any.
        const std::wstring cls = FromUtf8(rest.substr(0, tab));
        const std::wstring title = tab == std::string::npos ? L"" : FromUtf8(rest.substr(tab + 1));
        // Only this process's windows: two instances must never ask each other in turn.
        HWND found = FindLocalWindow(cls.empty() ? nullptr : cls.c_str(),
                                     title.empty() ? nullptr : title.c_str());
        WindowPtr w = Find(found);
        if (!w || w->kind != Kind::TopLevel) return "0";
        return std::to_string(reinterpret_cast<uintptr_t>(found));
    }
    if (request.rfind("flash ", 0) == 0) {
        // Text that is no number parses to 0, which no window has as its handle, so the lookup
        // below rejects it.
        const uintptr_t handle = std::strtoull(request.c_str() + 6, nullptr, 10);
        HWND window = reinterpret_cast<HWND>(handle);
        WindowPtr w = Find(window);
        if (!w || w->kind != Kind::TopLevel) return "0";
        // Flashing touches the host and the window's counter, so it is left to the user-interface
        // thread. The reply "1" means the request was queued, not that the flash has happened.
        PostMessage(nullptr, FlashRequestMessage, handle, 0);
        return "1";
    }
    return "0";
}

}  // namespace

void AnswerInstanceRequests() { platform::SetInstanceRequestHandler(&AnswerInstanceRequest); }

}  // namespace internal

using namespace internal;

HWND CreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                    int x, int y, int width, int height, HWND parent, UINT_PTR menu,
                    HINSTANCE /*instance*/, void* param) {
    // The host must exist before anything else, as top-level creation reports to it below.
    if (!className || !EnsureHost() || !OnUiThread()) return nullptr;
    Kind kind;
    WNDPROC proc;
    bool dialog;
    if (!LookupClass(className, &kind, &proc, &dialog)) return nullptr;
    auto w = std::make_shared<Window>();
    const bool child = (style & WS_CHILD) != 0;
    WindowPtr parentWindow = Find(parent);
    if (child) {
        // Keeps the tree two levels deep, which TopLevelOf and the coordinate functions rely on.
        if (!parentWindow || parentWindow->kind != Kind::TopLevel) return nullptr;
        // A registered class that is normally top-level becomes a hosted custom control when
        // created as a child.
        if (kind == Kind::TopLevel) kind = Kind::Custom;
        w->parent = parent;
        // For a child the menu argument carries its control id.
        w->id = static_cast<int>(menu);
        w->visible = (style & WS_VISIBLE) != 0;
    } else {
        if (kind != Kind::TopLevel) return nullptr;  // controls need a parent
        // A control given as owner is replaced by the top-level window that contains it.
        Window* owner = parentWindow ? TopLevelOf(*parentWindow) : nullptr;
        w->parent = owner ? owner->handle : nullptr;
    }
    w->kind = kind;
    w->className = Sys().classes.find(Lower(className))->second.name;  // the class's own spelling
    w->proc = proc;
    w->isDialog = dialog;
    // Visibility lives in its own flag, so the bit is removed here and GetWindowLongPtr adds it
    // back from the current state.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->enabled = (style & WS_DISABLED) == 0;
    w->topmost = (exStyle & WS_EX_TOPMOST) != 0;
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->text = text ? text : L"";
    // Entered into the table before the host and the procedure are called, so the handle already
    // works inside WM_CREATE.
    InsertWindow(w);
    if (child) {
        parentWindow->children.push_back(w->handle);
    } else {
        w->invalid = ClientRectOf(*w);
        CurrentHost()->Created(*w);
    }
    // A procedure that returns -1 refuses creation. The window then goes through the normal
    // destruction, WM_DESTROY included, and the caller gets null.
    if (CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(w->handle);
        return nullptr;
    }
    if (child) {
        if (w->visible) InvalidateRect(w->handle, nullptr, TRUE);
    } else if (style & WS_VISIBLE) {
        // Shown after WM_CREATE, so controls created in that handler exist before the window first
        // appears.
        ShowWindow(w->handle, SW_SHOW);
    }
    return w->handle;
}

BOOL DestroyWindow(HWND window) {
    WindowPtr w = Find(window);
    // The destroying flag stops re-entry: a second call from a WM_DESTROY handler returns FALSE
    // instead of starting over.
    if (!w || w->destroying || !OnUiThread()) return FALSE;
    w->destroying = true;
    if (w->kind == Kind::Remote) {
        RemoveWindow(*w);
        return TRUE;
    }
    if (w->kind == Kind::TopLevel) {
        // Owned windows go first.
        for (auto& other : TopLevelWindows())
            if (other->parent == window && other.get() != w.get()) DestroyWindow(other->handle);
        // Hidden directly rather than through ShowWindow, so the procedure gets no WM_SHOWWINDOW
        // here.
        if (w->visible) {
            w->visible = false;
            CurrentHost()->Shown(*w);
        }
    } else if (w->visible) {
        InvalidateRect(window, nullptr, TRUE);
    }
    // Sent while the children still exist, so the handler can read its controls; WM_NCDESTROY
    // follows once they are gone.
    CallProc(w, WM_DESTROY, 0, 0);
    // Walks a copy because each destroyed child erases itself from the parent's list.
    for (HWND child : std::vector<HWND>(w->children)) DestroyWindow(child);
    CancelInputStateFor(window);
    if (w->windowSkin) w->windowSkin->WindowDestroyed(window);
    if (ControlSkin* skin = w->kind == Kind::TopLevel ? nullptr : ControlSkinFor(*w))
        skin->WindowDestroyed(window);
    CallProc(w, WM_NCDESTROY, 0, 0);
    if (w->kind != Kind::TopLevel) {
        // Without this the parent would keep a dead handle among its children or as its focus.
        if (WindowPtr parent = Find(w->parent)) {
            auto& list = parent->children;
            list.erase(std::remove(list.begin(), list.end(), window), list.end());
            if (parent->focus == window) parent->focus = nullptr;
        }
    }
    RemoveWindow(*w);
    // The host is told last, when the handle no longer resolves; the local pointer still keeps the
    // object alive for it.
    if (w->kind == Kind::TopLevel) CurrentHost()->Destroyed(*w);
    return TRUE;
}

BOOL IsWindow(HWND window) { return Find(window) != nullptr; }

HWND GetParent(HWND window) {
    WindowPtr w = Find(window);
    return w ? w->parent : nullptr;
}

HWND GetWindow(HWND window, UINT relation) {
    WindowPtr w = Find(window);
    if (!w) return nullptr;
    switch (relation) {
        case GW_OWNER:
            return w->kind == Kind::TopLevel ? w->parent : nullptr;
        case GW_CHILD:
            return w->children.empty() ? nullptr : w->children.front();
        // Siblings follow in creation order, since new children are appended to the parent's list.
        // The last child and any top-level window give null.
        case GW_HWNDNEXT: {
            if (w->kind == Kind::TopLevel) return nullptr;
            WindowPtr parent = Find(w->parent);
            if (!parent) return nullptr;
            auto& list = parent->children;
            auto it = std::find(list.begin(), list.end(), window);
            return it == list.end() || it + 1 == list.end() ? nullptr : *(it + 1);
        }
        default:
            return nullptr;
    }
}

HWND GetDlgItem(HWND dialog, int id) {
    WindowPtr w = Find(dialog);
    if (!w) return nullptr;
    // Searches direct children in creation order, so the first one wins when ids repeat.
    for (HWND child : w->children) {
        WindowPtr c = Find(child);
        if (c && c->id == id) return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    WindowPtr w = Find(window);
    return w && w->kind != Kind::TopLevel ? w->id : 0;
}

// Local windows come first; other instances are asked when this process has no match. A null class
// or title is sent as an empty field, which the answering side reads as any.
HWND FindWindow(const wchar_t* className, const wchar_t* windowName) {
    if (HWND local = FindLocalWindow(className, windowName)) return local;
    // Another instance of the program.
    std::string request = "find " + ToUtf8(className ? className : L"") + "\t" +
                          ToUtf8(windowName ? windowName : L"");
    for (const auto& [peer, reply] : platform::AskOtherInstances(request)) {
        const uint64_t remote = std::strtoull(reply.c_str(), nullptr, 10);
        if (remote == 0) continue;
        {
            // One handle per window of the other instance, however often it is looked up.
            System& sys = Sys();
            std::lock_guard lock(sys.mutex);
            for (auto& [handle, w] : sys.windows)
                if (w->kind == Kind::Remote && w->peer == peer && w->remoteHandle == remote)
                    return w->handle;
        }
        // Built after the block above has released the mutex, since InsertWindow takes it again.
        // The entry records where the real window lives and keeps the default values for state
        // such as visibility; it stays in the table until DestroyWindow is called on it.
        auto r = std::make_shared<Window>();
        r->kind = Kind::Remote;
        r->className = className ? className : L"";
        r->peer = peer;
        r->remoteHandle = remote;
        return InsertWindow(r);
    }
    return nullptr;
}

BOOL FlashWindow(HWND window, BOOL /*invert*/) {
    WindowPtr w = Find(window);
    if (!w) return FALSE;
    // For a remote window the result says whether the other instance accepted the request, as its
    // flash is carried out later on its own thread.
    if (w->kind == Kind::Remote)
        return platform::AskInstance(w->peer, "flash " + std::to_string(w->remoteHandle)) == "1";
    if (w->kind != Kind::TopLevel || !OnUiThread()) return FALSE;
    w->flashCount++;
    CurrentHost()->Flash(*w);
    return TRUE;
}

BOOL IsWindowVisible(HWND window) {
    WindowPtr w = Find(window);
    if (!w || !w->visible) return FALSE;
    // A child counts as visible just when its parent is visible too; its own flag is left alone
    // when the parent hides.
    if (w->kind != Kind::TopLevel && w->kind != Kind::Remote) {
        WindowPtr parent = Find(w->parent);
        return parent && parent->visible ? TRUE : FALSE;
    }
    return TRUE;
}

// The result tells whether the window was disabled before, so enabling a disabled window gives
// TRUE and enabling it again gives FALSE.
BOOL EnableWindow(HWND window, BOOL enable) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote) return FALSE;
    const BOOL wasDisabled = w->enabled ? FALSE : TRUE;
    if (w->enabled != (enable != FALSE)) {
        w->enabled = enable != FALSE;
        // Pending input state is dropped before the procedure learns of the change, so a disabled
        // control does not keep a press or drag going.
        if (!w->enabled) CancelInputStateFor(window);
        CallProc(w, WM_ENABLE, enable, 0);
        if (w->kind != Kind::TopLevel && w->visible) InvalidateRect(window, nullptr, TRUE);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    WindowPtr w = Find(window);
    return w && w->enabled ? TRUE : FALSE;
}

BOOL SetWindowText(HWND window, const wchar_t* text) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote) return FALSE;
    std::wstring value = text ? text : L"";
    // An unchanged text ends here, which spares a repaint or a title update when callers set the
    // same text repeatedly.
    if (WindowTextLocked(*w) == value) return TRUE;
    SetWindowTextLocked(*w, std::move(value));
    if (w->kind == Kind::TopLevel) {
        if (Host* host = CurrentHost()) host->TitleChanged(*w);
    } else if (w->visible) {
        InvalidateRect(window, nullptr, TRUE);
    }
    return TRUE;
}

std::wstring GetWindowText(HWND window) {
    WindowPtr w = Find(window);
    return w ? WindowTextLocked(*w) : std::wstring();
}

int GetWindowText(HWND window, wchar_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    return CopyText(GetWindowText(window), buffer, size);
}

int GetWindowTextLength(HWND window) { return static_cast<int>(GetWindowText(window).size()); }

BOOL SetDlgItemText(HWND dialog, int id, const wchar_t* text) {
    return SetWindowText(GetDlgItem(dialog, id), text);
}

LONG_PTR GetWindowLongPtr(HWND window, int index) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    switch (index) {
        case GWL_STYLE:
            // Merges the stored bits with the live flags: a window created with WS_VISIBLE and
            // hidden since is reported without it.
            return static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0) |
                                         (w->enabled ? 0 : WS_DISABLED) |
                                         (w->minimized ? WS_MINIMIZE : 0));
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(w->exStyle | (w->topmost ? WS_EX_TOPMOST : 0));
        case GWL_ID:
            return w->id;
        case GWLP_USERDATA:
            return w->userData;
        case DWLP_MSGRESULT:
            return w->isDialog ? w->dialogResult : 0;
        case DWLP_USER:
            return w->isDialog ? w->dialogUser : 0;
        default:
            return 0;
    }
}

// Returns the previous value, so 0 may mean a former 0, an unknown window or an index that can't
// be set. Style indexes change nothing here, and the dialog slots need a dialog.
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
        case GWL_ID:
            old = w->id;
            w->id = static_cast<int>(value);
            break;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            break;
        case DWLP_MSGRESULT:
            if (!w->isDialog) return 0;
            old = w->dialogResult;
            w->dialogResult = value;
            break;
        case DWLP_USER:
            if (!w->isDialog) return 0;
            old = w->dialogUser;
            w->dialogUser = value;
            break;
        default:
            break;
    }
    return old;
}

HWND SetFocus(HWND window) {
    WindowPtr w = Find(window);
    if (!w || w->kind == Kind::Remote) return nullptr;
    Window* top = TopLevelOf(*w);
    if (!top) return nullptr;
    // A null focus field means the top-level window itself has the focus, so its own handle is
    // reported as the old one.
    HWND old = top->focus ? top->focus : top->handle;
    HWND next = w->kind == Kind::TopLevel ? nullptr : window;
    if (top->focus != next) {
        HWND previous = top->focus;
        // Stored before the messages go out, so a handler that asks for the focus sees the new
        // state. The losing window is told first, and each message names the other window.
        top->focus = next;
        if (previous) {
            CallProc(Find(previous), WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
            InvalidateRect(previous, nullptr, TRUE);
        }
        if (next) {
            CallProc(w, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
            InvalidateRect(next, nullptr, TRUE);
        }
    }
    return old;
}

// Reports the focus inside the active window; with no active window there is none, even if some
// window remembers a focused child.
HWND GetFocus() {
    WindowPtr active = Find(ActiveWindow());
    if (!active) return nullptr;
    return active->focus ? active->focus : active->handle;
}

// The stored handle is checked against the table, so a window that no longer exists is not
// reported as active.
HWND GetActiveWindow() { return Find(ActiveWindow()) ? ActiveWindow() : nullptr; }

BOOL SetForegroundWindow(HWND window) {
    WindowPtr w = Find(window);
    if (!w || w->kind != Kind::TopLevel) return FALSE;
    SetActiveWindow(window);
    CurrentHost()->Activate(*w);
    return TRUE;
}

}  // namespace platform::gui
