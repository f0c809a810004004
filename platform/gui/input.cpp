// Pointer, wheel and keyboard input: hit-testing, control behaviour (buttons, links,
// scroll bars), focus, hover tracking and caption drags.
#include <algorithm>
#include <cstdlib>

#include "platform/gui/window.h"
#include "platform/gui/window_system.h"

namespace platform::gui::internal {
namespace {

// The part of a scroll bar that a press landed on. Arrows and page areas send a step and repeat
// while held, Thumb starts a drag, and None leaves the press without effect.
enum class ScrollPart { None, LineUp, LineDown, PageUp, PageDown, Thumb };

// A held arrow or page area steps once at the press, again after 400 ms and then every 50 ms, so a
// short click gives a single step.
constexpr uint32_t ScrollRepeatDelayMs = 400;
constexpr uint32_t ScrollRepeatIntervalMs = 50;

// State shared by the pointer functions below. A press is owned either by a control (capture) or
// by a top-level window's client area (clientCapture), and moves go to the owner until the
// release. Windows are kept as handles, because a message handler may destroy one between two
// events; CancelInputStateFor takes a window out of here.
struct InputState {
    // Set before any hit-testing or hover work, since SetHot and PointerOver read it.
    HWND pointerTop = nullptr;
    POINT pointerScreen;
    // Written by PointerMove and handed on later with WM_MOUSEHOVER.
    WPARAM keys = 0;
    HWND hot = nullptr;      // control under the pointer
    HWND capture = nullptr;  // control that took the button press
    // Follows the pointer during a press, so a button looks released while the pointer is dragged
    // off it.
    bool captureInside = false;
    ScrollPart scrollPart = ScrollPart::None;
    // Zero means no timer is pending. The same holds for hoverTimer.
    uint64_t repeatTimer = 0;
    HWND clientCapture = nullptr;  // top-level that took a press on its client area
    // Hover and leave tracking.
    HWND hoverWindow = nullptr;
    DWORD hoverMs = DefaultHoverTimeMs;
    // Where the pointer was when the hover wait last began; small moves around it do not restart
    // the wait.
    POINT hoverAnchor;
    uint64_t hoverTimer = 0;
    HWND leaveWindow = nullptr;
};

InputState& State() {
    static InputState state;
    return state;
}

void Repaint(HWND window) {
    if (window) InvalidateRect(window, nullptr, TRUE);
}

// Decides for hit-testing, focus and the link cursor alike, so a plain label is passed over by all
// three.
bool IsLink(const Window& control) {
    return control.kind == Kind::Static &&
           (LinkIdOf(control.text) != 0 || (control.style & SS_NOTIFY) != 0);
}

// The new handle is stored before the repaints, because ControlState compares against it when the
// controls are drawn. Returning early on no change avoids a repaint for every move within one
// control.
void SetHot(HWND control) {
    InputState& st = State();
    if (st.hot == control) return;
    HWND old = st.hot;
    st.hot = control;
    Repaint(old);
    Repaint(control);
    if (WindowPtr top = Find(st.pointerTop)) {
        WindowPtr hot = Find(control);
        CurrentHost()->LinkCursor(*top, hot && IsLink(*hot));
    }
}

// Control rectangles are relative to the top-level client area: with left 40 and top 20, client
// point (50, 25) becomes (10, 5).
POINT LocalPoint(const Window& control, POINT client) {
    return POINT{client.x - control.rect.left, client.y - control.rect.top};
}

// The visible child under a client point (the last created wins).
WindowPtr ChildAt(Window& top, POINT client) {
    for (auto it = top.children.rbegin(); it != top.children.rend(); ++it) {
        WindowPtr c = Find(*it);
        if (!c || !c->visible) continue;
        // A control that declines the point does not end the search, so one lying beneath it can
        // still be found.
        if (ControlHit(*c, LocalPoint(*c, client))) return c;
    }
    return nullptr;
}

// Goes through the window procedure, which may run any code and even destroy the window. Callers
// therefore check IsWindow before they use the result.
LRESULT NcHitTest(Window& top, POINT screen) {
    return SendMessage(top.handle, WM_NCHITTEST, 0, PointToLParam(screen));
}

// Reports a finished press or an activating key to the parent as WM_COMMAND. For a static, the
// link id in its text comes before its own id, and if both are zero nothing is sent.
void Click(Window& control) {
    const HWND parent = control.parent;
    const HWND self = control.handle;
    if (control.kind == Kind::Button) {
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control.id), BN_CLICKED),
                    reinterpret_cast<LPARAM>(self));
    } else if (control.kind == Kind::Static) {
        int id = LinkIdOf(control.text);
        if (id == 0 && (control.style & SS_NOTIFY)) id = control.id;
        if (id != 0)
            SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), STN_CLICKED),
                        reinterpret_cast<LPARAM>(self));
    }
}

// Scroll bars.
int MaxScrollPos(const ScrollState& s) {
    // The last position is the one where the final page ends at max: range 0 to 99 with page 10
    // gives 99 - 9 = 90. The result is never below min, so it can serve as the upper bound of
    // std::clamp.
    return std::max(s.min, s.max - (s.page > 0 ? static_cast<int>(s.page) - 1 : 0));
}

// Only 16 bits of the position fit in the message, so 70000 arrives as 4464; GetScrollInfo returns
// the full value.
void SendScroll(const Window& bar, WORD code, int pos) {
    SendMessage(bar.parent, WM_VSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                reinterpret_cast<LPARAM>(bar.handle));
}

// The thumb lies inside the track and must be tested first, or grabbing it would count as paging.
// After that, a track point above the thumb's top pages up and the rest page down.
ScrollPart PartAt(const Window& bar, POINT local) {
    const ScrollBarParts parts = ScrollParts(bar);
    if (PtInRect(&parts.upArrow, local)) return ScrollPart::LineUp;
    if (PtInRect(&parts.downArrow, local)) return ScrollPart::LineDown;
    if (PtInRect(&parts.thumb, local)) return ScrollPart::Thumb;
    if (PtInRect(&parts.track, local))
        return local.y < parts.thumb.top ? ScrollPart::PageUp : ScrollPart::PageDown;
    return ScrollPart::None;
}

// Called only for the four stepping parts, so the default can stand for PageDown.
WORD CodeOf(ScrollPart part) {
    switch (part) {
        case ScrollPart::LineUp:
            return SB_LINEUP;
        case ScrollPart::LineDown:
            return SB_LINEDOWN;
        case ScrollPart::PageUp:
            return SB_PAGEUP;
        default:
            return SB_PAGEDOWN;
    }
}

// One tick of a held arrow or page area. Each tick starts the next, and the chain ends once the
// bar is gone, the press is over or another part was pressed.
void RepeatScroll(HWND barHandle, ScrollPart part) {
    InputState& st = State();
    // The timer has already left the list when its callback runs, so the stored id is stale.
    st.repeatTimer = 0;
    WindowPtr bar = Find(barHandle);
    if (!bar || st.capture != barHandle || st.scrollPart != part) return;
    POINT local = st.pointerScreen;
    ScreenToClient(barHandle, &local);
    // Paging pauses once the thumb has come under the pointer, since PartAt then returns Thumb.
    // The timer keeps running, so stepping resumes if the pointer moves back over the pressed
    // part.
    if (PartAt(*bar, local) == part) SendScroll(*bar, CodeOf(part), bar->scroll.pos);
    st.repeatTimer = StartInternalTimer(ScrollRepeatIntervalMs,
                                        [barHandle, part] { RepeatScroll(barHandle, part); });
}

// Expects PointerButton to have set capture already, because RepeatScroll stops without it.
void ScrollPress(Window& bar, POINT local) {
    InputState& st = State();
    st.scrollPart = PartAt(bar, local);
    switch (st.scrollPart) {
        case ScrollPart::None:
            return;
        case ScrollPart::Thumb: {
            const ScrollBarParts parts = ScrollParts(bar);
            bar.scroll.dragging = true;
            // Starting from the current position means the first small moves send nothing until
            // the position really changes.
            bar.scroll.trackPos = bar.scroll.pos;
            // Keeps the grabbed spot under the pointer: thumb top at 30 and a press at 36 give 6,
            // which ScrollDrag subtracts from each later point.
            bar.scroll.grabOffset = local.y - parts.thumb.top;
            Repaint(bar.handle);
            return;
        }
        default: {
            // The timer callback gets copies, not the bar itself, as the owner may destroy the bar
            // before it fires.
            const HWND handle = bar.handle;
            const ScrollPart part = st.scrollPart;
            SendScroll(bar, CodeOf(part), bar.scroll.pos);
            st.repeatTimer = StartInternalTimer(ScrollRepeatDelayMs,
                                                [handle, part] { RepeatScroll(handle, part); });
            return;
        }
    }
}

// Turns the pointer's place on the track into a position. Only trackPos changes here; pos is left
// to the owner, which learns of the drag through SB_THUMBTRACK.
void ScrollDrag(Window& bar, POINT local) {
    ScrollState& s = bar.scroll;
    if (!s.dragging) return;
    const ScrollBarParts parts = ScrollParts(bar);
    const int thumbLength = parts.thumb.bottom - parts.thumb.top;
    const int span = (parts.track.bottom - parts.track.top) - thumbLength;
    const int maxPos = MaxScrollPos(s);
    int pos = s.min;
    // A thumb that fills the track, or a range with one position, leaves nothing to drag and would
    // make the division below fail.
    if (span > 0 && maxPos > s.min) {
        const int offset = std::clamp(local.y - s.grabOffset - parts.track.top, 0, span);
        // Adding half the span rounds to the nearest position: offset 33 of span 100 with
        // positions 0 to 90 gives (2970 + 50) / 100 = 30, where plain division would give 29.
        pos = s.min + (offset * (maxPos - s.min) + span / 2) / span;
    }
    // Far to the side of the bar the thumb snaps back, as users expect.
    if (local.x < -60 || local.x > (bar.rect.right - bar.rect.left) + 60) pos = s.pos;
    // Several pixels can map to one position, so the owner hears only of real changes.
    if (pos != s.trackPos) {
        s.trackPos = pos;
        Repaint(bar.handle);
        SendScroll(bar, SB_THUMBTRACK, pos);
    }
}

// Ends any press on a bar: the repeat stops, a drag reports its final position, and SB_ENDSCROLL
// follows in every case.
void ScrollRelease(Window& bar) {
    InputState& st = State();
    if (st.repeatTimer) StopInternalTimer(st.repeatTimer);
    st.repeatTimer = 0;
    const HWND handle = bar.handle;
    if (bar.scroll.dragging) {
        // From here on the thumb is drawn at pos again, so the owner has to store the position
        // sent below if the thumb is to stay where it was dropped.
        bar.scroll.dragging = false;
        Repaint(handle);
        SendScroll(bar, SB_THUMBPOSITION, bar.scroll.trackPos);
    }
    st.scrollPart = ScrollPart::None;
    // The bar is looked up again, because the owner may have destroyed it while handling the
    // message before.
    if (WindowPtr still = Find(handle)) SendScroll(*still, SB_ENDSCROLL, 0);
}

// Hover.
void StopHover() {
    InputState& st = State();
    if (st.hoverTimer) StopInternalTimer(st.hoverTimer);
    st.hoverTimer = 0;
    st.hoverWindow = nullptr;
}

void HoverDue();

// Drops the pending timer before starting another, so at most one hover wait runs, and takes the
// current pointer position as the new anchor.
void RestartHoverTimer() {
    InputState& st = State();
    if (st.hoverTimer) StopInternalTimer(st.hoverTimer);
    st.hoverAnchor = st.pointerScreen;
    st.hoverTimer = StartInternalTimer(st.hoverMs, &HoverDue);
}

// Compares top-level windows: for a control, the pointer counts as over it anywhere in the window
// that holds it.
bool PointerOver(HWND window) {
    WindowPtr w = Find(window);
    if (!w) return false;
    Window* top = TopLevelOf(*w);
    return top && top->handle == State().pointerTop;
}

void HoverDue() {
    InputState& st = State();
    st.hoverTimer = 0;
    HWND window = st.hoverWindow;
    if (!window || !PointerOver(window)) return;
    // Cleared before the notice goes out; the window must call TrackMouseEvent again to get
    // another.
    st.hoverWindow = nullptr;  // one notice per request
    POINT client = st.pointerScreen;
    ScreenToClient(window, &client);
    // Posted rather than sent, so the handler runs from the message loop and not inside the timer
    // callback.
    PostMessage(window, WM_MOUSEHOVER, st.keys, PointToLParam(client));
}

void UpdateHover() {
    InputState& st = State();
    if (!st.hoverWindow) return;
    if (!PointerOver(st.hoverWindow)) {
        StopHover();
        return;
    }
    // The metrics give the full size of the tolerance box, so half applies on each side: a width
    // of 4 allows 2 pixels either way, and a move of 3 restarts the wait.
    const int halfX = GetSystemMetrics(SM_CXMOUSEHOVER) / 2;
    const int halfY = GetSystemMetrics(SM_CYMOUSEHOVER) / 2;
    if (std::abs(st.pointerScreen.x - st.hoverAnchor.x) > halfX ||
        std::abs(st.pointerScreen.y - st.hoverAnchor.y) > halfY)
        RestartHoverTimer();
}

void NoteLeave(HWND top) {
    InputState& st = State();
    // The request is cleared before posting, so each one brings a single WM_MOUSELEAVE.
    if (st.leaveWindow && !PointerOver(st.leaveWindow)) {
        HWND window = st.leaveWindow;
        st.leaveWindow = nullptr;
        PostMessage(window, WM_MOUSELEAVE, 0, 0);
    }
    (void)top;
}

// Custom controls take no focus here. KeyDown repeats this test, since a control can be hidden or
// disabled while it holds the focus.
bool Focusable(const Window& c) {
    return c.visible && c.enabled &&
           (c.kind == Kind::Button || c.kind == Kind::ScrollBar || IsLink(c));
}

// Tab visits the focusable children in the order of the children list.
void MoveFocus(Window& top) {
    std::vector<HWND> order;
    for (HWND h : top.children)
        if (WindowPtr c = Find(h); c && Focusable(*c)) order.push_back(h);
    if (order.empty()) return;
    auto it = std::find(order.begin(), order.end(), top.focus);
    // The first control follows the last, and is also chosen when the present focus is not in the
    // list.
    HWND next = it == order.end() || it + 1 == order.end() ? order.front() : *(it + 1);
    SetFocus(next);
}

}  // namespace

// Reads a link id from a style prefix: "[.]bold;link=42[/.]Help" is split at the semicolon and
// gives 42. Zero means there is no link, and the first link item decides even when its number is
// bad.
int LinkIdOf(const std::wstring& text) {
    if (text.rfind(L"[.]", 0) != 0) return 0;
    const size_t end = text.find(L"[/.]");
    if (end == std::wstring::npos) return 0;
    const std::wstring style = text.substr(3, end - 3);
    size_t at = 0;
    while (at <= style.size()) {
        size_t next = style.find(L';', at);
        if (next == std::wstring::npos) next = style.size();
        const std::wstring item = style.substr(at, next - at);
        if (item.rfind(L"link=", 0) == 0) {
            const std::wstring digits = item.substr(5);
            // At most five digits keeps the conversion below within the range of long; 99999 still
            // passes here and is turned down by the next check.
            if (digits.empty() || digits.size() > 5 ||
                !std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
                return 0;
            const long id = std::wcstol(digits.c_str(), nullptr, 10);
            // The id has to fit the low word of WM_COMMAND.
            return id > 0 && id <= 0xFFFF ? static_cast<int>(id) : 0;
        }
        // After the last item this lies past the end of the style, which ends the loop even for an
        // empty style.
        at = next + 1;
    }
    return 0;
}

// Works out the drawing flags from the shared state on each call, so nothing needs updating in the
// control itself; a repaint is enough. Scroll bars get no pressed flag, as ScrollParts reports
// their drag.
uint32_t ControlState(const Window& control) {
    const InputState& st = State();
    uint32_t state = 0;
    if (st.hot == control.handle) state |= ControlHot;
    if (st.capture == control.handle && st.captureInside && control.kind != Kind::ScrollBar)
        state |= ControlPressed;
    if (!control.enabled) state |= ControlDisabled;
    if (WindowPtr parent = Find(control.parent); parent && parent->focus == control.handle)
        state |= ControlFocused;
    return state;
}

// The geometry of a vertical bar in its own coordinates. Hit-testing and dragging both start from
// it, so they agree on where the thumb is.
ScrollBarParts ScrollParts(const Window& bar) {
    ScrollBarParts p;
    const ScrollState& s = bar.scroll;
    p.min = s.min;
    p.max = s.max;
    p.page = static_cast<int>(s.page);
    p.pos = s.pos;
    // During a drag the thumb follows the pointer even if the owner does not move pos.
    p.trackPos = s.dragging ? s.trackPos : s.pos;
    p.dragging = s.dragging;
    const int width = bar.rect.right - bar.rect.left;
    const int height = bar.rect.bottom - bar.rect.top;
    // Arrows are square unless the bar is too short: width 16 and height 20 give arrows of 10 and
    // an empty track.
    const int arrow = std::min(width, height / 2);
    p.upArrow = RECT{0, 0, width, arrow};
    p.downArrow = RECT{0, height - arrow, width, height};
    p.track = RECT{0, arrow, width, height - arrow};
    const int trackLength = std::max(0, height - 2 * arrow);
    // Both ends count, so 0 to 99 is a range of 100.
    const int range = s.max - s.min + 1;
    // The thumb takes the page's share of the track: track 200, page 10 and range 100 give 20
    // pixels. Without a page it is as long as the bar is wide.
    int thumbLength = s.page > 0 && range > 0
                          ? static_cast<int>(static_cast<long>(trackLength) * s.page / range)
                          : width;
    // The thumb keeps at least 8 pixels to grab, or the whole track if that is shorter; the inner
    // min keeps the clamp bounds in order.
    thumbLength = std::clamp(thumbLength, std::min(8, trackLength), trackLength);
    const int maxPos = MaxScrollPos(s);
    const int span = trackLength - thumbLength;
    const int shown = std::clamp(p.trackPos, s.min, maxPos);
    // The reverse of the sum in ScrollDrag: span 180 and position 45 of 90 place the thumb 90
    // pixels down. A single possible position leaves it at the top and avoids dividing by zero.
    const int offset = maxPos > s.min ? (span * (shown - s.min)) / (maxPos - s.min) : 0;
    p.thumb = RECT{0, arrow + offset, width, arrow + offset + thumbLength};
    return p;
}

// The rectangle comes first, then the skin, then a rule by kind. Points outside the bounds never
// reach the skin.
bool ControlHit(const Window& control, POINT local) {
    const RECT bounds = ClientRectOf(control);
    if (!PtInRect(&bounds, local)) return false;
    if (ControlSkin* skin = ControlSkinFor(control)) {
        ControlInfo info;
        std::wstring cls;
        FillControlInfo(control, &info, &cls);
        bool hit = false;
        // The return value tells whether the skin decided at all, and hit holds its answer;
        // otherwise the rules below apply.
        if (skin->HitTest(info, local, &hit)) return hit;
    }
    switch (control.kind) {
        case Kind::Static:
            return IsLink(control);
        case Kind::Custom:
            // A custom control without a procedure lets the pointer through to whatever lies
            // below.
            return control.proc != nullptr;
        default:
            return true;
    }
}

// Makes the input code forget a window without sending it anything. A capture left behind would
// stop hit-testing, since PointerMove checks the handle before looking the window up.
void CancelInputStateFor(HWND window) {
    InputState& st = State();
    if (st.hot == window) {
        // Cleared directly and not through SetHot, which would repaint the window.
        st.hot = nullptr;
        if (WindowPtr top = Find(st.pointerTop)) CurrentHost()->LinkCursor(*top, false);
    }
    if (st.capture == window) {
        if (st.repeatTimer) StopInternalTimer(st.repeatTimer);
        st.repeatTimer = 0;
        st.capture = nullptr;
        st.scrollPart = ScrollPart::None;
    }
    if (st.clientCapture == window) st.clientCapture = nullptr;
    if (st.hoverWindow == window) StopHover();
    if (st.leaveWindow == window) st.leaveWindow = nullptr;
    if (st.pointerTop == window) st.pointerTop = nullptr;
}

// A move goes to the control that took the press, else to the client area that took it, and only
// without a press to whatever lies under the pointer. Every path ends with UpdateHover unless the
// window vanished during the hit test.
void PointerMove(Window& top, const PointerEvent& event) {
    if (!top.enabled) return;  // owner of a modal dialog
    InputState& st = State();
    const HWND topHandle = top.handle;
    st.pointerTop = topHandle;
    st.pointerScreen = event.screen;
    st.keys = event.keys;
    if (st.capture) {
        if (WindowPtr c = Find(st.capture)) {
            const POINT local = LocalPoint(*c, event.client);
            if (c->kind == Kind::ScrollBar) {
                ScrollDrag(*c, local);
            } else {
                const bool inside = ControlHit(*c, local);
                // Repaints only when the pointer crosses the control's edge, not on each move.
                if (inside != st.captureInside) {
                    st.captureInside = inside;
                    Repaint(c->handle);
                }
            }
        }
        UpdateHover();
        return;
    }
    if (st.clientCapture == topHandle) {
        SendMessage(topHandle, WM_MOUSEMOVE, event.keys | MK_LBUTTON, PointToLParam(event.client));
        UpdateHover();
        return;
    }
    WindowPtr hit = ChildAt(top, event.client);
    SetHot(hit ? hit->handle : nullptr);
    if (hit) {
        if (hit->kind == Kind::Custom && hit->proc)
            SendMessage(hit->handle, WM_MOUSEMOVE, event.keys,
                        PointToLParam(LocalPoint(*hit, event.client)));
    } else {
        const LRESULT code = NcHitTest(top, event.screen);
        // The hit test ran the window's own code, which may have destroyed it.
        if (!IsWindow(topHandle)) return;
        if (code == HTCLIENT)
            SendMessage(topHandle, WM_MOUSEMOVE, event.keys, PointToLParam(event.client));
        else
            SendMessage(topHandle, WM_NCMOUSEMOVE, static_cast<WPARAM>(code), PointToLParam(event.screen));
    }
    UpdateHover();
}

// Handles press and release. A release is processed even for a disabled window, so a press that
// led to a modal dialog does not leave its capture behind.
void PointerButton(Window& top, const PointerEvent& event, bool down) {
    InputState& st = State();
    const HWND topHandle = top.handle;
    st.pointerTop = topHandle;
    st.pointerScreen = event.screen;
    if (down) {
        if (!top.enabled) return;  // owner of a modal dialog
        if (ActiveWindow() != topHandle) SetActiveWindow(topHandle);
        WindowPtr hit = ChildAt(top, event.client);
        if (hit) {
            // A disabled control swallows the press; it is not passed to the window behind it.
            if (!hit->enabled) return;
            // Set before the focus change and repaint, so the control is drawn pressed, and before
            // ScrollPress, whose repeat depends on it.
            st.capture = hit->handle;
            st.captureInside = true;
            if (hit->kind == Kind::Button || hit->kind == Kind::ScrollBar) SetFocus(hit->handle);
            Repaint(hit->handle);
            if (hit->kind == Kind::ScrollBar) {
                ScrollPress(*hit, LocalPoint(*hit, event.client));
            } else if (hit->kind == Kind::Custom && hit->proc) {
                SendMessage(hit->handle, WM_LBUTTONDOWN, event.keys | MK_LBUTTON,
                            PointToLParam(LocalPoint(*hit, event.client)));
            }
            return;
        }
        const LRESULT code = NcHitTest(top, event.screen);
        if (!IsWindow(topHandle)) return;
        if (code == HTCAPTION) {
            // The host carries out the move, so no capture is recorded for a caption press.
            CurrentHost()->BeginMoveDrag(top, event.screen);
        } else if (code == HTCLIENT) {
            st.clientCapture = topHandle;
            SendMessage(topHandle, WM_LBUTTONDOWN, event.keys | MK_LBUTTON, PointToLParam(event.client));
        } else {
            SendMessage(topHandle, WM_NCLBUTTONDOWN, static_cast<WPARAM>(code), PointToLParam(event.screen));
        }
        return;
    }
    if (st.capture) {
        WindowPtr c = Find(st.capture);
        const bool inside = st.captureInside;
        // The press is over before any handler runs, so a handler that opens a dialog and runs its
        // own loop does not find it still held.
        st.capture = nullptr;
        st.captureInside = false;
        if (!c) return;
        Repaint(c->handle);
        const POINT local = LocalPoint(*c, event.client);
        if (c->kind == Kind::ScrollBar) {
            ScrollRelease(*c);
        } else if (c->kind == Kind::Custom && c->proc) {
            // A custom control gets the release even outside its bounds, to match the press it
            // received.
            SendMessage(c->handle, WM_LBUTTONUP, event.keys, PointToLParam(local));
        } else if (inside && ControlHit(*c, local) && c->visible && c->enabled) {
            Click(*c);
        }
        return;
    }
    if (st.clientCapture == topHandle) {
        st.clientCapture = nullptr;
        SendMessage(topHandle, WM_LBUTTONUP, event.keys, PointToLParam(event.client));
    }
}

void PointerLeave(Window& top) {
    InputState& st = State();
    // A leave that arrives after the pointer has entered another window is out of date and
    // ignored.
    if (st.pointerTop != top.handle) return;
    if (st.capture || st.clientCapture == top.handle) return;  // a press holds the pointer
    // Must come before the hover and leave checks, which use it to tell that the pointer is gone.
    st.pointerTop = nullptr;
    SetHot(nullptr);
    if (st.hoverWindow && !PointerOver(st.hoverWindow)) StopHover();
    NoteLeave(top.handle);
}

void Wheel(Window& top, const PointerEvent& event, int delta) {
    if (!top.enabled || delta == 0) return;
    State().pointerTop = top.handle;
    State().pointerScreen = event.screen;
    // The wheel goes to the top-level window, with the point in screen coordinates. The 16-bit
    // cast keeps the sign: -120 travels as 0xFF88.
    SendMessage(top.handle, WM_MOUSEWHEEL,
                MAKEWPARAM(static_cast<WORD>(event.keys), static_cast<WORD>(static_cast<int16_t>(delta))),
                PointToLParam(event.screen));
}

// Keys are offered in a fixed order: the focused scroll bar, the focused button or link, the
// dialog's Escape and Return, Tab, and last the window itself. So Return on a focused Cancel
// button clicks that button and does not confirm the dialog.
void KeyDown(Window& top, WPARAM key) {
    if (!top.enabled) return;
    const HWND topHandle = top.handle;
    WindowPtr focus = Find(top.focus);
    if (focus && !Focusable(*focus)) focus = nullptr;
    if (focus && focus->kind == Kind::ScrollBar) {
        // Marks a key the bar does not use, which then falls through to the later steps.
        WORD code = 0xFFFF;
        switch (key) {
            case VK_UP: code = SB_LINEUP; break;
            case VK_DOWN: code = SB_LINEDOWN; break;
            case VK_PRIOR: code = SB_PAGEUP; break;
            case VK_NEXT: code = SB_PAGEDOWN; break;
            case VK_HOME: code = SB_TOP; break;
            case VK_END: code = SB_BOTTOM; break;
            default: break;
        }
        if (code != 0xFFFF) {
            const HWND bar = focus->handle;
            // The bar does not move itself; the owner answers the code by setting a new position.
            SendScroll(*focus, code, focus->scroll.pos);
            if (WindowPtr still = Find(bar)) SendScroll(*still, SB_ENDSCROLL, 0);
            return;
        }
    }
    if (focus && focus->kind != Kind::ScrollBar && (key == VK_SPACE || key == VK_RETURN)) {
        Click(*focus);
        return;
    }
    if (top.isDialog && (key == VK_ESCAPE || key == VK_RETURN)) {
        const int id = key == VK_ESCAPE ? IDCANCEL : IDOK;
        // Sent whether or not the dialog has a button with that id.
        SendMessage(topHandle, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(topHandle, id)));
        return;
    }
    if (key == VK_TAB) {
        MoveFocus(top);
        return;
    }
    SendMessage(topHandle, WM_KEYDOWN, key, 0);
}

void CloseRequest(Window& top) {
    // The owner of a modal dialog takes no close from the desktop, as it takes no input:
    // closing it would pull the window from under the modal loop that runs for it.
    if (!top.enabled) return;
    SendMessage(top.handle, WM_CLOSE, 0, 0);
}

// Records a move the host has already made; the size is kept and nothing is sent back to the host.
void HostMoved(Window& top, const RECT& screenRect) {
    const bool moved = top.rect.left != screenRect.left || top.rect.top != screenRect.top;
    // Right and bottom come first because they need the old left and top: left 10, right 110 and a
    // new left of 50 give 150.
    top.rect.right = screenRect.left + (top.rect.right - top.rect.left);
    top.rect.bottom = screenRect.top + (top.rect.bottom - top.rect.top);
    top.rect.left = screenRect.left;
    top.rect.top = screenRect.top;
    if (moved)
        SendMessage(top.handle, WM_MOVE, 0,
                    MAKELPARAM(static_cast<WORD>(screenRect.left), static_cast<WORD>(screenRect.top)));
}

void HostMinimized(Window& top, bool minimized) { top.minimized = minimized; }

}  // namespace platform::gui::internal

namespace platform::gui {

using namespace internal;

// There is one hover and one leave request in all, so a new one replaces that of another window. A
// cancel counts only if it comes from the window that holds the request.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    if (!track || !IsWindow(track->hwndTrack)) return FALSE;
    InputState& st = State();
    if (track->dwFlags & TME_CANCEL) {
        if ((track->dwFlags & TME_HOVER) && st.hoverWindow == track->hwndTrack) StopHover();
        if ((track->dwFlags & TME_LEAVE) && st.leaveWindow == track->hwndTrack) st.leaveWindow = nullptr;
        return TRUE;
    }
    if (track->dwFlags & TME_HOVER) {
        st.hoverWindow = track->hwndTrack;
        st.hoverMs = track->dwHoverTime == HOVER_DEFAULT ? DefaultHoverTimeMs : track->dwHoverTime;
        RestartHoverTimer();
    }
    if (track->dwFlags & TME_LEAVE) {
        st.leaveWindow = track->hwndTrack;
        // With the pointer already outside, no later event need report the leave, so the notice is
        // posted at once.
        if (!PointerOver(track->hwndTrack)) NoteLeave(nullptr);
    }
    return TRUE;
}

namespace {

// Only scroll bar controls are served; any other bar type or window kind gives null, and the
// functions below then return zero or FALSE.
WindowPtr ScrollBarOf(HWND window, int bar) {
    WindowPtr w = Find(window);
    if (!w || bar != SB_CTL || w->kind != Kind::ScrollBar) return nullptr;
    return w;
}

// Call after every change to range, page or position, as each can push pos out of bounds.
int ClampPos(ScrollState& s) {
    s.pos = std::clamp(s.pos, s.min, MaxScrollPos(s));
    return s.pos;
}

}  // namespace

// Range, page and position are applied in that order because each limits the next. Fields not
// named in the mask keep their values, and the result is the position after clamping.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw) {
    WindowPtr w = ScrollBarOf(window, bar);
    if (!w || !info) return 0;
    ScrollState& s = w->scroll;
    if (info->fMask & SIF_RANGE) {
        s.min = info->nMin;
        s.max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) {
        const int range = s.max - s.min + 1;
        // A page larger than the range is cut to it: 0 to 9 with page 20 stores 10, which leaves 0
        // as the only position.
        s.page = std::min<UINT>(info->nPage, static_cast<UINT>(std::max(range, 0)));
    }
    if (info->fMask & SIF_POS) s.pos = info->nPos;
    const int pos = ClampPos(s);
    if (redraw) Repaint(window);
    return pos;
}

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
    WindowPtr w = ScrollBarOf(window, bar);
    if (!w || !info) return FALSE;
    const ScrollState& s = w->scroll;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s.min;
        info->nMax = s.max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = s.page;
    if (info->fMask & SIF_POS) info->nPos = s.pos;
    // Outside a drag the track position is simply the current one.
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s.dragging ? s.trackPos : s.pos;
    return TRUE;
}

// Returns the position before the change, unlike SetScrollInfo.
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw) {
    WindowPtr w = ScrollBarOf(window, bar);
    if (!w) return 0;
    const int old = w->scroll.pos;
    w->scroll.pos = pos;
    ClampPos(w->scroll);
    if (redraw) Repaint(window);
    return old;
}

int GetScrollPos(HWND window, int bar) {
    WindowPtr w = ScrollBarOf(window, bar);
    return w ? w->scroll.pos : 0;
}

// The page size is kept, so the old position may have to be clamped to the new range.
BOOL SetScrollRange(HWND window, int bar, int min, int max, BOOL redraw) {
    WindowPtr w = ScrollBarOf(window, bar);
    if (!w) return FALSE;
    w->scroll.min = min;
    w->scroll.max = std::max(min, max);
    ClampPos(w->scroll);
    if (redraw) Repaint(window);
    return TRUE;
}

}  // namespace platform::gui
