// Dialogs from templates, the dialog procedure, modal loops, the message loop and the
// application module.
#include "platform/gui/dialog.h"

#include <algorithm>

#include "platform/process/clock.h"
#include "platform/gui/dialog_template.h"
#include "platform/gui/window_system.h"

namespace platform::gui {

using namespace internal;

namespace {

// Builds the window hidden, ties the procedure and object to it, creates the controls and then
// sends WM_INITDIALOG. Gives null when the template, its class or a control fails, and also when
// the dialog is destroyed during WM_INITDIALOG.
HWND MakeDialog(HINSTANCE instance, const wchar_t* templateName, HWND parent, DLGPROC proc,
                LPARAM initParam, CDialogImplBase* object, bool modal) {
    // The template name must be an integer id packed into the pointer; a real string is refused.
    if (!IS_INTRESOURCE(templateName) || !ChooseHostAutomatically()) return nullptr;
    const DialogTemplate* dialog =
        FindDialogTemplate(instance, static_cast<int>(reinterpret_cast<uintptr_t>(templateName)));
    if (!dialog) return nullptr;
    Kind kind;
    WNDPROC classProc;
    bool isDialogClass = false;
    if (!LookupClass(dialog->className, &kind, &classProc, &isDialogClass) || !isDialogClass)
        return nullptr;
    // A new dialog opens at its owner's corner (or the work area's) until it places itself.
    POINT origin{0, 0};
    if (WindowPtr owner = Find(parent)) {
        ClientToScreen(parent, &origin);
    } else {
        MONITORINFO info;
        if (GetMonitorInfo(MonitorFromRect(nullptr, MONITOR_DEFAULTTOPRIMARY), &info))
            origin = POINT{info.rcWork.left, info.rcWork.top};
    }
    // WS_VISIBLE is removed so that the dialog does not appear before its controls exist and
    // WM_INITDIALOG has run; it is shown further down or by RunModal.
    HWND window = CreateWindowEx(0, dialog->className, dialog->caption,
                                 dialog->style & ~(WS_VISIBLE | WS_CHILD), origin.x, origin.y,
                                 dialog->width, dialog->height, parent, 0, instance, nullptr);
    WindowPtr w = Find(window);
    if (!w) return nullptr;
    // These are set after CreateWindowEx returns, so messages handled during creation do not reach
    // the dialog's procedure or object.
    w->dialogProc = proc;
    w->object = object;
    w->modal = modal;
    // Set before WM_INITDIALOG, whose handler may already use the object's window calls.
    if (object) object->m_hWnd = window;
    for (const DialogControl& control : dialog->controls) {
        const RECT& r = control.rect;
        HWND child = CreateWindowEx(0, control.className, control.text, control.style | WS_CHILD,
                                    r.left, r.top, r.right - r.left, r.bottom - r.top, window,
                                    static_cast<UINT_PTR>(control.id), instance, nullptr);
        if (!child) {
            // An unknown control class fails the dialog, as a broken resource should.
            DestroyWindow(window);
            return nullptr;
        }
    }
    HWND firstFocus = nullptr;
    // The first visible button in template order is named to WM_INITDIALOG as the focus candidate;
    // without one, wParam is null.
    for (HWND child : w->children)
        if (WindowPtr c = Find(child); c && c->visible && c->kind == Kind::Button) {
            firstFocus = child;
            break;
        }
    SendMessage(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstFocus), initParam);
    // The WM_INITDIALOG handler may have destroyed the dialog.
    if (!IsWindow(window)) return nullptr;
    if (!modal && (dialog->style & WS_VISIBLE)) ShowWindow(window, SW_SHOW);
    return window;
}

// Runs a nested message loop until EndDialog marks the dialog as ended, its window is gone, or the
// loop is told to quit. It destroys the dialog itself and gives EndDialog's value, or -1 when the
// dialog was never ended.
INT_PTR RunModal(HWND dialog) {
    WindowPtr w = Find(dialog);
    if (!w) return -1;
    WindowPtr owner = Find(w->parent);
    // An owner that was already disabled, say by another dialog, is left alone here and is not
    // enabled at the end.
    const bool disableOwner = owner && owner->enabled;
    if (disableOwner) EnableWindow(owner->handle, FALSE);
    CurrentHost()->ModalFor(*w, owner.get());
    // EndDialog may already have been called from WM_INITDIALOG; the dialog then stays hidden and
    // the loop below does not run.
    if (!w->ended) ShowWindow(dialog, SW_SHOW);
    while (!w->ended && IsWindow(dialog)) {
        MSG msg;
        const BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            // The application is quitting: hand the quit message on to the outer loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    const INT_PTR result = w->ended ? w->endResult : -1;
    // The owner is enabled before the dialog is destroyed: a disabled window could not take over
    // the activation, which might then go to another program.
    if (disableOwner && IsWindow(owner->handle)) {
        EnableWindow(owner->handle, TRUE);
        if (IsWindowVisible(owner->handle)) SetForegroundWindow(owner->handle);
    }
    DestroyWindow(dialog);
    return result;
}

}  // namespace

// Offers each message to the dialog procedure first and falls back to DefDlgProc when that returns
// zero. For a handled message the answer is the window's dialogResult, except for WM_INITDIALOG,
// where the procedure's own return value is the answer.
LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    if (w->dialogProc) {
        // A handler may send its own window another message. If the outer one has already left 7
        // in the slot, the inner call starts from 0, returns its own value and puts the 7 back.
        const LONG_PTR saved = w->dialogResult;
        w->dialogResult = 0;
        const INT_PTR handled = w->dialogProc(window, message, wParam, lParam);
        const LRESULT result = w->dialogResult;
        w->dialogResult = saved;
        if (handled) return message == WM_INITDIALOG ? handled : result;
    }
    return DefDlgProc(window, message, wParam, lParam);
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // A close request is the cancel command; the dialog decides.
            PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
            return 0;
        case WM_INITDIALOG:
            return TRUE;
        default:
            return DefWindowProc(dialog, message, wParam, lParam);
    }
}

HWND CreateDialogParam(HINSTANCE instance, const wchar_t* templateName, HWND parent, DLGPROC proc,
                       LPARAM initParam) {
    return MakeDialog(instance, templateName, parent, proc, initParam, nullptr, false);
}

INT_PTR DialogBoxParam(HINSTANCE instance, const wchar_t* templateName, HWND parent, DLGPROC proc,
                       LPARAM initParam) {
    HWND dialog = MakeDialog(instance, templateName, parent, proc, initParam, nullptr, true);
    return dialog ? RunModal(dialog) : -1;
}

// Does not destroy the window. For a modal dialog it records the result and hides the window, and
// RunModal destroys it after leaving its loop.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    WindowPtr w = Find(dialog);
    if (!w || !w->isDialog) return FALSE;
    // A modeless dialog has no loop waiting for a value, so it is hidden and the result is
    // dropped.
    if (!w->modal) return ShowWindow(dialog, SW_HIDE), TRUE;
    w->ended = true;
    w->endResult = result;
    ShowWindow(dialog, SW_HIDE);
    PostMessage(dialog, WM_NULL, 0, 0);  // lets the modal loop see the end at once
    return TRUE;
}

// A DialogProc call still on the stack holds its own share of this flag and reads it to learn that
// the object is gone.
CDialogImplBase::~CDialogImplBase() {
    *alive_ = false;
    // The window may outlive its object; it then gets no more calls into it.
    if (WindowPtr w = Find(m_hWnd); w && w->object == this) w->object = nullptr;
}

DLGPROC CDialogImplBase::GetDialogProc() { return &CDialogImplBase::DialogProc; }

void CDialogImplBase::OnFinalMessage(HWND /*window*/) {}

// Routes a window's message to its object's message map and reports the outcome in
// dialog-procedure form. The object may be deleted, or its window destroyed, by the very handler
// being called, so the steps after that call are ordered around both cases.
INT_PTR CDialogImplBase::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = Find(window);
    CDialogImplBase* self = w ? w->object : nullptr;
    if (!self) return FALSE;
    // A copy on the stack, because the member itself goes away with the object.
    const std::shared_ptr<bool> alive = self->alive_;
    const MSG current{window, message, wParam, lParam, platform::GetTickCount(), {}};
    // Null here means that this is the outermost call for the object. The pointer has to be put
    // back later, since current lives in this stack frame.
    const MSG* previous = self->m_pCurrentMsg;
    self->m_pCurrentMsg = &current;
    LRESULT result = 0;
    const BOOL handled = self->ProcessWindowMessage(window, message, wParam, lParam, result, 0);
    if (!*alive) return handled;  // the object went away in its handler
    self->m_pCurrentMsg = previous;
    // The object is detached so that later messages for the window do not reach it; the final call
    // is only marked as due.
    if (message == WM_NCDESTROY) {
        w->object = nullptr;
        self->finalPending_ = true;
    }
    // When a WM_COMMAND handler destroys the window, WM_NCDESTROY arrives nested with previous set
    // and leaves the mark standing. The final call is made once the WM_COMMAND call gets here,
    // with previous null.
    if (self->finalPending_ && !previous) {
        // The outermost handler of the object has returned: nothing touches it after this.
        self->finalPending_ = false;
        // Cleared before the call, as OnFinalMessage may delete the object; the handle is still
        // passed as the argument.
        self->m_hWnd = nullptr;
        self->OnFinalMessage(window);
        return message == WM_NCDESTROY ? FALSE : handled;
    }
    // WM_NCDESTROY is reported as unhandled even if the map took it, so the default processing
    // still sees it.
    if (message == WM_NCDESTROY || !handled) return FALSE;
    if (message == WM_INITDIALOG) return result;
    // The return value just says that the message was handled; the handler's result travels
    // through the window's message-result slot.
    SetWindowLongPtr(window, DWLP_MSGRESULT, result);
    return TRUE;
}

HWND CDialogImplBase::CreateFromTemplate(int templateId, HWND parent, LPARAM initParam) {
    return MakeDialog(GetModuleHandle(nullptr), MAKEINTRESOURCE(templateId), parent, GetDialogProc(),
                      initParam, this, false);
}

INT_PTR CDialogImplBase::ModalFromTemplate(int templateId, HWND parent, LPARAM initParam) {
    HWND dialog = MakeDialog(GetModuleHandle(nullptr), MAKEINTRESOURCE(templateId), parent,
                             GetDialogProc(), initParam, this, true);
    return dialog ? RunModal(dialog) : -1;
}

BOOL CMessageLoop::AddMessageFilter(CMessageFilter* filter) {
    // The loop stores the bare pointer and does not own it, so a filter must be removed before it
    // is destroyed.
    if (!filter) return FALSE;
    filters_.push_back(filter);
    return TRUE;
}

BOOL CMessageLoop::RemoveMessageFilter(CMessageFilter* filter) {
    // Takes out the first match; a filter that was added twice stays registered once.
    auto it = std::find(filters_.begin(), filters_.end(), filter);
    if (it == filters_.end()) return FALSE;
    filters_.erase(it);
    return TRUE;
}

BOOL CMessageLoop::AddIdleHandler(CIdleHandler* handler) {
    if (!handler) return FALSE;
    idleHandlers_.push_back(handler);
    return TRUE;
}

BOOL CMessageLoop::RemoveIdleHandler(CIdleHandler* handler) {
    auto it = std::find(idleHandlers_.begin(), idleHandlers_.end(), handler);
    if (it == idleHandlers_.end()) return FALSE;
    idleHandlers_.erase(it);
    return TRUE;
}

BOOL CMessageLoop::PreTranslateMessage(MSG* msg) {
    // The filter added last is asked first, and the first to return TRUE keeps the message from
    // being translated and dispatched.
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it)
        if ((*it)->PreTranslateMessage(msg)) return TRUE;
    return FALSE;
}

BOOL CMessageLoop::OnIdle(int /*idleCount*/) {
    // Walks a copy, so a handler may add or remove handlers during the pass; the change takes
    // effect at the next one.
    for (CIdleHandler* handler : std::vector<CIdleHandler*>(idleHandlers_)) handler->OnIdle();
    return FALSE;
}

int CMessageLoop::Run() {
    if (!ChooseHostAutomatically()) return -1;  // not the user-interface thread
    for (;;) {
        // Idle handlers run before every retrieval, not just when the queue is empty, so they
        // should be quick.
        if (!idleHandlers_.empty()) OnIdle(0);
        const BOOL got = GetMessage(&m_msg, nullptr, 0, 0);
        if (got == -1) continue;
        if (!got) break;
        if (!PreTranslateMessage(&m_msg)) {
            TranslateMessage(&m_msg);
            DispatchMessage(&m_msg);
        }
    }
    // GetMessage returned zero for WM_QUIT, which is still in m_msg; its wParam is the exit value
    // given to PostQuitMessage.
    return static_cast<int>(m_msg.wParam);
}

// Call this on the main thread, because the calling thread's id is recorded as the main one. A
// repeated call keeps the loops already registered.
bool CAppModule::Init(HINSTANCE instance) {
    std::lock_guard lock(lock_);
    instance_ = instance;
    m_dwMainThreadID = GetCurrentThreadId();
    if (!loops_) loops_ = new std::map<DWORD, CMessageLoop*>;
    return true;
}

// Frees the map but not the loops it points to. Until the next Init, adding, removing and looking
// up a loop all fail.
void CAppModule::Term() {
    std::lock_guard lock(lock_);
    delete loops_;
    loops_ = nullptr;
}

BOOL CAppModule::AddMessageLoop(CMessageLoop* loop) {
    std::lock_guard lock(lock_);
    if (!loops_ || !loop) return FALSE;
    // One loop per thread: emplace does not replace an entry, so a second loop gives FALSE and the
    // first stays until RemoveMessageLoop.
    return loops_->emplace(GetCurrentThreadId(), loop).second ? TRUE : FALSE;
}

BOOL CAppModule::RemoveMessageLoop() {
    std::lock_guard lock(lock_);
    if (!loops_) return FALSE;
    return loops_->erase(GetCurrentThreadId()) ? TRUE : FALSE;
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD threadId) const {
    // The lock covers the lookup alone; the caller must make sure that the returned loop still
    // exists while it is used.
    std::lock_guard lock(lock_);
    if (!loops_) return nullptr;
    auto it = loops_->find(threadId);
    return it == loops_->end() ? nullptr : it->second;
}

}  // namespace platform::gui
