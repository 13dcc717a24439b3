// Hidden message windows: a top-level, invisible ANSI window whose messages go
// to a method of an object.
#pragma once

#include <windows.h>

#include "platform/vcl/Method.h"

namespace vcl {

struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

using TWndMethod = TMethod<void(TMessage&)>;

// Makes the window; null when it could not be made or the method is empty.
// The method receives every message after the window exists and sets the
// answer in Result; it hands what it does not answer itself to
// DefaultWindowProc.
HWND AllocateHWnd(const TWndMethod& method);

// Destroys a window made by AllocateHWnd; no more messages reach its method.
void DeallocateHWnd(HWND window);

// The default window procedure's answer for the message, stored in Result.
void DefaultWindowProc(HWND window, TMessage& message);

} // namespace vcl
