/*
 * Routes each message of a subclassed window through its attached CWnd: AfxWndProc finds the
 * object, records the message on a stack for Default(), and calls WindowProc, which tries OnWndMsg
 * and falls back to the previous procedure. OnWndMsg sends commands, notifications and owner-draw
 * or colour messages to the child control's object first, then searches the message maps from
 * derived to base. Windows with no attached object get short-lived CWnd objects from FromHandle.
 * At WM_NCDESTROY the object is detached and PostNcDestroy runs last.
 */
#include "platform/Wnd.h"

#include <map>
#include <memory>
#include <vector>

#include "platform/DataExchange.h"
#include "platform/MessageBox.h"
#include "platform/MessageLoop.h"
#include "platform/WinApp.h"

namespace {

// The message each window procedure call is handling, for Default().
struct CurrentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
// A stack rather than a single value because a handler can send another message, which runs a
// nested window procedure call.
std::vector<CurrentMessage>& MessageStack() {
    static std::vector<CurrentMessage> stack;
    return stack;
}

// Objects for windows nobody attached; each lives until its window is gone.
std::map<HWND, std::unique_ptr<CWnd>>& Temporaries() {
    static std::map<HWND, std::unique_ptr<CWnd>> temporaries;
    return temporaries;
}

// Walks the map chain from the most derived class through each base until base is null; each
// entries array ends at the first entry with a null handler. Message and ReflectMessage match on
// message alone, Command on id and code, with a code-0 entry also taking BN_CLICKED, Notify on id
// and code, and reflected commands and notifications on code only.
const MessageMapEntry* FindEntry(const MessageMap* map, MapKind kind, UINT msg, UINT code, UINT id) {
    for (; map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e && e->handler; ++e) {
            if (e->kind != kind || e->message != msg) continue;
            switch (kind) {
            case MapKind::Message:
            case MapKind::ReflectMessage: return e;
            case MapKind::Command:
                if (e->id == id && (e->code == code || (e->code == 0 && code == BN_CLICKED))) return e;
                break;
            case MapKind::Notify:
                if (e->id == id && e->code == code) return e;
                break;
            case MapKind::ReflectCommand:
            case MapKind::ReflectNotify:
                if (e->code == code) return e;
                break;
            }
        }
    }
    return nullptr;
}

// Mouse messages pass the framework first: the window's object, then its parents' up to
// the dialog, may look at (and change or take) the message.
bool PreTranslateThroughParents(MSG* msg) {
    // Climbs the parent chain only while the current window has WS_CHILD, so the first top-level
    // window is the last one asked; the first PreTranslateMessage that returns true ends the walk.
    for (HWND h = msg->hwnd; h && IsWindow(h); h = (::GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD) ? ::GetParent(h) : nullptr) {
        if (CWnd* w = CWnd::FromHandlePermanent(h))
            if (w->PreTranslateMessage(msg)) return true;
    }
    return false;
}

// Registers the filter during static initialisation; the comma yields true only so the call can
// initialise a constant.
const bool g_filterInstalled = (platform::SetInputFilter(&PreTranslateThroughParents), true);

}  // namespace

const MessageMap* CCmdTarget::GetThisMessageMap() {
    // A single terminator entry with no base, so lookups end here having found nothing.
    static const MessageMapEntry entries[] = {{0, 0, 0, MapKind::Message, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code) {
    const MessageMapEntry* e = FindEntry(GetMessageMap(), MapKind::Command, WM_COMMAND, code, id);
    if (!e) return FALSE;
    BOOL handled = TRUE;
    // handled starts TRUE and the handler may set it FALSE to let the command go on.
    e->handler(this, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)), 0, &handled);
    return handled;
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd() {
    // An object going away before its window leaves the window to its old procedure.
    if (m_hWnd && GetWindowAttachment(m_hWnd) == this) UnsubclassWindow();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) { return static_cast<CWnd*>(GetWindowAttachment(hwnd)); }

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd || !IsWindow(hwnd)) return nullptr;
    if (CWnd* w = FromHandlePermanent(hwnd)) return w;
    auto& temps = Temporaries();
    // Drops temporaries whose windows no longer exist before looking up this one.
    for (auto it = temps.begin(); it != temps.end();) {
        if (!IsWindow(it->first))
            it = temps.erase(it);
        else
            ++it;
    }
    // Repeated calls for the same live window return the same temporary object.
    auto& slot = temps[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    // Fails if the window is invalid or this object is already attached to one.
    if (!IsWindow(hwnd) || m_hWnd) return FALSE;
    m_hWnd = hwnd;
    // Runs with m_hWnd set but before the window procedure is replaced.
    PreSubclassWindow();
    m_pfnSuper = reinterpret_cast<WNDPROC>(::SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<intptr_t>(&AfxWndProc)));
    SetWindowAttachment(hwnd, this);
    // Any temporary object FromHandle gave out for this window is destroyed here, since the
    // attached object now answers for it.
    Temporaries().erase(hwnd);
    // A control whose object paints it takes the painting over from the toolkit.
    if (FindEntry(GetMessageMap(), MapKind::Message, WM_PAINT, 0, 0)) SetOwnerPainted(hwnd, TRUE);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (!parent) return FALSE;
    return SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

HWND CWnd::UnsubclassWindow() {
    HWND hwnd = m_hWnd;
    // If the window is already gone, only the object's own fields are reset.
    if (hwnd && IsWindow(hwnd)) {
        ::SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<intptr_t>(m_pfnSuper));
        SetWindowAttachment(hwnd, nullptr);
    }
    m_pfnSuper = nullptr;
    m_hWnd = nullptr;
    return hwnd;
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(msg, wParam, lParam, &result)) result = DefWindowProc(msg, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Set only while subclassed; otherwise the system default procedure handles the message.
    if (m_pfnSuper) return ::CallWindowProc(m_pfnSuper, m_hWnd, msg, wParam, lParam);
    return ::DefWindowProc(m_hWnd, msg, wParam, lParam);
}

BOOL CWnd::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (msg) {
    case WM_COMMAND:
        // WM_COMMAND and WM_NOTIFY return from the switch, so they never reach the plain message
        // lookup below.
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    case WM_NOTIFY: return OnNotify(wParam, lParam, result);
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC: {
        // WM_DRAWITEM names the control inside its struct, WM_CTLCOLORSTATIC in lParam; if the
        // control's object declines, the parent's own map is searched.
        HWND child = msg == WM_DRAWITEM ? reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem : reinterpret_cast<HWND>(lParam);
        if (CWnd* c = FromHandlePermanent(child))
            if (c->OnChildNotify(msg, wParam, lParam, result)) return TRUE;
        break;
    }
    default: break;
    }
    const MessageMapEntry* e = FindEntry(GetMessageMap(), MapKind::Message, msg, 0, 0);
    if (!e) return FALSE;
    BOOL handled = TRUE;
    *result = e->handler(this, wParam, lParam, &handled);
    return handled;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam), code = HIWORD(wParam);
    HWND child = reinterpret_cast<HWND>(lParam);
    if (child) {
        if (CWnd* c = FromHandlePermanent(child)) {
            LRESULT ignored = 0;
            // The child's result is discarded because WM_COMMAND always returns 0 here.
            if (c->OnChildNotify(WM_COMMAND, wParam, lParam, &ignored)) return TRUE;
        }
    }
    // An accelerator's command (code 1, no control) reaches the handlers a click reaches.
    if (code == 1 && !child) code = 0;
    if (OnCmdMsg(id, code)) return TRUE;
    // Commands the window does not handle go on to the application.
    if (CWinApp* app = AfxGetApp()) return app->OnCmdMsg(id, code);
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header) return FALSE;
    if (CWnd* c = FromHandlePermanent(header->hwndFrom))
        if (c->OnChildNotify(WM_NOTIFY, static_cast<WPARAM>(header->idFrom), lParam, result)) return TRUE;
    const MessageMapEntry* e = FindEntry(GetMessageMap(), MapKind::Notify, WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom));
    if (!e) return FALSE;
    BOOL handled = TRUE;
    *result = e->handler(this, static_cast<WPARAM>(header->idFrom), lParam, &handled);
    return handled;
}

BOOL CWnd::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const MessageMapEntry* e = nullptr;
    if (msg == WM_COMMAND)
        e = FindEntry(GetMessageMap(), MapKind::ReflectCommand, WM_COMMAND, HIWORD(wParam), 0);
    else if (msg == WM_NOTIFY)
        e = FindEntry(GetMessageMap(), MapKind::ReflectNotify, WM_NOTIFY, reinterpret_cast<NMHDR*>(lParam)->code, 0);
    else
        e = FindEntry(GetMessageMap(), MapKind::ReflectMessage, msg, 0, 0);
    if (!e) return FALSE;
    BOOL handled = TRUE;
    LRESULT r = e->handler(this, wParam, lParam, &handled);
    // The caller's result is written only when the handler kept handled TRUE.
    if (handled && result) *result = r;
    return handled;
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    // Returns TRUE whatever DoDataExchange did.
    return TRUE;
}

LRESULT CWnd::Default() {
    auto& stack = MessageStack();
    // Outside any window procedure call there is no message to forward, so it returns 0.
    if (stack.empty()) return 0;
    const CurrentMessage& m = stack.back();
    return DefWindowProc(m.msg, m.wParam, m.lParam);
}

BOOL CWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::PostMessage(m_hWnd, msg, wParam, lParam); }

void CWnd::GetWindowText(CString& text) const {
    int length = ::GetWindowTextLength(m_hWnd);
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    // The extra byte leaves room for the terminator; the string takes only the n characters
    // copied.
    int n = ::GetWindowText(m_hWnd, buffer.data(), length + 1);
    text = CString(buffer.data(), n);
}

void CWnd::ScreenToClient(RECT* rect) const {
    // Both corners are converted separately, so the rectangle keeps its size.
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    ::ScreenToClient(m_hWnd, &a);
    ::ScreenToClient(m_hWnd, &b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::MoveWindow(const RECT* rect, BOOL repaint) {
    ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}


HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetStyle();
    // Example: style 0x3 with remove 0x1 and add 0x4 gives 0x6; if nothing changes, nothing is
    // written and FALSE is returned.
    DWORD updated = (style & ~remove) | add;
    if (style == updated) return FALSE;
    ::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<intptr_t>(updated));
    // Only when flags are given, and position, size and Z order are left as they were.
    if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    return TRUE;
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
    return FromHandle(::GetNextDlgTabItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
}

// Falls back to the caption "Error" when none is given.
int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) { return ::MessageBox(m_hWnd, text, caption ? caption : "Error", type); }

LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    // A window without an attached object gets only system default handling.
    if (!wnd) return ::DefWindowProc(hwnd, msg, wParam, lParam);
    auto& stack = MessageStack();
    // Pushed before and popped after the call, so Default() inside a nested call sees its own
    // message.
    stack.push_back(CurrentMessage{hwnd, msg, wParam, lParam});
    LRESULT result = wnd->WindowProc(msg, wParam, lParam);
    stack.pop_back();
    // Unsubclassing comes first and PostNcDestroy last because PostNcDestroy may delete the
    // object; nothing touches wnd afterwards.
    if (msg == WM_NCDESTROY) {
        // The window is gone: the object lets go of it and may end itself.
        wnd->UnsubclassWindow();
        wnd->PostNcDestroy();
    }
    return result;
}
