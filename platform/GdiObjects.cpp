/*
 * Creates a bitmap matching the given DC, whose handle this CBitmap then owns.
 */
#include "platform/GdiObjects.h"

#include "platform/DeviceContext.h"

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    m_hObject = reinterpret_cast<HGDIOBJ>(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
    return m_hObject != nullptr;
}
