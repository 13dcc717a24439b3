// The backup window: the whole client area of the hidden frame. It holds the
// caption bar and pictures along the top, the shell tree where the sources
// are ticked, the language, target-drive and status panels, the progress bar
// and the "Refresh" button. It reacts to the frame's disk and button
// messages, keeps the notification-area icon with its menu, starts backups
// and shows the worker's reports.
#pragma once

#include "backup/frame/BackupMessages.h"
#include "backup/frame/MainFrame.h"
#include "backup/tree/BrowserTree.h"
#include "backup/skin/CaptionBar.h"
#include "backup/skin/GroupBoxes.h"
#include "backup/skin/PictureControls.h"
#include "platform/afx/Afx.h"
#include "platform/afx/AfxProgressCtrl.h"

// Control ids of the window's own controls.
const UINT IDC_REFRESH = 1700;
const UINT IDC_PUSH = 111;
const UINT IDC_PROGRESS = 1701;
const UINT IDC_VERSION = 1702;
const UINT IDC_BANNER = 1600;
const UINT IDC_CAPTION = 1601;
const UINT IDC_LOGO = 1602;
const UINT IDC_LANGUAGE_GROUP = 1400;
const UINT IDC_TARGET_GROUP = 1401;
const UINT IDC_STATUS_GROUP = 1402;

// The notification icon's menu and its commands.
const UINT IDR_TRAY_MENU = 130;
const UINT IDI_TRAY_ICON = 154;
const UINT ID_TRAY_SHOWUI = 32771;
const UINT ID_TRAY_EXIT = 32772;
const UINT ID_TRAY_ABOUT = 32773;
// The shell to the window, for the notification icon: lParam is the mouse message.
const UINT WM_TRAY_NOTIFY = 2025;

const wchar_t kTrayTip[] = L" Brelvo ";
const wchar_t kNothingTickedText[] = L"Please Choice at least One Item ! ";
const wchar_t kPreparingLine[] = L"Preparing Copy Files....";

// How long an arrival waits for Windows to mount the disk's volumes.
const DWORD kArrivalWaitMs = 2000;

class CVazarurView : public CView {
    DECLARE_DYNCREATE(CVazarurView)

public:
    CVazarurView();
    ~CVazarurView() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // Keys pressed in the tree do nothing.
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // NIM_ADD or NIM_DELETE of the window's notification icon.
    BOOL ShowTrayIcon(DWORD operation);
    // Starts a backup of the ticked paths to the chosen target drive.
    void StartBackup();
    // Handles the thread's waiting messages; a quit met here is posted again.
    static void PumpMessages();
    // Waits for the handle while handling messages, so that a worker that
    // reports to this thread can end; a quit met meanwhile is posted again
    // when the wait is over.
    static void WaitWithMessagePump(HANDLE handle);
    // Asks a running backup to stop and waits until its thread has ended.
    void StopWorker();
    // Saves what the window's close saves: the ticked paths.
    void SaveForClose();

    CBrowserTree Tree;
    CStatic SourceLabel;
    CHeadPic Banner;
    CHeadPic2 Logo;
    CTitleStatic Caption;
    CFont Font9;
    CFont Font93;
    HANDLE WorkerThread = nullptr;
    // The disk whose drives the target box lists; -1 before the first listing.
    int TargetsDiskNumber = -1;
    CButton RefreshButton;
    CButton PushButton;
    CBrush BackgroundBrush;
    TestGroupBox StatusGroup;
    LangGroupBox LanguageGroup;
    BackupDiskGroupBox TargetGroup;
    CStatic VersionText;
    CProgressCtrl Progress;

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, POINT point);
    LRESULT OnBackupReport(WPARAM wParam, LPARAM lParam);
    LRESULT OnBackupStart(WPARAM wParam, LPARAM lParam);
    void OnExit();
    void OnShowUI();
    void OnAbout();
    void OnRefresh();
    void OnPush();

    DECLARE_MESSAGE_MAP()

private:
    void OnTrayNotify(UINT mouseMessage);
    void OnDiskRemoved();
    void OnDiskArrived();
    void OnButtonPressed();
    // Lists the drives of the reported disk in the target box.
    void RefreshTargets();
    void OnDeviceChanged(const DeviceChangeRecord* record);
    void OnLanguageChanged();
    void ShowFrame(int nCmdShow);
    // Moves the control to (x, y) with its size, or with the given width or height.
    static void Place(CWnd& control, int x, int y, int cx = -1, int cy = -1);
    void AddLogLine(LPCWSTR line);
    void CloseWorkerThread();
    CMainFrame* MainFrame() const;

    CFont m_versionFont;
};
