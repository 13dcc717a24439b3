// The three panels on the right of the backup window: flat coloured group
// boxes that create their own controls. The language panel tells the backup
// window when another language is chosen.
#pragma once

#include "platform/afx/Afx.h"

const UINT IDC_TARGET_COMBO = 1301;
const UINT IDC_LOG_LIST = 222;
const COLORREF kWarningTextColour = RGB(255, 0, 0);

// Paints itself as a panel: filled with the panel colour, framed in the border colour.
class CPanelGroupBox : public CButton {
public:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

protected:
    void OnPaint();
    // Paints the panel into the given device context too.
    LRESULT OnPrintClient(WPARAM dc, LPARAM);
    BOOL OnEraseBkgnd(CDC* dc);

    DECLARE_MESSAGE_MAP()

private:
    void PaintPanel(CDC& dc);
};

// Panels with labels draw them in the label font on the panel colour.
class CLabelledGroupBox : public CPanelGroupBox {
public:
    CLabelledGroupBox();

protected:
    // Sets up dc for a label on the panel and answers the panel's brush.
    HBRUSH LabelColours(CDC* dc);

    CBrush PanelBrush;
    CFont LabelFont;
};

class BackupDiskGroupBox : public CLabelledGroupBox {
    DECLARE_DYNCREATE(BackupDiskGroupBox)

public:
    CStatic TargetLabel;  // 1201
    CStatic WarningLabel; // 1202
    CComboBox TargetCombo;

protected:
    int OnCreate(LPCREATESTRUCT cs);
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

    DECLARE_MESSAGE_MAP()
};

class LangGroupBox : public CPanelGroupBox {
    DECLARE_DYNCREATE(LangGroupBox)

public:
    CComboBox LanguageCombo;

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnLanguageChanged();

    DECLARE_MESSAGE_MAP()
};

class TestGroupBox : public CLabelledGroupBox {
    DECLARE_DYNCREATE(TestGroupBox)

public:
    CListBox LogList;
    CStatic StatusLabel; // 1203

protected:
    int OnCreate(LPCREATESTRUCT cs);
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    void OnSize(UINT type, int cx, int cy);

    DECLARE_MESSAGE_MAP()
};
