/*
 * Carries a program from start to exit around a single CWinApp object. Its constructor records it
 * in g_app, so it must exist before AfxWinMain runs; that function calls WinInit, InitInstance and
 * then Run, whose message loop ends in ExitInstance. Settings live under a per-user registry key
 * that SetRegistryKey names, and the recent-file list is read from it on request and written back
 * at exit. Opening a document goes to the first registered template.
 */
#include "platform/afx/AfxApp.h"

#include <ole2.h>
#include <commdlg.h>
#include <cstdlib>
#include <tchar.h>

namespace {

// The one application object of the program.
CWinApp* g_app = nullptr;

const TCHAR kRecentFileSection[] = TEXT("Recent File List");

} // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp* AfxGetApp() {
    return g_app;
}

CWinApp::CWinApp(LPCTSTR appName) : m_strAppName(appName) {
    g_app = this;
}

CWinApp::~CWinApp() {
    // AddDocTemplate hands ownership to the application, so templates must be allocated with new
    // and not deleted elsewhere.
    for (CDocTemplate* docTemplate : m_templates)
        delete docTemplate;
    if (g_app == this)
        g_app = nullptr;
}

void CWinApp::WinInit(HINSTANCE instance, int nCmdShow) {
    m_hInstance = instance;
    m_nCmdShow = nCmdShow;
    if (m_strAppName.IsEmpty() && !m_strAppName.LoadString(AFX_IDS_APP_TITLE)) {
        // No title resource: the name of the executable without its extension.
        TCHAR path[MAX_PATH] = {};
        GetModuleFileName(instance, path, MAX_PATH);
        CString name(path);
        // For "C:\Dir\Pad.exe" the last backslash is at 6, so the name starts at 7 as "Pad.exe";
        // its dot at 3 then leaves "Pad". Without a backslash, -1 + 1 takes the whole path.
        name = CString(path + (name.ReverseFind(TEXT('\\')) + 1));
        int dot = name.ReverseFind(TEXT('.'));
        m_strAppName = dot < 0 ? name : name.Left(dot);
    }
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    for (HWND window = msg->hwnd; window; window = GetParent(window)) {
        if (CWnd* object = CWnd::FromHandlePermanent(window)) {
            if (object->PreTranslateMessage(msg))
                return TRUE;
        }
        // Stops at the first window that is not a child, because GetParent would go on from a
        // popup to its owner.
        if (!(GetWindowLong(window, GWL_STYLE) & WS_CHILD))
            break;
    }
    return FALSE;
}

int CWinApp::Run() {
    MSG msg;
    // GetMessage returns 0 for WM_QUIT and -1 on an error; comparing with > 0 ends the loop on
    // both.
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        if (PreTranslateMessage(&msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    m_exitCode = static_cast<int>(msg.wParam);
    return ExitInstance();
}

int CWinApp::ExitInstance() {
    if (m_profileLoaded) {
        SaveStdProfileSettings();
        // Cleared so that a second call does not write the list again.
        m_profileLoaded = false;
    }
    return m_exitCode;
}

int CWinApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT) {
    // A hidden main window would hide its box too: then the box stands alone.
    HWND owner = m_pMainWnd && m_pMainWnd->IsWindowVisible() ? m_pMainWnd->m_hWnd : nullptr;
    // With a null caption Windows shows its own default title.
    return MessageBox(owner, prompt, m_strAppName.IsEmpty() ? nullptr : m_strAppName.GetString(),
                      type);
}

void CWinApp::SetRegistryKey(LPCTSTR key) {
    m_strRegistryKey = key;
    // Copies the title as it is now, so it must be set already: call this after WinInit when the
    // constructor got no name. While either string is empty, GetAppRegistryKey returns null and
    // nothing is stored.
    m_strProfileName = m_strAppName;
}

HKEY CWinApp::GetAppRegistryKey() const {
    if (m_strRegistryKey.IsEmpty() || m_strProfileName.IsEmpty())
        return nullptr;
    CString path = CString(TEXT("Software\\")) + m_strRegistryKey + TEXT("\\") + m_strProfileName;
    HKEY key = nullptr;
    // Creates the key when it is missing and opens it otherwise. The caller must close the
    // returned handle with RegCloseKey.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
    m_recentFiles.assign(nMaxMRU, CString());
    m_profileLoaded = true;
    HKEY appKey = GetAppRegistryKey();
    if (!appKey)
        return;
    HKEY section = nullptr;
    if (RegOpenKeyEx(appKey, kRecentFileSection, 0, KEY_READ, &section) == ERROR_SUCCESS) {
        for (UINT i = 0; i < nMaxMRU; ++i) {
            CString entry;
            entry.Format(TEXT("File%u"), i + 1);
            TCHAR value[MAX_PATH] = {};
            // Holds back one character of the zeroed buffer, so the text ends in a zero even if
            // the stored value has none. A longer value makes the query fail and its slot stays
            // empty.
            DWORD size = sizeof(value) - sizeof(TCHAR);
            DWORD type = 0;
            if (RegQueryValueEx(section, entry, nullptr, &type, reinterpret_cast<BYTE*>(value),
                                &size) == ERROR_SUCCESS &&
                type == REG_SZ)
                m_recentFiles[i] = value;
        }
        RegCloseKey(section);
    }
    RegCloseKey(appKey);
}

void CWinApp::SaveStdProfileSettings() {
    HKEY appKey = GetAppRegistryKey();
    if (!appKey)
        return;
    HKEY section = nullptr;
    if (RegCreateKeyEx(appKey, kRecentFileSection, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_READ | KEY_WRITE, nullptr, &section, nullptr) == ERROR_SUCCESS) {
        for (size_t i = 0; i < m_recentFiles.size(); ++i) {
            CString entry;
            entry.Format(TEXT("File%u"), static_cast<unsigned>(i + 1));
            const CString& file = m_recentFiles[i];
            // An empty slot removes its value, so an old entry does not come back at the next
            // start. A written size counts the terminator: "a.txt" is stored as 6 characters.
            if (file.IsEmpty())
                RegDeleteValue(section, entry);
            else
                RegSetValueEx(section, entry, 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(file.GetString()),
                              static_cast<DWORD>((file.GetLength() + 1) * sizeof(TCHAR)));
        }
        RegCloseKey(section);
    }
    RegCloseKey(appKey);
}

void CWinApp::AddDocTemplate(CDocTemplate* docTemplate) {
    m_templates.push_back(docTemplate);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    for (int i = 1; i < __argc; ++i) {
        LPCTSTR arg = __targv[i];
        if (arg[0] == TEXT('/') || arg[0] == TEXT('-'))
            continue; // no switches are known
        // Only the first argument that is not a switch is taken; later ones are ignored. With
        // none, the command stays FileNew.
        if (info.m_strFileName.IsEmpty()) {
            info.m_strFileName = arg;
            info.m_nShellCommand = CCommandLineInfo::FileOpen;
        }
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
    if (info.m_nShellCommand == CCommandLineInfo::FileNothing)
        return TRUE;
    if (m_templates.empty())
        return FALSE;
    // A null path asks the template for a new document.
    LPCTSTR path = info.m_nShellCommand == CCommandLineInfo::FileOpen
                       ? info.m_strFileName.GetString()
                       : nullptr;
    return m_templates.front()->OpenDocumentFile(path) != nullptr;
}

CDocument* CWinApp::OpenDocumentFile(LPCTSTR path) {
    return m_templates.empty() ? nullptr : m_templates.front()->OpenDocumentFile(path);
}

void CWinApp::OnFileNew() {
    OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
    CString name;
    if (DoPromptFileName(name, TRUE))
        OpenDocumentFile(name);
}

BOOL CWinApp::DoPromptFileName(CString& fileName, BOOL open) {
    TCHAR path[MAX_PATH] = {};
    // Puts the proposal into the dialog's edit buffer, cut to MAX_PATH - 1 characters. fileName
    // itself changes only after the user confirms.
    lstrcpyn(path, fileName, MAX_PATH);
    OPENFILENAME ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    // The filter list must end in two zeros: one is written out, the other is the literal's own
    // terminator.
    ofn.lpstrFilter = TEXT("All Files (*.*)\0*.*\0");
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_HIDEREADONLY | (open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
    if (!(open ? GetOpenFileName(&ofn) : GetSaveFileName(&ofn)))
        return FALSE;
    fileName = path;
    return TRUE;
}

void CWinApp::CloseAllDocuments(BOOL bEndSession) {
    for (CDocTemplate* docTemplate : m_templates)
        docTemplate->CloseAllDocuments(bEndSession);
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT helpId) {
    if (CWinApp* app = AfxGetApp())
        return app->DoMessageBox(text, type, helpId);
    return MessageBox(nullptr, text, nullptr, type);
}

int AfxMessageBox(UINT idPrompt, UINT type, UINT helpId) {
    CString text;
    text.LoadString(idPrompt);
    // A help id of -1 means none was given, and the prompt's string id takes its place.
    return AfxMessageBox(text, type, helpId == UINT(-1) ? idPrompt : helpId);
}

BOOL AfxOleInit() {
    // OleInitialize returns S_FALSE when OLE is already initialised on this thread, which also
    // counts as success here.
    return SUCCEEDED(OleInitialize(nullptr));
}

void AfxEnableControlContainer() {}

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPTSTR, int nCmdShow) {
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    app->WinInit(instance, nCmdShow);
    // A refused start never enters the message loop: the main window, if one was made, is
    // destroyed, and ExitInstance still runs to save a loaded recent-file list.
    if (!app->InitInstance()) {
        if (app->m_pMainWnd)
            app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}
