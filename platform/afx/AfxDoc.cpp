/*
 * Carries a document from creation to closing, together with the single-document template that
 * makes it. OpenDocumentFile creates the document, then the frame, whose view joins the document
 * while its window is created, and only then loads or resets the contents. Later opens reuse that
 * document and its frame. The objects hold plain pointers to each other, so the destructors of
 * document and view unlink them, and the document also signs off from its template.
 */
#include "platform/afx/AfxDoc.h"

#include "platform/afx/AfxApp.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
ON_COMMAND(ID_FILE_SAVE, OnFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
END_MESSAGE_MAP()

CDocument::~CDocument() {
    for (CView* view : m_views)
        view->m_pDocument = nullptr;
    if (m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    m_strTitle = TEXT("Untitled");
    m_strPathName = CString();
    return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCTSTR path) {
    // Opening comes before clearing, so a file that cannot be opened leaves contents, title and
    // path as they were.
    HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    CloseHandle(file);
    DeleteContents();
    SetPathName(path);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCTSTR path) {
    HANDLE file =
        CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        AfxMessageBox(TEXT("Failed to save document."), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    CloseHandle(file);
    return TRUE;
}

void CDocument::SetPathName(LPCTSTR path) {
    m_strPathName = path;
    // For C:\a\b.txt ReverseFind gives 4, so the title starts at index 5: b.txt. Without a
    // backslash it gives -1, and the whole path is the title.
    m_strTitle = CString(path + (m_strPathName.ReverseFind(TEXT('\\')) + 1));
}

void CDocument::OnFileSave() {
    DoSave(m_strPathName.IsEmpty() ? nullptr : m_strPathName.GetString());
}

void CDocument::OnFileSaveAs() {
    DoSave(nullptr);
}

BOOL CDocument::DoSave(LPCTSTR path) {
    // A separate string, because SetPathName below overwrites m_strPathName, which path may point
    // into.
    CString name = path ? CString(path) : m_strTitle;
    if (!path) {
        CWinApp* app = AfxGetApp();
        if (!app || !app->DoPromptFileName(name, FALSE))
            return FALSE;
    }
    if (!OnSaveDocument(name))
        return FALSE;
    SetPathName(name);
    return TRUE;
}

void CDocument::OnCloseDocument() {
    // Handles are collected first: destroying a frame deletes its view, whose destructor takes it
    // out of m_views. IsWindow below skips a frame already gone, as when two views share one.
    std::vector<HWND> frames;
    for (CView* view : m_views) {
        if (CFrameWnd* frame = view->GetParentFrame())
            frames.push_back(frame->m_hWnd);
    }
    for (HWND frame : frames) {
        if (IsWindow(frame))
            ::DestroyWindow(frame);
    }
    DeleteContents();
    delete this;
}

void CDocument::AddView(CView* view) {
    m_views.push_back(view);
    view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    view->m_pDocument = nullptr;
}

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, const CRuntimeClass* docClass,
                                       const CRuntimeClass* frameClass,
                                       const CRuntimeClass* viewClass)
    : m_nIDResource(nIDResource), m_pDocClass(docClass), m_pFrameClass(frameClass),
      m_pViewClass(viewClass) {}

CSingleDocTemplate::~CSingleDocTemplate() {
    // The document's destructor calls RemoveDocument on this template, so it has to be deleted
    // here, while the override can still be reached, and not in the base class.
    delete m_pOnlyDoc;
}

CFrameWnd* CSingleDocTemplate::CreateNewFrame(CDocument* doc) {
    auto* frame = dynamic_cast<CFrameWnd*>(m_pFrameClass->CreateObject());
    if (!frame)
        return nullptr;
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pCurrentDoc = doc;
    context.m_pNewDocTemplate = this;
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context))
        return nullptr; // a frame whose window was made went with it
    return frame;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(LPCTSTR path, BOOL bMakeVisible) {
    CDocument* doc = m_pOnlyDoc;
    CFrameWnd* frame = nullptr;
    bool created = false;
    if (doc) {
        if (!doc->GetViews().empty())
            frame = doc->GetViews().front()->GetParentFrame();
    } else {
        doc = dynamic_cast<CDocument*>(m_pDocClass->CreateObject());
        if (!doc)
            return nullptr;
        // Set before the frame is made, so that deleting the document on a failure also resets
        // m_pOnlyDoc, through RemoveDocument.
        doc->m_pDocTemplate = this;
        m_pOnlyDoc = doc;
        frame = CreateNewFrame(doc);
        if (!frame) {
            delete doc;
            return nullptr;
        }
        created = true;
    }
    BOOL ok = path ? doc->OnOpenDocument(path) : doc->OnNewDocument();
    if (!ok) {
        if (created) {
            // DestroyWindow sends no WM_CLOSE, so the document is not closed with the frame and is
            // deleted separately.
            frame->DestroyWindow();
            delete doc;
        }
        return nullptr;
    }
    CWinApp* app = AfxGetApp();
    // Comes after a successful load, so that a frame destroyed above is not made the main window,
    // and before InitialUpdateFrame, which checks m_pMainWnd to pick the show state.
    if (created && app && !app->m_pMainWnd)
        app->m_pMainWnd = frame;
    if (frame)
        frame->InitialUpdateFrame(doc, bMakeVisible);
    return doc;
}

void CSingleDocTemplate::CloseAllDocuments(BOOL) {
    if (m_pOnlyDoc)
        m_pOnlyDoc->OnCloseDocument();
}

void CSingleDocTemplate::RemoveDocument(CDocument* doc) {
    if (m_pOnlyDoc == doc)
        m_pOnlyDoc = nullptr;
}
