/*
 * Runs the frame window and the view that fills it. LoadFrame gathers title, icons, menu and
 * accelerators and creates the window; during WM_CREATE the frame makes its view, and the view
 * joins the document named in the creation context. Commands travel from the active view outwards,
 * and closing goes through the document, which destroys the frame. Frame and view objects delete
 * themselves once their windows are gone, so code that follows a close must not touch their
 * members.
 */
#include "platform/afx/AfxFrame.h"

#include "platform/afx/AfxApp.h"

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_SIZE()
ON_WM_QUERYENDSESSION()
ON_WM_ENDSESSION()
END_MESSAGE_MAP()

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD style, CWnd* parent, CCreateContext* context) {
    CString strings;
    if (strings.LoadString(nIDResource)) {
        // The title ends at the first newline: a string with the lines App and Doc gives App, and
        // one without a newline is used whole.
        int end = 0;
        while (end < strings.GetLength() && strings.GetString()[end] != TEXT('\n'))
            ++end;
        m_strTitle = strings.Left(end);
    } else if (CWinApp* app = AfxGetApp()) {
        m_strTitle = app->m_strAppName;
    }
    HINSTANCE module = GetModuleHandle(nullptr);
    // The icon in the sizes of the task bar and Alt+Tab, and of the caption.
    HICON icon = static_cast<HICON>(LoadImage(module, MAKEINTRESOURCE(nIDResource), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXICON),
                                              GetSystemMetrics(SM_CYICON), LR_SHARED));
    HICON smallIcon = static_cast<HICON>(LoadImage(module, MAKEINTRESOURCE(nIDResource), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    // Icons belong to the window class, so a frame with an icon gets a class name of its own and
    // VexoAfxFrame stays the plain one.
    LPCTSTR className = RegisterDefaultClass(
        CS_DBLCLKS, icon ? TEXT("VexoAfxFrameIcon") : TEXT("VexoAfxFrame"), icon, smallIcon);
    m_hMenuDefault = LoadMenu(module, MAKEINTRESOURCE(nIDResource));
    m_hAccelTable = LoadAccelerators(module, MAKEINTRESOURCE(nIDResource));
    return CreateEx(0, className, m_strTitle, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, m_hMenuDefault, context);
}

CFrameWnd::~CFrameWnd() {
    // A menu still on the window went with it; one taken off is this frame's to destroy.
    if (m_hMenuDefault && IsMenu(m_hMenuDefault))
        DestroyMenu(m_hMenuDefault);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
    // TranslateAccelerator sends the command to the frame before it returns; TRUE reports the key
    // as used up.
    return msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hAccelTable &&
           TranslateAccelerator(m_hWnd, m_hAccelTable, msg);
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code) {
    if (m_pViewActive && m_pViewActive->OnCmdMsg(id, code))
        return TRUE;
    if (CWnd::OnCmdMsg(id, code))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(id, code);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass)
        cs.lpszClass = RegisterDefaultClass(CS_DBLCLKS, TEXT("VexoAfxFrame"), nullptr);
    return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
    // The default handling runs first and may refuse the window; -1 from this handler makes the
    // window's creation fail.
    if (Default() == -1)
        return -1;
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    if (context && context->m_pNewViewClass) {
        auto* view = dynamic_cast<CView*>(context->m_pNewViewClass->CreateObject());
        if (!view)
            return -1;
        if (!view->Create(this, context))
            return -1; // the view object went with its window
        // Has to be set before RecalcLayout, which does nothing without an active view and would
        // leave the view at its initial zero size.
        m_pViewActive = view;
        RecalcLayout();
    }
    return 0;
}

CDocument* CFrameWnd::GetActiveDocument() const {
    return m_pViewActive ? m_pViewActive->GetDocument() : nullptr;
}

void CFrameWnd::RecalcLayout() {
    if (!m_pViewActive || !m_pViewActive->m_hWnd)
        return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    ::MoveWindow(m_pViewActive->m_hWnd, 0, 0, client.right, client.bottom, TRUE);
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
    if (nCmdShow == -1) {
        // A visible frame that is not iconic keeps -1: its show state is left alone and it is only
        // brought to the top.
        if (!IsWindowVisible())
            nCmdShow = SW_SHOWNORMAL;
        else if (IsIconic())
            nCmdShow = SW_RESTORE;
    }
    if (nCmdShow != -1)
        ShowWindow(nCmdShow);
    if (IsWindowVisible())
        ::BringWindowToTop(m_hWnd);
}

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL bMakeVisible) {
    if (m_pViewActive)
        m_pViewActive->OnInitialUpdate();
    if (bMakeVisible) {
        // The main window's first activation uses the show state the program was started with.
        int nCmdShow = -1;
        CWinApp* app = AfxGetApp();
        if (app && app->m_pMainWnd == this) {
            nCmdShow = app->m_nCmdShow;
            // Uses up the start-up state, so that later calls leave the choice to ActivateFrame.
            app->m_nCmdShow = -1;
        }
        ActivateFrame(nCmdShow);
    }
    (void)doc;
    OnUpdateFrameTitle();
}

void CFrameWnd::OnUpdateFrameTitle() {
    CDocument* doc = GetActiveDocument();
    // A document titled Report in a frame titled App gives "Report - App". Without the style bit
    // or a document the caption stays as it was.
    if ((GetStyle() & FWS_ADDTOTITLE) && doc)
        SetWindowText(doc->GetTitle() + TEXT(" - ") + m_strTitle);
}

void CFrameWnd::OnClose() {
    CDocument* doc = GetActiveDocument();
    if (doc && !doc->CanCloseFrame(this))
        return;
    CloseWithDocuments(FALSE);
}

void CFrameWnd::CloseWithDocuments(BOOL bEndSession) {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        // Closing the main window closes every document; that destroys this frame.
        app->CloseAllDocuments(bEndSession);
        // Asks app and not a member, since closing the documents may have deleted this frame.
        if (!app->m_pMainWnd)
            return;
    }
    if (CDocument* doc = GetActiveDocument())
        doc->OnCloseDocument(); // destroys this frame too
    else
        DestroyWindow();
}

void CFrameWnd::OnSize(UINT type, int, int) {
    Default();
    // A minimized frame has no useful client size, so the view keeps its last one.
    if (type != SIZE_MINIMIZED)
        RecalcLayout();
}

BOOL CFrameWnd::OnQueryEndSession() {
    CDocument* doc = GetActiveDocument();
    return doc ? doc->SaveModified() : TRUE;
}

void CFrameWnd::OnEndSession(BOOL ending) {
    CWinApp* app = AfxGetApp();
    if (ending && app && app->m_pMainWnd == this) {
        // The process ends after this message: close as at a normal end.
        CloseWithDocuments(TRUE);
        // app is a local variable, still usable when CloseWithDocuments has deleted this frame.
        app->ExitInstance();
    }
}

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

CView::~CView() {
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

BOOL CView::Create(CFrameWnd* parent, CCreateContext* context) {
    // The class name is left to PreCreateWindow and the size to the frame's RecalcLayout. For a
    // child window the menu argument carries the id.
    return CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent->m_hWnd,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(AFX_IDW_PANE_FIRST)), context);
}

BOOL CView::OnCmdMsg(UINT id, int code) {
    return CWnd::OnCmdMsg(id, code) || (m_pDocument && m_pDocument->OnCmdMsg(id, code));
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass)
        cs.lpszClass = RegisterDefaultClass(CS_DBLCLKS, TEXT("VexoAfxView"), nullptr);
    return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT cs) {
    if (Default() == -1)
        return -1;
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    // Links view and document both ways, until the destructor of either one breaks the link.
    if (context && context->m_pCurrentDoc)
        context->m_pCurrentDoc->AddView(this);
    return 0;
}
