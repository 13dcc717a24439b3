/*
 * Publishes the window handle and the folders in the shared program state, then loads the settings
 * that depend on them. The frame sends its disk messages to that handle, and they hide or show the
 * frame.
 */
#include "backup/VazarurView.h"

#include "backup/BackupMessages.h"
#include "backup/ProgramState.h"
#include "backup/Settings.h"

IMPLEMENT_DYNCREATE(CVazarurView)

BEGIN_MESSAGE_MAP(CVazarurView, CView)
ON_WM_CREATE()
ON_MESSAGE(WM_DISK_REMOVED, OnDiskRemoved)
ON_MESSAGE(WM_DISK_ARRIVED, OnDiskArrived)
END_MESSAGE_MAP()

int CVazarurView::OnCreate(LPCREATESTRUCT cs) {
    if (CView::OnCreate(cs) == -1)
        return -1;
    ViewWindow = m_hWnd;
    ProgramFolder = GetProgramFolder(AfxGetApp() ? AfxGetApp()->m_hInstance : nullptr);
    DataFolder = GetDataFolder();
    UseIniIfExists(LangIniPath, DataFolder + L"\\LANG.ini");
    UseIniIfExists(CurrentSetupIniPath, DataFolder + L"\\CurrentSetup.ini");
    // This selects entry 0; RestoreWindowState afterwards moves the selection to the saved
    // language, so it must come second.
    FillLanguageList(*this);
    RestoreWindowState(*this);
    return 0;
}

LRESULT CVazarurView::OnDiskRemoved(WPARAM, LPARAM) {
    if (CFrameWnd* frame = GetParentFrame())
        frame->ShowWindow(SW_HIDE);
    return 0;
}

LRESULT CVazarurView::OnDiskArrived(WPARAM, LPARAM) {
    if (CFrameWnd* frame = GetParentFrame())
        frame->ShowWindow(SW_SHOW);
    return 0;
}
