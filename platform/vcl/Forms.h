// The application object and forms. The application owns a hidden top-level
// window of class "TApplication" named by its title, runs the thread's message
// loop and owns the forms it created; a form is a top-level window owned by
// the application window, with create, activate and destroy events.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/vcl/Exception.h"
#include "platform/vcl/MessageWindow.h"
#include "platform/vcl/Method.h"

namespace vcl {

class TApplication;
class TForm;

// The application object of the process; set by the first TApplication made
// and cleared when it goes.
extern TApplication* Application;

enum TBorderStyle { bsNone, bsSingle, bsSizeable };

class TForm : public TObject {
public:
    explicit TForm(TObject* owner);
    // The second form constructor; the dummy argument is not used.
    TForm(TObject* owner, int dummy);
    // Destroys the window. OnDestroy has run before (Release).
    ~TForm() override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDestroy;

    int Left = 0;
    int Top = 0;
    int ClientWidth = 0;
    int ClientHeight = 0;
    TBorderStyle BorderStyle = bsSizeable;
    int Color = COLOR_BTNFACE; // a system colour index
    std::string Caption;
    HICON Icon = nullptr;

    TObject* Owner() const { return owner_; }
    // The window, made on first use; null when it cannot be made.
    HWND Handle();
    bool HandleAllocated() const { return window_ != nullptr; }
    bool Visible() const;

    void Show();
    void Hide();
    // The main form ends the application; any other form hides.
    void Close();

    // OnCreate, once the form is fully constructed; an exception that
    // escapes it goes to the application's handling.
    void DoCreate();
    // OnDestroy once, then the form is deleted.
    static void Release(TForm* form);

protected:
    // Name of the form's window class.
    virtual const char* WindowClassName() const;
    virtual void WndProc(TMessage& message);

private:
    static LRESULT CALLBACK FormWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    void DoDestroy();

    TObject* owner_;
    HWND window_ = nullptr;
    bool destroyed_ = false;
};

class TApplication : public TObject {
public:
    TApplication();
    // Releases the forms, the last made first, then destroys the window.
    ~TApplication() override;

    // Makes the application window (hidden) with the current title.
    void Initialize();

    const std::string& Title() const { return title_; }
    // Also names the application window.
    void SetTitle(const std::string& title);
    HWND Handle() const { return window_; }
    // The full path of the running program, however long; empty when it
    // cannot be read.
    static std::string ExeName();

    // Makes a form owned by the application and runs its OnCreate; the first
    // form made becomes the main form. An exception of the form's
    // construction reaches the caller; one that escapes OnCreate is handled
    // as that of any event handler.
    template <typename T> T* CreateForm() {
        T* form = new T(this);
        forms_.push_back(form);
        if (mainForm_ == nullptr)
            mainForm_ = form;
        form->DoCreate();
        return form;
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and handles messages until Terminate or WM_QUIT.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Handles the messages waiting now.
    void ProcessMessages();
    // Minimises the application window; its forms are hidden with it.
    void Minimize();

    // The exception's message in a message box titled with the application's title.
    void ShowException(const Exception& exception);
    // The handling of an exception that escaped an event handler.
    void HandleException(const Exception& exception);

private:
    static LRESULT CALLBACK AppWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    bool Dispatch(MSG& msg);

    std::string title_;
    HWND window_ = nullptr;
    TForm* mainForm_ = nullptr;
    std::vector<TForm*> forms_;
    bool terminated_ = false;
};

// From a catch-all handler at the edge of an event handler: gives the
// exception being handled to the application's handling (a failed allocation
// as EOutOfMemory) and lets nothing escape.
void HandleEscapedException() noexcept;

} // namespace vcl
