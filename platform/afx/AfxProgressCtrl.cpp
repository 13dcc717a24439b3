/*
 * Makes a progress bar window, registering its common-control class before the base class prepares
 * the creation.
 */
#include "platform/afx/AfxProgressCtrl.h"

CProgressCtrl::CProgressCtrl() : CControlWnd(PROGRESS_CLASS) {}

BOOL CProgressCtrl::PreCreateWindow(CREATESTRUCT& cs) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    return CControlWnd::PreCreateWindow(cs);
}
