/*
 * Ties the life of the button controller to a small borderless form. Both constructors run
 * LoadDesign, which binds the three handlers; from then on the form's events create, hide and
 * clean up. The form owns the controller.
 */
#include "monitor/FormTamberlo.h"

#include <new>

#include "monitor/ButtonController.h"

namespace {

// Name of the program icon among the program's resources.
constexpr char ProgramIcon[] = "MAINICON";

} // namespace

TFormTamberlo::TFormTamberlo(vcl::TObject* owner) : vcl::TForm(owner), controller(nullptr) {
    LoadDesign();
}

TFormTamberlo::TFormTamberlo(vcl::TObject* owner, int dummy)
    : vcl::TForm(owner, dummy), controller(nullptr) {
    LoadDesign();
}

const char* TFormTamberlo::WindowClassName() const {
    return "TFormTamberlo";
}

void TFormTamberlo::LoadDesign() {
    Left = 1120;
    Top = 878;
    ClientWidth = 111;
    ClientHeight = 47;
    BorderStyle = vcl::bsNone;
    Color = COLOR_BTNFACE;
    Icon = LoadIconA(GetModuleHandleA(nullptr), ProgramIcon);
    OnCreate = vcl::TNotifyEvent(this, &TFormTamberlo::FormCreate);
    OnActivate = vcl::TNotifyEvent(this, &TFormTamberlo::FormActivate);
    OnDestroy = vcl::TNotifyEvent(this, &TFormTamberlo::FormDestroy);
}

void TFormTamberlo::FormCreate(vcl::TObject*) {
    // With nothrow, running out of memory leaves controller null, and the form lives on without
    // it.
    controller = new (std::nothrow) clTamberloPanel;
    // A controller that did not start leaves the program running idle.
    if (controller != nullptr)
        controller->Start();
}

void TFormTamberlo::FormActivate(vcl::TObject*) {
    if (vcl::Application == nullptr)
        return;
    vcl::Application->Minimize();
    // No taskbar button.
    ShowWindow(vcl::Application->Handle(), SW_HIDE);
    vcl::Application->ProcessMessages();
}

void TFormTamberlo::FormDestroy(vcl::TObject*) {
    // Deleting null is harmless, so a failed creation needs no check here. Clearing the pointer
    // keeps Controller() from handing out a deleted object.
    delete controller;
    controller = nullptr;
}
