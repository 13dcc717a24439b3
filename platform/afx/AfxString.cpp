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
    // The run-time library of Windows 2000 cannot count a text before writing
    // it: the buffer grows until the text and its end fit (-1 means too small,
    // or a format it cannot write, which gives up at the limit).
    const size_t kLimit = size_t(1) << 20;
    va_list args;
    va_start(args, format);
    std::vector<TCHAR> buffer(256);
    m_text.clear();
    for (;;) {
        va_list attempt;
        va_copy(attempt, args);
        const int written = _vsntprintf(buffer.data(), buffer.size(), format, attempt);
        va_end(attempt);
        if (written >= 0 && size_t(written) < buffer.size()) {
            m_text.assign(buffer.data(), size_t(written));
            break;
        }
        if (buffer.size() >= kLimit)
            break;
        buffer.resize(buffer.size() * 2);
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
