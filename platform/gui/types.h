// platform/gui/types: the value types, message numbers and parameter packing of the
// window framework.
//
// Numbers are the ones the program's dialogs were written against (WM_PAINT is 0x000F,
// HTCAPTION is 2, SB_LINEDOWN is 1 ...), so handlers read as they always have. Packing
// helpers follow the same rules: MAKEWPARAM(low, high), LOWORD/HIWORD,
// GET_X_LPARAM/GET_Y_LPARAM (signed), GET_WHEEL_DELTA_WPARAM (signed high word).
#pragma once

#include <cstdint>

namespace platform::gui {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using BOOL = int;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// A window handle is a number, never a pointer to the window: a handle to a window that
// has gone away stays harmless (calls on it fail, SendMessage returns 0).
struct HWND__;
using HWND = HWND__*;

// Declared but not defined here, so code including this header can pass icon handles around but
// cannot look inside one.
struct HICON__;
using HICON = HICON__*;

// A monitor handle is a number dressed as a pointer: MonitorFromRect gives the list index plus 1,
// so the first monitor is 1 and null stays free for "none". Never dereference it.
struct HMONITOR__;
using HMONITOR = HMONITOR__*;

// Unlike HWND, an HDC is a plain pointer to the object and is not looked up in a table, so it must
// not be used after the DeviceContext is gone.
class DeviceContext;
using HDC = DeviceContext*;

class ResourceModule;
using HINSTANCE = ResourceModule*;
using HMODULE = ResourceModule*;

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

// right and bottom lie just outside the rectangle: width is right - left, and PtInRect rejects a
// point on either of those edges. A rectangle with right <= left or bottom <= top counts as empty.
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

// hwnd is null for messages that belong to no window, such as WM_QUIT or a tick of a timer set
// without one.
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Milliseconds cut to 32 bits, so the value wraps after about 49.7 days. The queue's WM_QUIT
    // carries 0.
    DWORD time = 0;
    // The queue leaves this at (0, 0); do not read a pointer position from it.
    POINT pt;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Parameter packing.
constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// Bits above 31 are dropped, so on a 64-bit build a value wider than 32 bits does not survive
// LOWORD plus HIWORD.
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// Each word is widened to DWORD before shifting; a bare WORD would be promoted to signed int, and
// a high word of 0x8000 or more would reach its sign bit. MAKEWPARAM(1, 0x8000) gives 0x80000001.
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
// Built through an unsigned DWORD, so where LPARAM has 64 bits the result is never negative: a
// high word of 0xFFFF gives 0xFFFF0000. The sign of a coordinate comes back only through
// GET_X_LPARAM and GET_Y_LPARAM.
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
constexpr LRESULT MAKELRESULT(WORD low, WORD high) { return MAKELPARAM(low, high); }
constexpr DWORD MAKELONG(WORD low, WORD high) {
    return static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16);
}
// The int16_t step restores the sign: a low word of 0xFFF6 reads as -10, where LOWORD alone would
// give 65526. Positions left of or above the screen origin need this.
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))); }
// Signed, because the wheel turns both ways: a high word of 0xFF88 reads as -120, one notch back.
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<int16_t>(HIWORD(w)); }
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM w) { return LOWORD(w); }
// A point in an lParam, as mouse messages carry it.
constexpr LPARAM PointToLParam(POINT p) {
    // Coordinates must fit 16 signed bits, -32768 to 32767. Outside that they wrap: x = 40000
    // reads back as -25536.
    return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(p.x)),
                      static_cast<WORD>(static_cast<int16_t>(p.y)));
}

// Resource names are small numbers.
inline const wchar_t* MAKEINTRESOURCE(int id) {
    // The id is cut to 16 bits and stored as the pointer's value, so 101 becomes address 101. The
    // result must be tested with IS_INTRESOURCE before anything treats it as text.
    return reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(static_cast<WORD>(id)));
}
// True for pointer values below 0x10000. A null name passes as well, as id 0, so callers that care
// must test for null first.
inline bool IS_INTRESOURCE(const wchar_t* name) {
    return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}

// Window messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSEHOVER = 0x02A1;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_USER = 0x0400;

// WM_NCHITTEST answers.
constexpr LRESULT HTERROR = -2;
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;

// Command ids and notification codes.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
// Both click codes are 0, so a packed click equals the bare id: MAKEWPARAM(IDCANCEL, BN_CLICKED)
// is 2.
constexpr WORD BN_CLICKED = 0;
constexpr WORD STN_CLICKED = 0;

// Scroll-bar requests in the low word of WM_VSCROLL's wParam.
constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_ENDSCROLL = 8;
// Which bar SetScrollInfo and friends address.
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;

constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
// 0x01 | 0x02 | 0x04 | 0x10 = 0x17. SIF_DISABLENOSCROLL is left out since it asks for a behaviour
// and names no field.
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// cbSize fills itself in; fMask starts at 0 and has to name the fields that count.
struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

// Mouse-key state in the wParam of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr int WHEEL_DELTA = 120;

// Hover and leave tracking.
constexpr DWORD TME_HOVER = 0x00000001;
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_CANCEL = 0x80000000;
// A marker for the default hover time, not a duration; it must be recognised before the value is
// used as milliseconds.
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;
constexpr DWORD DefaultHoverTimeMs = 400;

struct TRACKMOUSEEVENT {
    DWORD cbSize = sizeof(TRACKMOUSEEVENT);
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
    DWORD dwHoverTime = HOVER_DEFAULT;
};

// Virtual keys the framework reports.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;

// Window styles.
constexpr DWORD WS_POPUP = 0x80000000;
// Decides how CreateWindowEx reads its `parent` and `menu` arguments: with this bit they are the
// containing window and the control id, without it `parent` is the owner and `menu` is ignored.
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
// CreateWindowEx does not keep this bit in the stored style; GetWindowLongPtr adds it back from
// the window's current state.
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD SS_NOTIFY = 0x00000100;
constexpr DWORD SBS_VERT = 0x00000001;
constexpr DWORD BS_PUSHBUTTON = 0x00000000;
constexpr DWORD DS_MODALFRAME = 0x00000080;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
// Like SW_SHOWNA and SW_SHOWMINNOACTIVE, this shows the window without making it the active one.
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos.
constexpr UINT SWP_NOSIZE = 0x0001;
// The SWP_NO... flags switch parts off, so flags of 0 move, resize and apply insertAfter all at
// once.
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline const HWND HWND_TOP = nullptr;
// -1 and -2 are markers compared by value in SetWindowPos. Real handles count up from 0x10, so
// they do not meet these.
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));

// GetWindowLongPtr / SetWindowLongPtr slots.
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_STYLE = -16;
constexpr int GWL_ID = -12;
constexpr int GWLP_USERDATA = -21;
// The DWLP_ slots belong to dialogs: on a window of a class without the dialog flag, reading gives
// 0 and writing stores nothing.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_USER = 16;

// GetWindow relations.
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// Icons.
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT LR_DEFAULTCOLOR = 0;
constexpr UINT DI_NORMAL = 3;

// GetSystemMetrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXMOUSEHOVER = 0x1001;  // not a system number: hover rectangle size
constexpr int SM_CYMOUSEHOVER = 0x1002;

// Monitors.
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

// GetMonitorInfo overwrites the whole structure, cbSize included, so nothing set beforehand is
// kept.
struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
};

// Class registration.
struct WNDCLASSEX {
    UINT cbSize = sizeof(WNDCLASSEX);
    UINT style = 0;
    // Passing the "#32770" procedure here is what makes RegisterClassEx treat the new class as a
    // dialog class.
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    // RegisterClassEx copies the text, so the caller's string only has to last for the call.
    const wchar_t* lpszClassName = nullptr;
    HICON hIconSm = nullptr;
};

// The standard dialog class; a copy of it under another name makes a skinned dialog class.
inline constexpr const wchar_t* DialogClassName = L"#32770";

}  // namespace platform::gui
