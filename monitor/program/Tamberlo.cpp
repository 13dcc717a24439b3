// The button monitor: one hidden form running the button controller until
// the backup program closes the application window.
#include <windows.h>

#include "monitor/FormTamberlo.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/Forms.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Another monitor is running.
    if (FindWindowA("TApplication", TamberloTitle) != nullptr)
        return 0;
    vcl::TApplication application;
    try {
        application.Initialize();
        application.SetTitle(TamberloTitle);
        application.CreateForm<TFormTamberlo>();
        application.Run();
    } catch (...) {
        // Shown as the loop shows its own, out of memory included.
        vcl::HandleEscapedException();
    }
    return 0;
}
