#include "platform/afx/AfxString.h"

#include <cstdarg>
#include <cstdio>
#include <tchar.h>
#include <vector>

CString CString::Left(int count) const {
    if (count < 0)
        count = 0;
    if (count > GetLength())
        count = GetLength();
    return CString(m_text.c_str(), count);
}

int CString::ReverseFind(TCHAR ch) const {
    size_t at = m_text.rfind(ch);
    return at == std::basic_string<TCHAR>::npos ? -1 : static_cast<int>(at);
}

CString& CString::operator+=(LPCTSTR text) {
    if (text)
        m_text += text;
    return *this;
}

CString operator+(const CString& a, LPCTSTR b) {
    CString joined(a);
    joined += b;
    return joined;
}

CString operator+(LPCTSTR a, const CString& b) {
    CString joined(a);
    joined += b;
    return joined;
}

void CString::Format(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    va_list count;
    va_copy(count, args);
    int needed = _vsctprintf(format, count);
    va_end(count);
    if (needed < 0) {
        m_text.clear();
    } else {
        std::vector<TCHAR> buffer(static_cast<size_t>(needed) + 1);
        _vsntprintf(buffer.data(), buffer.size(), format, args);
        buffer[static_cast<size_t>(needed)] = 0;
        m_text.assign(buffer.data(), static_cast<size_t>(needed));
    }
    va_end(args);
}

BOOL CString::LoadString(UINT id) {
    TCHAR buffer[1024];
    int length = ::LoadString(GetModuleHandle(nullptr), id, buffer, 1024);
    if (length <= 0)
        return FALSE;
    m_text.assign(buffer, static_cast<size_t>(length));
    return TRUE;
}
