/*
 * Gives the shared state its start values: no windows, no disk present, nothing busy.
 * FirstActivation alone starts set, which turns the frame's first activation into a hide.
 */
#include "backup/settings/ProgramState.h"

HWND ViewWindow = nullptr;
HWND CaptionWindow = nullptr;
HWND ProgressBar = nullptr;
int ReportedDiskNumber = 0;
int DiskPresent = 0;
int FirstActivation = 1;
int RemovalSeen = 0;

std::atomic<int> BackupBusy{0};
std::atomic<int> CancelRequested{0};
std::atomic<int> BackupFailed{0};

std::vector<CString> TargetDriveList;
DWORD GoingDrives = 0;
CString ProgramFolder;
CString DataFolder;
CString BackPathIniPath(L"\\BackPath.ini");
CString LangIniPath(L"\\LANG.ini");
CString CurrentSetupIniPath(L"\\CurrentSetup.ini");
