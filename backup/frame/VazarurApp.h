// The backup program's application object and its empty document.
#pragma once

#include "platform/afx/Afx.h"

class CVazarurApp : public CWinApp {
public:
    // Starts the first instance hidden; a second one asks the first to show itself and ends.
    BOOL InitInstance() override;

    // The show request of a second instance: true when a frame was found and asked.
    static bool SendShowRequest();
};

class CVazarurDoc : public CDocument {
    DECLARE_DYNCREATE(CVazarurDoc)

public:
    BOOL OnNewDocument() override { return CDocument::OnNewDocument(); }
};

// Resources of the program.
const UINT IDR_MAINFRAME = 128;
const UINT IDP_OLE_INIT_FAILED = 100;
