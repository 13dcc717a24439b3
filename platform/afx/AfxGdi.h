// Drawing objects of the application frame: device contexts and the GDI
// objects (brushes, pens, fonts) that they select. Each object owns its handle
// and deletes it when it goes, unless it only wraps one handed in by Windows.
#pragma once

#include <windows.h>

class CWnd;

class CGdiObject {
public:
    HGDIOBJ m_hObject = nullptr;

    CGdiObject() = default;
    virtual ~CGdiObject() { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL DeleteObject();

protected:
    BOOL Attach(HGDIOBJ object);
};

class CBrush : public CGdiObject {
public:
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
};

class CPen : public CGdiObject {
public:
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    BOOL CreatePen(int style, int width, COLORREF color) {
        return Attach(::CreatePen(style, width, color));
    }
};

class CFont : public CGdiObject {
public:
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    // A font of the given size in tenths of a point, for the screen when dc is null.
    BOOL CreatePointFont(int pointSize, LPCTSTR faceName, HDC dc = nullptr);
};

class CDC {
public:
    HDC m_hDC = nullptr;

    CDC() = default;
    // Wraps a device context that somebody else owns.
    explicit CDC(HDC dc) : m_hDC(dc) {}
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    operator HDC() const { return m_hDC; }
    // A memory device context like dc (the screen's when null), deleted with the object.
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    HGDIOBJ SelectStockObject(int index) { return ::SelectObject(m_hDC, GetStockObject(index)); }
    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    BOOL BitBlt(int x, int y, int cx, int cy, CDC* source, int sx, int sy, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, cx, cy, source ? source->m_hDC : nullptr, sx, sy, rop);
    }
    BOOL Rectangle(const RECT& rect) {
        return ::Rectangle(m_hDC, rect.left, rect.top, rect.right, rect.bottom);
    }

private:
    bool m_owned = false;
};

// The device context of a WM_PAINT, from BeginPaint to EndPaint.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;

    PAINTSTRUCT m_ps = {};

private:
    HWND m_hWnd;
};
