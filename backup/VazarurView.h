// The backup window. For now it sets up the folders and settings and shows or
// hides the frame when a disk arrives or goes; presses and device changes get
// the default processing.
#pragma once

#include "platform/afx/Afx.h"

class CVazarurView : public CView {
    DECLARE_DYNCREATE(CVazarurView)

protected:
    int OnCreate(LPCREATESTRUCT cs);
    LRESULT OnDiskRemoved(WPARAM, LPARAM);
    LRESULT OnDiskArrived(WPARAM, LPARAM);

    DECLARE_MESSAGE_MAP()
};
