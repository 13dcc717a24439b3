// The monitor's only form: it creates and starts the button controller, hides
// the application whenever it is activated, and deletes the controller when
// it is destroyed. It has no controls and no caption.
#pragma once

#include "platform/vcl/Forms.h"

class clTamberloPanel;

// Title of the monitor's application window, which the backup program closes.
constexpr char TamberloTitle[] = "Vexo Tamberlo";

class TFormTamberlo : public vcl::TForm {
public:
    explicit TFormTamberlo(vcl::TObject* owner);
    TFormTamberlo(vcl::TObject* owner, int dummy);

    // Bound to OnCreate, OnActivate and OnDestroy.
    void FormCreate(vcl::TObject* sender);
    void FormActivate(vcl::TObject* sender);
    void FormDestroy(vcl::TObject* sender);

    clTamberloPanel* Controller() const { return controller; }

protected:
    const char* WindowClassName() const override;

private:
    // The form's design: place, size, border, colour, icon and event handlers.
    void LoadDesign();

    clTamberloPanel* controller;
};
