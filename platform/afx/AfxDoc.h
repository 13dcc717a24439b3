// Documents and the single-document template of the application frame.
#pragma once

#include "platform/afx/AfxFrame.h"

#include <vector>

class CDocument : public CCmdTarget {
public:
    ~CDocument() override;
    virtual BOOL OnNewDocument();
    // Opens the named file; the document keeps nothing of it.
    virtual BOOL OnOpenDocument(LPCTSTR path);
    // Writes the document to the file: these documents hold nothing, so the file is empty.
    virtual BOOL OnSaveDocument(LPCTSTR path);
    // Destroys the frames of the document's views, then the document itself.
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    // The documents of these programs hold nothing, so there is never anything to save.
    virtual BOOL SaveModified() { return TRUE; }
    BOOL CanCloseFrame(CFrameWnd*) { return SaveModified(); }

    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& GetViews() const { return m_views; }
    const CString& GetTitle() const { return m_strTitle; }
    void SetTitle(LPCTSTR title) { m_strTitle = title; }
    // The file the document was opened from or saved to, empty for a new one;
    // setting it makes the file's name the title.
    const CString& GetPathName() const { return m_strPathName; }
    void SetPathName(LPCTSTR path);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

protected:
    // File Save saves to the document's file, or asks for one as Save As does.
    void OnFileSave();
    void OnFileSaveAs();
    // Saves to path, or to a file the user names when path is null.
    BOOL DoSave(LPCTSTR path);

    DECLARE_MESSAGE_MAP()

private:
    friend class CSingleDocTemplate;
    CDocTemplate* m_pDocTemplate = nullptr;
    std::vector<CView*> m_views;
    CString m_strTitle;
    CString m_strPathName;
};

class CDocTemplate {
public:
    virtual ~CDocTemplate() = default;
    virtual CDocument* OpenDocumentFile(LPCTSTR path, BOOL bMakeVisible = TRUE) = 0;
    virtual void CloseAllDocuments(BOOL bEndSession) = 0;
    virtual void RemoveDocument(CDocument* doc) = 0;
};

// One document at a time, shown in one frame with one view.
class CSingleDocTemplate : public CDocTemplate {
public:
    CSingleDocTemplate(UINT nIDResource, const CRuntimeClass* docClass,
                       const CRuntimeClass* frameClass, const CRuntimeClass* viewClass);
    ~CSingleDocTemplate() override;
    CDocument* OpenDocumentFile(LPCTSTR path, BOOL bMakeVisible = TRUE) override;
    void CloseAllDocuments(BOOL bEndSession) override;
    void RemoveDocument(CDocument* doc) override;
    CDocument* GetDocument() const { return m_pOnlyDoc; }

private:
    CFrameWnd* CreateNewFrame(CDocument* doc);

    UINT m_nIDResource;
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
    CDocument* m_pOnlyDoc = nullptr;
};
