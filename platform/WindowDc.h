#pragma once
// The DCs of a window: CPaintDC for a paint in progress and CClientDC for the client area.
// Imitates: a CPaintDC beginning the paint (BeginPaint) in its constructor and ending it
// in its destructor, a CClientDC released with itself.
// Leaves out: CWindowDC (the non-client area is the window manager's).

#include "platform/DeviceContext.h"
#include "platform/Wnd.h"

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
    ~CPaintDC() override {
        ::EndPaint(m_hWnd, &m_ps);
        m_hDC = nullptr;
    }
    HDC GetSafeHdc() const { return m_hDC; }
    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetDC(m_hWnd); }
    ~CClientDC() override {
        ::ReleaseDC(m_hWnd, m_hDC);
        m_hDC = nullptr;
    }

private:
    HWND m_hWnd;
};
