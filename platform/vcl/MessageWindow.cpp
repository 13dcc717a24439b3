/*
 * Routes the messages of a hidden window to a method object on the heap, whose pointer sits in the
 * window's user data. AllocateHWnd makes the window and then attaches the method, the window
 * procedure fetches it for each message, and DeallocateHWnd detaches and frees it.
 */
#include "platform/vcl/MessageWindow.h"

#include "platform/vcl/Forms.h"

namespace vcl {

namespace {

const char kClassName[] = "VexoMessageWindow";

LRESULT CALLBACK StandardWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* holder = reinterpret_cast<TWndMethod*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Null during CreateWindowExA, which sends messages before the method is attached, and again
    // while DeallocateHWnd destroys the window.
    if (holder == nullptr)
        return DefWindowProcA(window, msg, wParam, lParam);
    TMessage message{msg, wParam, lParam, 0};
    // An exception must not unwind into the system code that called the window procedure.
    try {
        TWndMethod method = *holder; // the window may be destroyed during the call
        method(message);
    } catch (...) {
        HandleEscapedException();
    }
    return message.Result;
}

bool RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSA existing;
    if (GetClassInfoA(instance, kClassName, &existing))
        return true;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = StandardWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    return RegisterClassA(&wc) != 0;
}

} // namespace

HWND AllocateHWnd(const TWndMethod& method) {
    if (!method.Assigned())
        return nullptr;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!RegisterWindowClass(instance))
        return nullptr;
    // Top-level (no parent, not message-only) so that broadcasts reach it.
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, kClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, instance, nullptr);
    if (window == nullptr)
        return nullptr;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new TWndMethod(method)));
    return window;
}

void DeallocateHWnd(HWND window) {
    // One byte more than the name needs. GetClassNameA cuts a long name to the buffer, so with an
    // exact fit a longer name with the same beginning would pass as this class.
    char name[sizeof(kClassName) + 1] = {};
    if (window == nullptr || !IsWindow(window) ||
        GetClassNameA(window, name, sizeof(name)) != sizeof(kClassName) - 1 ||
        lstrcmpA(name, kClassName) != 0)
        return;
    auto* holder = reinterpret_cast<TWndMethod*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Detached before DestroyWindow, so that the messages it sends do not reach the owner's
    // method.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    delete holder;
}

void DefaultWindowProc(HWND window, TMessage& message) {
    message.Result = DefWindowProcA(window, message.Msg, message.WParam, message.LParam);
}

} // namespace vcl
