#pragma once
// The framework's drawing objects: CGdiObject and the bitmaps, brushes, regions, fonts and
// pens made from it.
// Imitates: each object owning its GDI handle and deleting it with itself (DeleteObject
// earlier frees it at once), a bitmap loaded from the program's resources.
// Leaves out: palettes, pattern brushes, Attach/Detach of foreign handles.

#include "platform/Gdi.h"

class CDC;

class CGdiObject {
public:
    virtual ~CGdiObject() { DeleteObject(); }
    HGDIOBJ m_hObject = nullptr;
    BOOL DeleteObject() {
        BOOL ok = m_hObject ? ::DeleteObject(m_hObject) : FALSE;
        m_hObject = nullptr;
        return ok;
    }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
};

class CBitmap : public CGdiObject {
public:
    BOOL LoadBitmap(UINT id) {
        m_hObject = reinterpret_cast<HGDIOBJ>(::LoadBitmap(nullptr, MAKEINTRESOURCE(id)));
        return m_hObject != nullptr;
    }
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    int GetBitmap(BITMAP* bm) const { return ::GetObject(m_hObject, sizeof(BITMAP), bm); }
    operator HBITMAP() const { return reinterpret_cast<HBITMAP>(m_hObject); }
};

class CBrush : public CGdiObject {
public:
    explicit CBrush(COLORREF color) { m_hObject = reinterpret_cast<HGDIOBJ>(::CreateSolidBrush(color)); }
    operator HBRUSH() const { return reinterpret_cast<HBRUSH>(m_hObject); }
};

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int left, int top, int right, int bottom) {
        m_hObject = reinterpret_cast<HGDIOBJ>(::CreateRectRgn(left, top, right, bottom));
        return m_hObject != nullptr;
    }
    operator HRGN() const { return reinterpret_cast<HRGN>(m_hObject); }
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONT* font) {
        m_hObject = reinterpret_cast<HGDIOBJ>(::CreateFontIndirect(font));
        return m_hObject != nullptr;
    }
    operator HFONT() const { return reinterpret_cast<HFONT>(m_hObject); }
};

class CPen : public CGdiObject {
public:
    CPen(int style, int width, COLORREF color) { m_hObject = reinterpret_cast<HGDIOBJ>(::CreatePen(style, width, color)); }
    operator HPEN() const { return reinterpret_cast<HPEN>(m_hObject); }
};
