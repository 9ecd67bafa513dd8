#pragma once
// CDC: the framework's drawing surface over an HDC.
// Imitates: memory DCs made compatible with another DC and deleted with the object,
// SelectObject returning what was selected before, the drawing calls of the Parts
// forwarded to the GDI functions of platform/Gdi.h.
// Leaves out: mapping modes, printing, paths.

#include "platform/CString.h"
#include "platform/Gdi.h"
#include "platform/GdiObjects.h"

class CDC {
public:
    CDC() = default;
    virtual ~CDC() {
        if (m_owned && m_hDC) ::DeleteDC(m_hDC);
    }
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    static CDC* FromHandle(HDC hdc);

    BOOL CreateCompatibleDC(CDC* other) {
        m_hDC = ::CreateCompatibleDC(other ? other->m_hDC : nullptr);
        m_owned = true;
        return m_hDC != nullptr;
    }
    BOOL DeleteDC() {
        BOOL ok = m_hDC ? ::DeleteDC(m_hDC) : FALSE;
        m_hDC = nullptr;
        return ok;
    }
    void Attach(HDC hdc) {
        m_hDC = hdc;
        m_owned = false;
    }
    HDC Detach() {
        HDC h = m_hDC;
        m_hDC = nullptr;
        return h;
    }

    // Returns the object selected before; the caller puts it back.
    HGDIOBJ SelectObject(CGdiObject* object) { return ::SelectObject(m_hDC, object ? object->m_hObject : nullptr); }
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    HGDIOBJ SelectStockObject(int index) { return ::SelectObject(m_hDC, ::GetStockObject(index)); }
    BOOL BitBlt(int x, int y, int width, int height, CDC* src, int srcX, int srcY, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, width, height, src ? src->m_hDC : nullptr, srcX, srcY, rop);
    }
    int ExcludeClipRect(const RECT* r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    void FillSolidRect(const RECT* r, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    // Top and left edges in one colour, right and bottom in the other, one pixel wide.
    void Draw3dRect(const RECT* r, COLORREF topLeft, COLORREF bottomRight);
    int FrameRect(const RECT* r, CBrush* brush) { return ::FrameRect(m_hDC, r, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    BOOL DrawFocusRect(const RECT* r) { return ::DrawFocusRect(m_hDC, r); }
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
    POINT MoveTo(int x, int y) {
        POINT previous;
        ::MoveToEx(m_hDC, x, y, &previous);
        return previous;
    }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    int DrawText(const CString& text, RECT* r, UINT format) { return ::DrawText(m_hDC, text, text.GetLength(), r, format); }
    BOOL TextOut(int x, int y, LPCSTR text, int length) { return ::TextOut(m_hDC, x, y, text, length); }
    SIZE GetTextExtent(LPCSTR text, int length) const {
        SIZE size;
        ::GetTextExtentPoint32(m_hDC, text, length, &size);
        return size;
    }
    BOOL DrawState(POINT at, SIZE size, HICON icon, UINT flags, HBRUSH brush = nullptr) {
        return ::DrawState(m_hDC, brush, nullptr, reinterpret_cast<LPARAM>(icon), 0, at.x, at.y, size.cx, size.cy, flags | DST_ICON);
    }
    int SelectClipRgn(CGdiObject* region) { return ::SelectClipRgn(m_hDC, region ? reinterpret_cast<HRGN>(region->m_hObject) : nullptr); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

protected:
    bool m_owned = false;
};
