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
// The framework's standard commands.
const UINT ID_FILE_NEW = 0xE100;
const UINT ID_FILE_OPEN = 0xE101;
const UINT ID_FILE_SAVE = 0xE103;
const UINT ID_FILE_SAVE_AS = 0xE104;
const UINT ID_FILE_MRU_FILE1 = 0xE110;
const UINT ID_APP_ABOUT = 0xE140;
const UINT ID_APP_EXIT = 0xE141;
const UINT ID_EDIT_COPY = 0xE122;
const UINT ID_EDIT_CUT = 0xE123;
const UINT ID_EDIT_PASTE = 0xE125;
const UINT ID_EDIT_UNDO = 0xE12B;
const UINT ID_NEXT_PANE = 0xE150;
const UINT ID_PREV_PANE = 0xE151;

// What a template hands to a new frame so that it can make its view.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
};

class CFrameWnd : public CWnd {
public:
    ~CFrameWnd() override;
    // Creates the frame: title from the first line of string nIDResource; the
    // icon, menu and accelerator table nIDResource when the program has them.
    // The frame makes its view (from the context) inside its own WM_CREATE.
    BOOL LoadFrame(UINT nIDResource, DWORD style, CWnd* parent, CCreateContext* context);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // Keys that the accelerator table knows become commands of the frame.
    BOOL PreTranslateMessage(MSG* msg) override;
    // Commands go to the active view (and its document), the frame, the application.
    BOOL OnCmdMsg(UINT id, int code) override;

    HACCEL m_hAccelTable = nullptr;
    // The menu the frame was made with; it goes with the frame even when it was taken off.
    HMENU m_hMenuDefault = nullptr;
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
    // Commands the view leaves go to its document.
    BOOL OnCmdMsg(UINT id, int code) override;

protected:
    void PostNcDestroy() override { delete this; }
    int OnCreate(LPCREATESTRUCT cs);

    DECLARE_MESSAGE_MAP()

private:
    friend class CDocument;
    CDocument* m_pDocument = nullptr;
};
