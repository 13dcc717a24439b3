/*
 * Manages the lifetime of GDI handles. A GDI object deletes its old handle before it takes a new
 * one. A device context is deleted only when m_owned says that this object made it, so a wrapped
 * one is left to its owner and a paint one to EndPaint.
 */
#include "platform/afx/AfxGdi.h"

#include "platform/afx/AfxWnd.h"

BOOL CGdiObject::Attach(HGDIOBJ object) {
    DeleteObject();
    m_hObject = object;
    return object != nullptr;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return TRUE;
}

BOOL CFont::CreatePointFont(int pointSize, LPCTSTR faceName, HDC dc) {
    HDC screen = dc ? nullptr : ::GetDC(nullptr);
    int dpi = GetDeviceCaps(dc ? dc : screen, LOGPIXELSY);
    if (screen)
        ::ReleaseDC(nullptr, screen);
    LOGFONT font = {};
    // The size is in tenths of a point and an inch has 72 points, hence 720: 120 at 96 dpi gives
    // -16. The minus sign asks for character height, not cell height.
    font.lfHeight = -MulDiv(pointSize, dpi, 720);
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpyn(font.lfFaceName, faceName, LF_FACESIZE);
    return Attach(::CreateFontIndirect(&font));
}

CDC::~CDC() {
    DeleteDC();
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    DeleteDC();
    m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
    m_owned = m_hDC != nullptr;
    return m_owned;
}

BOOL CDC::DeleteDC() {
    if (!m_owned)
        return FALSE;
    ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    m_owned = false;
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) {
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    m_hDC = nullptr;
}
