#include "platform/afx/AfxProgressCtrl.h"

namespace {
AfxControlClass g_progress = {PROGRESS_CLASS, TEXT("VexoAfxProgress"), nullptr};
} // namespace

CProgressCtrl::CProgressCtrl() : CControlWnd(g_progress) {}

BOOL CProgressCtrl::PreCreateWindow(CREATESTRUCT& cs) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    return CControlWnd::PreCreateWindow(cs);
}
