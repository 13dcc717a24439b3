// Frame windows and views of the application frame.
#pragma once

#include "platform/afx/AfxWnd.h"

class CDocument;
class CDocTemplate;
class CView;

// Frame style bit: the frame's title shows the document's name before its own.
const DWORD FWS_ADDTOTITLE = 0x00008000L;
// Child id of a frame's view.
const UINT AFX_IDW_PANE_FIRST = 0xE900;
// String resource with the application's title.
const UINT AFX_IDS_APP_TITLE = 57344;

// What a template hands to a new frame so that it can make its view.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
};

class CFrameWnd : public CWnd {
public:
    // Creates the frame: title from the first line of string nIDResource, icon
    // nIDResource when the program has one. The frame makes its view (from the
    // context) inside its own WM_CREATE.
    BOOL LoadFrame(UINT nIDResource, DWORD style, CWnd* parent, CCreateContext* context);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // Shows the frame: -1 shows a hidden frame normally and restores an iconic one.
    virtual void ActivateFrame(int nCmdShow = -1);
    // Initial update of the view, then the first activation when bMakeVisible.
    void InitialUpdateFrame(CDocument* doc, BOOL bMakeVisible);
    CView* GetActiveView() const { return m_pViewActive; }
    CDocument* GetActiveDocument() const;
    // Keeps the view over the whole client area.
    void RecalcLayout();

protected:
    void PostNcDestroy() override { delete this; }
    virtual void OnUpdateFrameTitle();
    // Closes the frame's documents, and with them the frame.
    void CloseWithDocuments(BOOL bEndSession);

    int OnCreate(LPCREATESTRUCT cs);
    void OnClose();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnQueryEndSession();
    void OnEndSession(BOOL ending);

    DECLARE_MESSAGE_MAP()

private:
    CView* m_pViewActive = nullptr;
    CString m_strTitle;
};

class CView : public CWnd {
public:
    ~CView() override;
    BOOL Create(CFrameWnd* parent, CCreateContext* context);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    CDocument* GetDocument() const { return m_pDocument; }
    virtual void OnInitialUpdate() {}

protected:
    void PostNcDestroy() override { delete this; }
    int OnCreate(LPCREATESTRUCT cs);

    DECLARE_MESSAGE_MAP()

private:
    friend class CDocument;
    CDocument* m_pDocument = nullptr;
};
