// The backup program's application object and its empty document.
#pragma once

#include "platform/afx/Afx.h"

class CVazarurApp : public CWinApp {
public:
    // Starts the first instance hidden; a second one asks the first to show itself and ends.
    BOOL InitInstance() override;

    // The show request of a second instance: true when a frame was found and asked.
    static bool SendShowRequest();

    // Shows the about box modally; the frame drops the menu that reaches it.
    void OnAppAbout();

protected:
    DECLARE_MESSAGE_MAP()
};

class CVazarurDoc : public CDocument {
    DECLARE_DYNCREATE(CVazarurDoc)

public:
    BOOL OnNewDocument() override { return CDocument::OnNewDocument(); }
};

// Resources of the program.
const UINT IDR_MAINFRAME = 128;
const UINT IDP_OLE_INIT_FAILED = 100;
const UINT IDD_ABOUTBOX = 100;

class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
};
