// Failure messages show the programs' own text type as its text, not as the
// address it converts to. GoogleTest's own build does not see the programs'
// headers and goes without.
#pragma once

#if __has_include("platform/afx/AfxString.h")
#include "platform/afx/AfxString.h"

#include <ostream>
#include <string>

inline void PrintTo(const CString& text, ::std::ostream* os) {
    ::testing::internal::PrintTo(::std::basic_string<TCHAR>(text.GetString()), os);
}
#endif
