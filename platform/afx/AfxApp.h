// The application object of the application frame: start, message loop, end,
// document templates, the per-user registry key and message boxes.
#pragma once

#include "platform/afx/AfxDoc.h"

#include <vector>

class CCommandLineInfo {
public:
    enum { FileNew, FileOpen, FileNothing } m_nShellCommand = FileNew;
    CString m_strFileName;
};

class CWinApp : public CCmdTarget {
public:
    // Without a name the title comes from string AFX_IDS_APP_TITLE at start-up.
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;

    HINSTANCE m_hInstance = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    CWnd* m_pMainWnd = nullptr;
    CString m_strAppName;
    CString m_strRegistryKey;
    CString m_strProfileName;

    // Takes the instance, the show state and the application's title.
    void WinInit(HINSTANCE instance, int nCmdShow);
    virtual BOOL InitInstance() { return TRUE; }
    virtual int Run();
    // Offers a queued message to the window objects from its own window up to
    // the top-level one; TRUE when one of them dealt with it.
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual int ExitInstance();
    virtual int DoMessageBox(LPCTSTR prompt, UINT type, UINT helpId);

    // Per-user settings under HKEY_CURRENT_USER\Software\<key>\<application>.
    void SetRegistryKey(LPCTSTR key);
    HKEY GetAppRegistryKey() const;
    // Reads the recent-file list of nMaxMRU entries; it is written back at exit.
    void LoadStdProfileSettings(UINT nMaxMRU = 4);
    const std::vector<CString>& GetRecentFiles() const { return m_recentFiles; }

    void AddDocTemplate(CDocTemplate* docTemplate);
    void ParseCommandLine(CCommandLineInfo& info);
    BOOL ProcessShellCommand(CCommandLineInfo& info);
    void CloseAllDocuments(BOOL bEndSession);
    // Opens the file in the first template's document, or a new document without a path.
    CDocument* OpenDocumentFile(LPCTSTR path);
    // Asks the user for a file to open or to save to; fileName is the proposal
    // and the answer. FALSE when the user cancels.
    virtual BOOL DoPromptFileName(CString& fileName, BOOL open);
    // The standard File New and File Open; an application's map routes its commands to them.
    void OnFileNew();
    void OnFileOpen();

    DECLARE_MESSAGE_MAP()

private:
    void SaveStdProfileSettings();

    std::vector<CDocTemplate*> m_templates;
    std::vector<CString> m_recentFiles;
    bool m_profileLoaded = false;
    int m_exitCode = 0;
};

CWinApp* AfxGetApp();
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT idPrompt, UINT type = MB_OK, UINT helpId = UINT(-1));
BOOL AfxOleInit();
// Lets the program's windows hold OLE controls; none of these programs has one,
// so there is nothing for the frame to prepare.
void AfxEnableControlContainer();
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPTSTR cmdLine, int nCmdShow);
