#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/vcl/Exception.h"
#include "platform/vcl/FileNames.h"
#include "platform/vcl/Forms.h"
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

} // namespace
