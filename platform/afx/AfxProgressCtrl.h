// The progress bar of the common controls as a control of the application frame.
#pragma once

#include "platform/afx/AfxCtrl.h"

#include <commctrl.h>

class CProgressCtrl : public CControlWnd {
public:
    CProgressCtrl();
    // Makes sure the common controls have registered the class first.
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CreateControl(TEXT(""), style, rect, parent, id);
    }
    void SetRange(short lower, short upper) {
        SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper));
    }
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, pos)); }
    int GetPos() const { return static_cast<int>(::SendMessage(m_hWnd, PBM_GETPOS, 0, 0)); }
    int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, step)); }
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};
