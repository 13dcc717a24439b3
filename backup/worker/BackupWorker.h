// One backup run on a worker thread: the tree's ticked paths become a list of
// files and empty folders, every file is copied below "VexoBRV" on the target
// drive when it has no copy yet or its archive attribute says it changed, and
// each item and the end of the run are reported to the backup window.
#pragma once

#include "platform/afx/Afx.h"

#include <cstdint>
#include <vector>

#include "backup/worker/FileOperations.h"

// Worker to backup window, sent with SendMessageW to ViewWindow.
const UINT WM_BACKUP_REPORT = 1280; // wParam: the run's BackupReport
const UINT WM_BACKUP_START = 1281;  // wParam: an int holding the number of files

// Result of an item report.
const int32_t REPORT_FAILED = 0;
const int32_t REPORT_COPIED = 1;
const int32_t REPORT_FOLDER_MADE = 2;
const int32_t REPORT_UNCHANGED = 3;

// An item report stands for Count items in a row, Index - Count + 1 to Index,
// that all move the progress bar (copied or unchanged files) or all do not
// (folders made); Path and Result are those of the last. A failed item is
// reported alone.
struct BackupReport {
    int32_t Finished = 0; // 1 for the final report of the run
    int32_t Index = 0;    // i for file i, files + j for empty folder j
    CString Path;         // the item's source path
    int32_t Result = REPORT_FAILED;
    int32_t Count = 1;
};

// Items that need no line in the log are reported together: a report goes to
// the window once this long has passed since the last one, also during a long
// copy, before a failed item and at the end of the run.
const DWORD kReportPeriodMs = 50;

// What a run needs of the shell tree: the work lists that its expansion fills
// and the run consumes. Nothing else changes them while the tree is busy.
class BackupTree {
public:
    virtual ~BackupTree() = default;
    // The ticked paths, in list order.
    virtual std::vector<CString> SelectedPaths() const = 0;
    // Appends the files, empty folders and root entries below the path to the
    // lists below, setting the flags.
    virtual void ExpandSelection(const CString& path) = 0;
    // Clears the tree's Busy, so that its check boxes take clicks again.
    virtual void ClearBusy() = 0;

    std::vector<CString> FileList;
    std::vector<CString> RootEntryList;
    std::vector<CString> EmptyFolderList;
    int RootSeen = 0;          // a drive root was expanded
    int EmptyFoldersFound = 0; // EmptyFolderList was appended to
};

// The start record of a run; the worker deletes it.
struct BackupThreadArgs {
    HWND Window = nullptr; // the backup window (reports go to ViewWindow)
    BackupTree* Tree = nullptr;
    HWND TargetCombo = nullptr; // the target-drive box; only its text is read
    FileOperations* Files = &WindowsFileOperations();
};

// Start of the run's copy phase, seconds since 1970 (UTC).
extern int64_t BackupStartTime;
// The current time in seconds since 1970 (UTC), from the system clock: the
// run-time library of Windows 2000 has no 64-bit time.
int64_t SecondsSince1970();

// The log line of a backup refused for want of a target drive.
extern const wchar_t kNoTargetDriveLine[];

// The copy of source below target root T: T + "VexoBRV\" + source without
// its drive colon. A source shorter than two characters is taken unchanged.
CString BackupTargetPath(const CString& target, const CString& source);
// Whether the text is a drive root: a letter, a colon and a backslash.
bool IsDriveRoot(const CString& text);

// Thread entry; deletes the record; always 0.
UINT BackupThreadProc(LPVOID args);
// The copy phase: 1 when the run went to its end, 0 when it stopped on
// CancelRequested between files.
int CopyFileList(BackupTree& tree, HWND targetCombo, FileOperations& files);
// Progress routine of every copy (data: the run): cancels it once
// CancelRequested is set; sends the items done before it once the report
// period has passed, so that the bar moves during a long copy.
DWORD CALLBACK CopyProgressRoutine(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER,
                                   DWORD, DWORD, HANDLE, HANDLE, LPVOID);

enum class BackupStart { Started, NoTargetDrive, NoThread };
// Starts a run for the record, whose tree's Busy and BackupBusy the caller has
// set. Started: *thread is a handle of the worker that the caller closes after
// its last wait. Otherwise nothing was touched, the record is deleted, the
// tree's Busy and BackupBusy are cleared again and *thread is null; for
// NoTargetDrive the window logs kNoTargetDriveLine.
BackupStart StartBackupThread(BackupThreadArgs* args, HANDLE* thread);
