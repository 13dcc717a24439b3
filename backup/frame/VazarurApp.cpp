/*
 * Lets one instance run at a time and builds its document, frame and view from a single template.
 * A named mutex decides which instance is first; a later one finds the first by the frame's title,
 * sends it a WM_COPYDATA block and ends before anything is initialised.
 */
#include "backup/frame/VazarurApp.h"

#include "backup/frame/BackupMessages.h"
#include "backup/frame/MainFrame.h"
#include "backup/window/VazarurView.h"

#include <commctrl.h>

IMPLEMENT_DYNCREATE(CVazarurDoc)

BEGIN_MESSAGE_MAP(CVazarurApp, CWinApp)
ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
ON_COMMAND(ID_FILE_NEW, CWinApp::OnFileNew)
ON_COMMAND(ID_FILE_OPEN, CWinApp::OnFileOpen)
END_MESSAGE_MAP()

void CVazarurApp::OnAppAbout() {
    CAboutDlg about;
    about.DoModal();
}

bool CVazarurApp::SendShowRequest() {
    HWND frame = FindWindowW(nullptr, kFrameTitle);
    if (!frame)
        return false;
    ButtonMessage request = {{kButtonMagic[0], kButtonMagic[1], kButtonMagic[2], kButtonMagic[3]},
                             kShowRequestDisk,
                             kShowRequestState};
    COPYDATASTRUCT data = {0, sizeof(request), &request};
    // The send returns only after the frame has answered, so the request can live on this stack.
    SendMessageW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    return true;
}

BOOL CVazarurApp::InitInstance() {
    // The mutex stays open while the first instance runs; it goes with the process.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Sample");
    // CreateMutexW returns a handle in both cases; only the error code, read before any other
    // call, tells the instances apart.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        if (!SendShowRequest())
            AfxMessageBox(L"Unable to find Window.", MB_OK);
        return FALSE;
    }

    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    if (!CWinApp::InitInstance())
        return FALSE;
    if (!AfxOleInit()) {
        AfxMessageBox(IDP_OLE_INIT_FAILED, MB_OK, 0);
        return FALSE;
    }
    AfxEnableControlContainer();
    SetRegistryKey(L"Local AppWizard-Generated Applications");
    LoadStdProfileSettings(4);

    AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CVazarurDoc),
                                          RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CVazarurView)));
    CCommandLineInfo commandLine;
    ParseCommandLine(commandLine);
    if (!ProcessShellCommand(commandLine))
        return FALSE;
    // The main window exists only once the shell command above has made it.
    m_pMainWnd->ShowWindow(SW_HIDE);
    m_pMainWnd->UpdateWindow();
    return TRUE;
}
