#pragma once
// CPoint and CRect: the framework's point and rectangle, usable wherever a POINT or RECT is.
// Imitates: a CRect passed as a RECT pointer, its width, height, size and top-left corner,
// offsetting, inflating and deflating it. Leaves out: CSize, unions and intersections.

#include "platform/WinTypes.h"

struct CPoint : POINT {
    CPoint() = default;
    CPoint(int px, int py) {
        x = px;
        y = py;
    }
};

struct CRect : RECT {
    CRect() = default;
    CRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return CPoint(left, top); }
    SIZE Size() const { return SIZE{Width(), Height()}; }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void InflateRect(int dx, int dy) {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
};
