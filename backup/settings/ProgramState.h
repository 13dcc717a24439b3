// Program-wide state of the backup program, shared by the frame, the backup
// window, the tree and the worker.
#pragma once

#include "platform/afx/Afx.h"

#include <atomic>
#include <vector>

extern HWND ViewWindow;        // the backup window, set when it is created
extern HWND CaptionWindow;     // the caption bar, set when it is created
extern HWND ProgressBar;       // the backup window's progress bar
extern int ReportedDiskNumber; // disk number of the latest button message
extern int DiskPresent;        // 1 from a disk's arrival until a removal
extern int FirstActivation;    // set until the frame's first activation
extern int RemovalSeen;        // set once a removal has been handled

// Shared with the worker thread.
extern std::atomic<int> BackupBusy;
extern std::atomic<int> CancelRequested;
extern std::atomic<int> BackupFailed;

extern std::vector<CString> TargetDriveList;
// Drive letters (bit 0 for A:) that Windows listed when a disk was reported
// removed, until Windows no longer lists them or the driver stops refusing
// their volumes.
extern DWORD GoingDrives;
extern CString ProgramFolder;       // folder of the executable, with its last backslash
extern CString DataFolder;          // common application data + "\VexoBRV"
extern CString BackPathIniPath;     // "\BackPath.ini" until the data folder holds one
extern CString LangIniPath;         // "\LANG.ini" until the data folder holds one
extern CString CurrentSetupIniPath; // "\CurrentSetup.ini" until the data folder holds one
