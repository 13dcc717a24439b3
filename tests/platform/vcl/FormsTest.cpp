#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/vcl/Exception.h"
#include "platform/vcl/FileNames.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ManualTimers.h"
#include "platform/vcl/MessageWindow.h"
#include "platform/vcl/Timer.h"
#include "tests/backup/integration/support/ProgramRunner.h"
#include "tests/backup/integration/support/TestDesktop.h"

VEXO_TESTS_ON_OWN_DESKTOP();

namespace {

TEST(FileNames, ExtractFilePathKeepsTheSeparator) {
    const std::string deep = "C:\\" + std::string(300, 'd') + "\\";
    const struct {
        std::string name, folder;
    } cases[] = {
        {"C:\\Program Files\\Vexo\\Tamberlo.exe", "C:\\Program Files\\Vexo\\"},
        {deep + "Tamberlo.exe", deep}, // longer than the old 260-character limit
        {"C:Tamberlo.exe", "C:"},
        {"C:\\", "C:\\"},
        {"Tamberlo.exe", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vcl::ExtractFilePath(c.name), c.folder) << c.name;
}

// A form whose OnCreate fails as a class-library call can.
class FailingForm : public vcl::TForm {
public:
    explicit FailingForm(vcl::TObject* owner) : vcl::TForm(owner) {
        BorderStyle = vcl::bsNone;
        OnCreate = vcl::TNotifyEvent(this, &FailingForm::FormCreate);
    }
    void FormCreate(vcl::TObject*) { throw vcl::ERegistryException("Invalid data type"); }
};

// The exception is shown by the application's handling, as one of any event
// handler, and the program goes on with its form.
TEST(Forms, ExceptionThatEscapesOnCreateIsShownAndTheProgramGoesOn) {
    vcl::TApplication application;
    application.Initialize();
    application.SetTitle("FormsTest");
    vexotest::BoxAnswerer boxes(L"FormsTest");
    FailingForm* form = nullptr;
    EXPECT_NO_THROW(form = application.CreateForm<FailingForm>());
    EXPECT_EQ(boxes.Stop(), std::vector<std::wstring>{L"Invalid data type"});
    EXPECT_EQ(application.MainForm(), form);

    PostMessageA(application.Handle(), WM_CLOSE, 0, 0);
    application.Run();
    EXPECT_TRUE(application.Terminated());
}

// Handlers of a timer and of a hidden window that fail the way the class
// library or the allocator can.
struct Thrower : vcl::TObject {
    std::function<void()> fail;
    HWND window = nullptr;
    int calls = 0;
    void OnTimer(vcl::TObject*) {
        ++calls;
        fail();
    }
    void WndProc(vcl::TMessage& message) {
        if (message.Msg != WM_USER)
            return vcl::DefaultWindowProc(window, message);
        ++calls;
        fail();
    }
};

// An exception that escapes a timer or hidden-window handler is shown like
// one of a form, and the handler is called again afterwards.
TEST(Forms, ExceptionsThatEscapeTimersAndHiddenWindowsAreShown) {
    const struct {
        const char* name;
        std::function<void()> fail;
        std::wstring shown;
    } cases[] = {
        {"class library", [] { throw vcl::ERegistryException("Invalid data type"); },
         L"Invalid data type"},
        {"allocation", [] { throw std::bad_alloc(); }, L"Out of memory"},
    };
    // A quit message that an earlier application of this thread left behind
    // would end every box at once.
    MSG quit;
    while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        ;
    vcl::TApplication application;
    application.Initialize();
    application.SetTitle("FormsTest");
    // The boxes one step shows; one answerer per step, so that a box that is
    // still going away is not taken for the next one.
    auto shownBy = [](const std::function<void()>& step) {
        vexotest::BoxAnswerer boxes(L"FormsTest");
        EXPECT_NO_THROW(step());
        return boxes.Stop();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Thrower thrower;
        thrower.fail = c.fail;
        const std::vector<std::wstring> once{c.shown};

        vcl::TManualTimers timers;
        vcl::TimerService* previous = vcl::InstallTimers(&timers);
        {
            vcl::TTimer timer;
            timer.SetInterval(100);
            timer.SetOnTimer(vcl::TNotifyEvent(&thrower, &Thrower::OnTimer));
            for (int tick = 0; tick < 2; ++tick)
                EXPECT_EQ(shownBy([&] { timers.Advance(100); }), once);
        }
        vcl::InstallTimers(previous);

        thrower.window = vcl::AllocateHWnd(vcl::TWndMethod(&thrower, &Thrower::WndProc));
        ASSERT_NE(thrower.window, nullptr);
        for (int message = 0; message < 2; ++message)
            EXPECT_EQ(shownBy([&] { SendMessageA(thrower.window, WM_USER, 0, 0); }), once);
        vcl::DeallocateHWnd(thrower.window);
        EXPECT_EQ(thrower.calls, 4);
    }
}

} // namespace
