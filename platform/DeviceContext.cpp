/*
 * Implements the CDC members that take more than one GDI call. It wraps DCs it does not own, fills
 * rectangles with a brush made and deleted inside each call, and draws a one-pixel bevel from four
 * such fills.
 */
#include "platform/DeviceContext.h"

#include <map>
#include <memory>
#include <utility>

CDC* CDC::FromHandle(HDC hdc) {
    // Wrappers for DCs that arrive in messages; the DC itself belongs to the sender.
    static std::map<HDC, std::unique_ptr<CDC>> wrappers;
    if (!hdc) return nullptr;
    // Clearing drops every wrapper, so a pointer returned by an earlier call must not be kept
    // beyond its message.
    if (wrappers.size() > 64) wrappers.clear();  // they live only while a message is handled
    auto& slot = wrappers[hdc];
    if (!slot) slot = std::make_unique<CDC>();
    slot->Attach(hdc);
    return slot.get();
}

void CDC::FillSolidRect(const RECT* r, COLORREF color) {
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(m_hDC, r, brush);
    ::DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
    RECT r{x, y, x + cx, y + cy};
    if (r.right < r.left) std::swap(r.left, r.right);
    if (r.bottom < r.top) std::swap(r.top, r.bottom);
    FillSolidRect(&r, color);
}

void CDC::Draw3dRect(const RECT* r, COLORREF topLeft, COLORREF bottomRight) {
    int x = r->left, y = r->top, cx = r->right - r->left, cy = r->bottom - r->top;
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    // A negative size counts back from the far edge. For {0,0,10,5} this call fills column 9, rows
    // 0–4, and the next fills row 4, columns 0–9.
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}
