/*
 * Runs forms and the application object on top of plain Windows windows. TApplication owns a
 * zero-sized window and the message loop; a TForm makes its window when Handle is first called.
 * Each window stores its object's pointer in its user data at WM_NCCREATE, and the window
 * procedures use it to pass messages to WndProc. Exceptions that leave a handler are caught there
 * and shown through the global Application. Closing the main form ends the loop, while closing
 * another form only hides it.
 */
#include "platform/vcl/Forms.h"

#include <algorithm>
#include <new>

namespace vcl {

// Set by the first TApplication to be constructed and cleared by its destructor. It can be null,
// so the code here tests it before use.
TApplication* Application = nullptr;

namespace {

const char kApplicationClass[] = "TApplication";
const char kFormClass[] = "TForm";

// A class that is already registered is accepted as it is, so forms that share a class name share
// the background of the first one. A negative background means no brush; otherwise it is a system
// color index, which Windows expects plus one: 15 is stored as 16.
bool RegisterClassOnce(const char* name, WNDPROC proc, int background) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA existing;
    if (GetClassInfoA(instance, name, &existing))
        return true;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = background >= 0 ? reinterpret_cast<HBRUSH>(background + 1) : nullptr;
    wc.lpszClassName = name;
    return RegisterClassA(&wc) != 0;
}

} // namespace

// Call only from inside a catch block: the bare throw raises the current exception again to sort
// it by type, and with none active it would end the program. Exception and bad_alloc come before
// std::exception because both derive from it. Anything else, such as a thrown int, is dropped
// without a message.
void HandleEscapedException() noexcept {
    try {
        try {
            throw;
        } catch (const Exception& exception) {
            if (Application != nullptr)
                Application->HandleException(exception);
        } catch (const std::bad_alloc&) {
            if (Application != nullptr)
                Application->HandleException(EOutOfMemory());
        } catch (const std::exception& exception) {
            if (Application != nullptr)
                Application->HandleException(Exception(exception.what()));
        }
    } catch (...) {
        // Showing it failed too (no memory left for the text): the program goes on.
    }
}

// TForm

TForm::TForm(TObject* owner) : owner_(owner) {}

// The int only selects this overload; its value is not used.
TForm::TForm(TObject* owner, int) : owner_(owner) {}

// OnDestroy is not raised here; Release does that while the object is still whole.
TForm::~TForm() {
    if (window_ != nullptr) {
        HWND window = window_;
        // Both links are cut before DestroyWindow, which sends further messages: with the user
        // data at 0 they go to DefWindowProcA and not to a half-destroyed form.
        window_ = nullptr;
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
}

const char* TForm::WindowClassName() const {
    return kFormClass;
}

// Makes the window on first use. After a failure it returns null, and the next call tries again.
// The style lacks WS_VISIBLE, so the window stays hidden until Show.
HWND TForm::Handle() {
    if (window_ != nullptr)
        return window_;
    const char* className = WindowClassName();
    if (!RegisterClassOnce(className, FormWindowProc, Color))
        return nullptr;
    DWORD style = WS_CLIPSIBLINGS;
    switch (BorderStyle) {
    case bsNone:
        style |= WS_POPUP;
        break;
    case bsSingle:
        style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        break;
    case bsSizeable:
        style |= WS_OVERLAPPEDWINDOW;
        break;
    }
    // ClientWidth and ClientHeight measure the inside, so the border and caption are added. If 400
    // x 300 becomes (-3, -22, 403, 303), the window is made 406 x 325.
    RECT frame = {0, 0, ClientWidth, ClientHeight};
    AdjustWindowRect(&frame, style, FALSE);
    HWND ownerWindow = Application != nullptr ? Application->Handle() : nullptr;
    // FormWindowProc has already set window_ during this call, so messages sent while the window
    // is being created find it. The assignment puts it back to null if creation fails.
    window_ = CreateWindowExA(0, className, Caption.c_str(), style, Left, Top,
                              frame.right - frame.left, frame.bottom - frame.top, ownerWindow,
                              nullptr, GetModuleHandleA(nullptr), this);
    if (window_ != nullptr && Icon != nullptr)
        SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Icon));
    return window_;
}

bool TForm::Visible() const {
    return window_ != nullptr && IsWindowVisible(window_);
}

void TForm::Show() {
    HWND window = Handle();
    if (window == nullptr)
        return;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
}

// Does not create a window just to hide it.
void TForm::Hide() {
    if (window_ != nullptr)
        ShowWindow(window_, SW_HIDE);
}

// Neither branch destroys the window or the form: a hidden form can be shown again.
void TForm::Close() {
    if (Application != nullptr && Application->MainForm() == this)
        Application->Terminate();
    else
        Hide();
}

// An exception from the handler is shown and goes no further, so the form stays in use.
void TForm::DoCreate() {
    try {
        OnCreate(this);
    } catch (...) {
        HandleEscapedException();
    }
}

void TForm::DoDestroy() {
    if (destroyed_)
        return;
    // Set before the handler runs, so a call made from inside the handler does not raise it again.
    destroyed_ = true;
    OnDestroy(this);
}

// Takes ownership of the form, which must have been made with new. Null is accepted.
void TForm::Release(TForm* form) {
    if (form == nullptr)
        return;
    form->DoDestroy();
    delete form;
}

void TForm::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_ACTIVATE:
        // The low word is the activation state and the high word tells whether the window is
        // minimized, so only the low word is compared.
        if (LOWORD(message.WParam) != WA_INACTIVE)
            OnActivate(this);
        break;
    case WM_CLOSE:
        Close();
        message.Result = 0;
        // Not passed on, because the default handling of WM_CLOSE would destroy the window.
        return;
    default:
        break;
    }
    DefaultWindowProc(window_, message);
}

LRESULT CALLBACK TForm::FormWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* form = static_cast<TForm*>(create->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        if (form != nullptr)
            form->window_ = window;
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Windows sends some messages before WM_NCCREATE, and others arrive after the destructor has
    // cleared the pointer; neither have a form to go to.
    if (form == nullptr)
        return DefWindowProcA(window, msg, wParam, lParam);
    TMessage message{msg, wParam, lParam, 0};
    // An exception must not travel through Windows' own code that called this procedure. Result
    // starts at 0, which is returned if the handler threw before setting it.
    try {
        form->WndProc(message);
    } catch (...) {
        HandleEscapedException();
    }
    return message.Result;
}

// TApplication

TApplication::TApplication() {
    if (Application == nullptr)
        Application = this;
}

// Forms are released from the last in the list to the first, and before the application window,
// since destroying an owner also destroys the windows it owns. Application is still set meanwhile,
// so their handlers can use it.
TApplication::~TApplication() {
    while (!forms_.empty()) {
        TForm* form = forms_.back();
        // Taken off the list, and out of mainForm_, before its handler runs, so neither refers to
        // a form that is going away.
        forms_.pop_back();
        if (form == mainForm_)
            mainForm_ = nullptr;
        TForm::Release(form);
    }
    if (window_ != nullptr) {
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
        window_ = nullptr;
    }
    if (Application == this)
        Application = nullptr;
}

// Does nothing once the window exists. The window has no size and sits at the middle of the
// screen: at 1920 x 1080 that is 960, 540.
void TApplication::Initialize() {
    if (window_ != nullptr || !RegisterClassOnce(kApplicationClass, AppWindowProc, -1))
        return;
    const int left = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int top = GetSystemMetrics(SM_CYSCREEN) / 2;
    window_ = CreateWindowExA(0, kApplicationClass, title_.c_str(),
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                              left, top, 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr), this);
}

// May be called before Initialize, which then uses the stored title.
void TApplication::SetTitle(const std::string& title) {
    title_ = title;
    if (window_ != nullptr)
        SetWindowTextA(window_, title_.c_str());
}

std::string TApplication::ExeName() {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::string();
        // A result equal to the buffer size means that the path was cut off. The buffer then
        // doubles from 260 up to 33280, and if that is still too small the result is empty.
        if (length < path.size())
            return std::string(path.data(), length);
        if (path.size() >= 32768)
            return std::string();
        path.resize(path.size() * 2);
    }
}

// Returns false for WM_QUIT, which belongs to no window and is only recorded in terminated_.
bool TApplication::Dispatch(MSG& msg) {
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        return false;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
}

void TApplication::Run() {
    if (mainForm_ != nullptr && !terminated_) {
        if (window_ != nullptr)
            ShowWindow(window_, SW_SHOWNOACTIVATE);
        mainForm_->Show();
    }
    // Tested before each wait: a handler may have called Terminate, or ProcessMessages may have
    // already taken WM_QUIT from the queue, and GetMessageA could then wait for a message that
    // never comes.
    while (!terminated_) {
        MSG msg;
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            terminated_ = true;
            break;
        }
        Dispatch(msg);
    }
}

// Posts WM_QUIT at most once, to the calling thread's queue, so it must be called on the thread
// that runs the loop.
void TApplication::Terminate() {
    if (!terminated_)
        PostQuitMessage(0);
    terminated_ = true;
}

// Handles what is waiting and returns without blocking. Handlers run inside this call, so the
// caller's own handler can be entered again.
void TApplication::ProcessMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!Dispatch(msg))
            break;
    }
}

void TApplication::Minimize() {
    if (window_ == nullptr || IsIconic(window_))
        return;
    ShowWindow(window_, SW_MINIMIZE);
    // The forms go with the application window, as owned windows do.
    ShowOwnedPopups(window_, FALSE);
}

// Blocks until the user answers, and other windows of the thread still receive messages meanwhile.
// Before Initialize the box simply has no owner.
void TApplication::ShowException(const Exception& exception) {
    MessageBoxA(window_, exception.Message().c_str(), title_.c_str(),
                MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
}

void TApplication::HandleException(const Exception& exception) {
    ShowException(exception);
}

// Closing the application window is treated as closing the main form. Returning 0 keeps the window
// until the destructor removes it.
LRESULT TApplication::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        if (mainForm_ != nullptr)
            mainForm_->Close();
        else
            Terminate();
        return 0;
    }
    return DefWindowProcA(window_, msg, wParam, lParam);
}

LRESULT CALLBACK TApplication::AppWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* application = static_cast<TApplication*>(create->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(application));
        if (application != nullptr)
            application->window_ = window;
    }
    // Same link as for forms: null before WM_NCCREATE and after the destructor has cleared it.
    auto* application = reinterpret_cast<TApplication*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (application == nullptr)
        return DefWindowProcA(window, msg, wParam, lParam);
    try {
        return application->WndProc(msg, wParam, lParam);
    } catch (...) {
        HandleEscapedException();
        return 0;
    }
}

} // namespace vcl
