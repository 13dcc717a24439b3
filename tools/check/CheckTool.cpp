#include "tools/check/CheckTool.h"

BOOL CCheckApp::InitInstance() {
    return InitTool(RUNTIME_CLASS(CCheckDoc), RUNTIME_CLASS(CCheckView));
}

IMPLEMENT_DYNCREATE(CCheckDoc)
IMPLEMENT_DYNCREATE(CCheckView)

void CCheckView::DoJob() {
    HWND backup = FindWindowW(nullptr, L"ButtonManager@Vexo");
    if (!backup)
        return;
    // Returns once the backup program has handled the close.
    ::SendMessageW(backup, WM_CLOSE, 0, 0);
    // Time to close the monitor and end.
    Pause(kShutdownWaitMs);
}
