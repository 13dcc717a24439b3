// Text type of the application frame: a growable TCHAR string that converts to
// LPCTSTR, so it can be handed straight to Windows calls.
#pragma once

#include <windows.h>
#include <string>

class CString {
public:
    CString() = default;
    CString(LPCTSTR text) : m_text(text ? text : TEXT("")) {}
    CString(LPCTSTR text, int length) : m_text(text, static_cast<size_t>(length)) {}

    operator LPCTSTR() const { return m_text.c_str(); }
    LPCTSTR GetString() const { return m_text.c_str(); }
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }

    CString Left(int count) const;
    // Index of the last occurrence of ch, or -1.
    int ReverseFind(TCHAR ch) const;

    CString& operator+=(LPCTSTR text);
    CString& operator+=(const CString& text) { return *this += text.GetString(); }
    friend CString operator+(const CString& a, LPCTSTR b);
    friend CString operator+(LPCTSTR a, const CString& b);
    friend CString operator+(const CString& a, const CString& b) { return a + b.GetString(); }
    bool operator==(LPCTSTR other) const { return m_text == (other ? other : TEXT("")); }
    bool operator!=(LPCTSTR other) const { return !(*this == other); }
    bool operator==(const CString& other) const { return m_text == other.m_text; }
    bool operator!=(const CString& other) const { return m_text != other.m_text; }

    void Format(LPCTSTR format, ...);
    // Loads a string resource of the running module; false when there is none.
    BOOL LoadString(UINT id);

private:
    std::basic_string<TCHAR> m_text;
};
