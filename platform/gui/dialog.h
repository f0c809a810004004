// platform/gui/dialog: dialog classes with message maps, the application module and
// the message loop.
//
// A dialog is a class derived from CDialogImpl<T> with an IDD (its template's resource
// id) and a message map:
//
//     class CRestoreDialog : public CDialogImpl<CRestoreDialog> {
//     public:
//         enum { IDD = 103 };
//         BEGIN_MSG_MAP(CRestoreDialog)
//             MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
//             MESSAGE_HANDLER(WM_PAINT, OnPaint)
//             COMMAND_ID_HANDLER(1002, OnClose)
//             COMMAND_RANGE_HANDLER(12000, 12999, OnRestore)
//         END_MSG_MAP()
//         LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
//         LRESULT OnClose(WORD code, WORD id, HWND control, BOOL& handled);
//     };
//
// Handlers set `handled` to FALSE to pass a message on to the default processing.
// Create (modeless) or DoModal (nested loop, EndDialog's value) make the window; the
// object must outlive its window. The base's virtual operations, in this order:
// ProcessWindowMessage, the destructor, GetDialogProc, OnFinalMessage (called once the
// window is gone and no handler of the object is running any more: a handler that
// destroys its own window finishes first, so OnFinalMessage may delete the object;
// empty by default).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gui/types.h"
#include "platform/gui/window.h"

namespace platform::gui {

// A thin wrapper of a window handle with the usual member calls.
class CWindow {
public:
    HWND m_hWnd = nullptr;

    CWindow(HWND window = nullptr) : m_hWnd(window) {}
    operator HWND() const { return m_hWnd; }

    BOOL IsWindow() const { return platform::gui::IsWindow(m_hWnd); }
    BOOL DestroyWindow() { return platform::gui::DestroyWindow(m_hWnd); }
    HWND GetDlgItem(int id) const { return platform::gui::GetDlgItem(m_hWnd, id); }
    HWND GetParent() const { return platform::gui::GetParent(m_hWnd); }
    BOOL ShowWindow(int command) { return platform::gui::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return platform::gui::IsWindowVisible(m_hWnd); }
    BOOL IsIconic() const { return platform::gui::IsIconic(m_hWnd); }
    BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
        return platform::gui::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
        return platform::gui::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
    }
    BOOL SetWindowText(const wchar_t* text) { return platform::gui::SetWindowText(m_hWnd, text); }
    std::wstring GetWindowText() const { return platform::gui::GetWindowText(m_hWnd); }
    BOOL GetClientRect(RECT* rect) const { return platform::gui::GetClientRect(m_hWnd, rect); }
    BOOL GetWindowRect(RECT* rect) const { return platform::gui::GetWindowRect(m_hWnd, rect); }
    BOOL ScreenToClient(POINT* point) const { return platform::gui::ScreenToClient(m_hWnd, point); }
    BOOL ClientToScreen(POINT* point) const { return platform::gui::ClientToScreen(m_hWnd, point); }
    BOOL Invalidate(BOOL erase = TRUE) { return InvalidateRect(nullptr, erase); }
    BOOL InvalidateRect(const RECT* rect, BOOL erase = TRUE) {
        return platform::gui::InvalidateRect(m_hWnd, rect, erase);
    }
    BOOL UpdateWindow() { return platform::gui::UpdateWindow(m_hWnd); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return platform::gui::SendMessage(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return platform::gui::PostMessage(m_hWnd, message, wParam, lParam);
    }
    HICON SetIcon(HICON icon, BOOL big = TRUE) {
        return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                                                   reinterpret_cast<LPARAM>(icon)));
    }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC callback = nullptr) {
        return platform::gui::SetTimer(m_hWnd, id, elapseMs, callback);
    }
    BOOL KillTimer(UINT_PTR id) { return platform::gui::KillTimer(m_hWnd, id); }
    BOOL EnableWindow(BOOL enable = TRUE) { return platform::gui::EnableWindow(m_hWnd, enable); }
    HWND SetFocus() { return platform::gui::SetFocus(m_hWnd); }
    BOOL FlashWindow(BOOL invert) { return platform::gui::FlashWindow(m_hWnd, invert); }
    int GetDlgCtrlID() const { return platform::gui::GetDlgCtrlID(m_hWnd); }
};

class CMessageMap {
public:
    virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      LRESULT& result, DWORD mapId = 0) = 0;
};

class CDialogImplBase : public CWindow, public CMessageMap {
public:
    CDialogImplBase() = default;
    CDialogImplBase(const CDialogImplBase&) = delete;
    CDialogImplBase& operator=(const CDialogImplBase&) = delete;
    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              LRESULT& result, DWORD mapId = 0) override = 0;
    virtual ~CDialogImplBase();
    virtual DLGPROC GetDialogProc();
    virtual void OnFinalMessage(HWND window);

    // The message being handled (null outside a handler).
    const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }
    BOOL EndDialog(INT_PTR result) { return platform::gui::EndDialog(m_hWnd, result); }

    // The procedure that GetDialogProc gives: finds the object of the window and calls
    // its ProcessWindowMessage.
    static INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    HWND CreateFromTemplate(int templateId, HWND parent, LPARAM initParam);
    INT_PTR ModalFromTemplate(int templateId, HWND parent, LPARAM initParam);

    const MSG* m_pCurrentMsg = nullptr;

private:
    // False once the object is destroyed: a handler may delete its own object.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The window is gone; OnFinalMessage waits for the outermost handler to return.
    bool finalPending_ = false;
};

template <class T>
class CDialogImpl : public CDialogImplBase {
public:
    HWND Create(HWND parent, LPARAM initParam = 0) {
        return CreateFromTemplate(T::IDD, parent, initParam);
    }
    INT_PTR DoModal(HWND parent = GetActiveWindow(), LPARAM initParam = 0) {
        return ModalFromTemplate(T::IDD, parent, initParam);
    }
};

// Message-map macros: BEGIN_MSG_MAP opens ProcessWindowMessage, each entry tests the
// message and calls the handler, END_MSG_MAP closes it (unhandled: FALSE).
#define BEGIN_MSG_MAP(theClass)                                                             \
public:                                                                                     \
    ::platform::gui::BOOL ProcessWindowMessage(                                              \
        ::platform::gui::HWND hWnd, ::platform::gui::UINT uMsg, ::platform::gui::WPARAM wParam, \
        ::platform::gui::LPARAM lParam, ::platform::gui::LRESULT& lResult,                  \
        ::platform::gui::DWORD dwMsgMapID = 0) override {                                   \
        ::platform::gui::BOOL bHandled = 1;                                                  \
        (void)hWnd;                                                                         \
        (void)wParam;                                                                       \
        (void)lParam;                                                                       \
        (void)lResult;                                                                      \
        (void)bHandled;                                                                     \
        if (dwMsgMapID != 0) return 0;

#define MESSAGE_HANDLER(msg, func)                            \
    if (uMsg == (msg)) {                                      \
        bHandled = 1;                                         \
        lResult = func(uMsg, wParam, lParam, bHandled);       \
        if (bHandled) return 1;                               \
    }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)        \
    if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {            \
        bHandled = 1;                                         \
        lResult = func(uMsg, wParam, lParam, bHandled);       \
        if (bHandled) return 1;                               \
    }

#define COMMAND_HANDLER(id, code, func)                                                     \
    if (uMsg == ::platform::gui::WM_COMMAND && (id) == ::platform::gui::LOWORD(wParam) &&   \
        (code) == ::platform::gui::HIWORD(wParam)) {                                        \
        bHandled = 1;                                                                       \
        lResult = func(::platform::gui::HIWORD(wParam), ::platform::gui::LOWORD(wParam),    \
                       reinterpret_cast<::platform::gui::HWND>(lParam), bHandled);          \
        if (bHandled) return 1;                                                             \
    }

#define COMMAND_ID_HANDLER(id, func)                                                        \
    if (uMsg == ::platform::gui::WM_COMMAND && (id) == ::platform::gui::LOWORD(wParam)) {   \
        bHandled = 1;                                                                       \
        lResult = func(::platform::gui::HIWORD(wParam), ::platform::gui::LOWORD(wParam),    \
                       reinterpret_cast<::platform::gui::HWND>(lParam), bHandled);          \
        if (bHandled) return 1;                                                             \
    }

#define COMMAND_RANGE_HANDLER(idFirst, idLast, func)                                        \
    if (uMsg == ::platform::gui::WM_COMMAND && ::platform::gui::LOWORD(wParam) >= (idFirst) && \
        ::platform::gui::LOWORD(wParam) <= (idLast)) {                                      \
        bHandled = 1;                                                                       \
        lResult = func(::platform::gui::HIWORD(wParam), ::platform::gui::LOWORD(wParam),    \
                       reinterpret_cast<::platform::gui::HWND>(lParam), bHandled);          \
        if (bHandled) return 1;                                                             \
    }

#define END_MSG_MAP() \
    return 0;         \
    }

// Hooks of the message loop (the program registers none, but the loop honours them).
class CMessageFilter {
public:
    virtual BOOL PreTranslateMessage(MSG* msg) = 0;
};

class CIdleHandler {
public:
    virtual BOOL OnIdle() = 0;
};

// The standard loop: get, (filters), translate, dispatch, until WM_QUIT; a retrieval
// error (-1) is skipped. Run returns the quit message's value.
class CMessageLoop {
public:
    virtual ~CMessageLoop() = default;
    BOOL AddMessageFilter(CMessageFilter* filter);
    BOOL RemoveMessageFilter(CMessageFilter* filter);
    BOOL AddIdleHandler(CIdleHandler* handler);
    BOOL RemoveIdleHandler(CIdleHandler* handler);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL OnIdle(int idleCount);
    int Run();

    MSG m_msg;

private:
    std::vector<CMessageFilter*> filters_;
    std::vector<CIdleHandler*> idleHandlers_;
};

// The application module: the main thread's id and the message loop of each thread,
// the map guarded by the module's lock.
class CAppModule {
public:
    bool Init(HINSTANCE instance);
    void Term();
    HINSTANCE GetModuleInstance() const { return instance_; }
    DWORD m_dwMainThreadID = 0;

    BOOL AddMessageLoop(CMessageLoop* loop);  // for the calling thread
    BOOL RemoveMessageLoop();
    CMessageLoop* GetMessageLoop(DWORD threadId = GetCurrentThreadId()) const;

private:
    HINSTANCE instance_ = nullptr;
    mutable std::mutex lock_;
    std::map<DWORD, CMessageLoop*>* loops_ = nullptr;
};

}  // namespace platform::gui
