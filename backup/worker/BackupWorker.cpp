#include "backup/worker/BackupWorker.h"

#include <commctrl.h>
#include <cwctype>
#include <memory>

#include "backup/settings/ProgramState.h"
#include "platform/afx/AfxThread.h"
#include "platform/seam/DeviceSeam.h"

int64_t BackupStartTime = 0;

int64_t SecondsSince1970() {
    // File time counts 100 ns from 1601; 1970 is 11644473600 s later.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return int64_t(ticks / 10000000) - 11644473600LL;
}

const wchar_t kNoTargetDriveLine[] = L"No backup disk! Nothing was copied.";

namespace {

const wchar_t kBackupFolder[] = L"VexoBRV\\";
// Marks a file whose run stopped on CancelRequested before it was decided.
const int32_t kCancelled = -1;

CString WindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return CString();
    std::vector<wchar_t> text(size_t(length) + 1);
    int got = GetWindowTextW(window, text.data(), length + 1);
    return CString(text.data(), got > 0 ? got : 0);
}

// The folder that holds the path: everything before its last backslash.
CString ParentFolder(const CString& path) {
    int slash = path.ReverseFind(L'\\');
    return slash >= 0 ? path.Left(slash) : CString();
}

// Whether the source lies on the target's drive (which would copy the backup
// into itself).
bool OnTargetDrive(const CString& source, const CString& target) {
    return source.GetLength() >= 2 && source.GetString()[1] == L':' &&
           std::towupper(source.GetString()[0]) == std::towupper(target.GetString()[0]);
}

class Run {
public:
    Run(HWND targetCombo, FileOperations& files)
        : target_(WindowText(targetCombo)), haveTarget_(IsDriveRoot(target_)), files_(files) {}

    int CopyFiles(BackupTree& lists);
    // During a copy: the pending items go once the report period has passed.
    void SendPendingWhenDue();

private:
    bool MayCopy(const CString& source) const {
        return haveTarget_ && !OnTargetDrive(source, target_);
    }
    int32_t CopyOne(const CString& source, int32_t files);
    bool PrepareFolder(const CString& folder);
    void Announce(int32_t files);
    void Report(int32_t index, const CString& path, int32_t result);
    void SendPending();
    // Ends the run on CancelRequested, after the items already done.
    int Stop() {
        SendPending();
        return 0;
    }

    CString target_;
    bool haveTarget_;
    FileOperations& files_;
    BackupReport report_;
    bool announced_ = false;
    // Items done since the last report, ending with the one in report_.
    int32_t pending_ = 0;
    bool pendingSteps_ = false; // they move the progress bar
    DWORD lastSent_ = 0;        // tick count of the last report
    // The folder that the last folder step made and granted; files in a row
    // in the same folder need the step once.
    CString preparedFolder_;
};

// Makes the folder with every missing one above it and grants the users group
// access to it, unless the last step did so for the same folder; false when
// the step was skipped.
bool Run::PrepareFolder(const CString& folder) {
    if (!preparedFolder_.IsEmpty() && folder == preparedFolder_)
        return false;
    preparedFolder_.Empty();
    files_.CreateFolder(folder);
    // A folder whose grant failed is tried again with its next file.
    if (files_.GrantAccess(folder + L"\\") == 0)
        preparedFolder_ = folder;
    return true;
}

void Run::Announce(int32_t files) {
    if (announced_)
        return;
    announced_ = true;
    SendMessageW(ViewWindow, WM_BACKUP_START, reinterpret_cast<WPARAM>(&files), 0);
}

// Each report makes the worker wait for the window's thread, which under Wine
// costs more than the copy of a small file: items that only move the bar, or
// do nothing in the window, go together.
void Run::Report(int32_t index, const CString& path, int32_t result) {
    const bool steps = result == REPORT_COPIED || result == REPORT_UNCHANGED;
    if (pending_ > 0 && (result == REPORT_FAILED || steps != pendingSteps_))
        SendPending();
    report_.Finished = 0;
    report_.Index = index;
    report_.Path = path;
    report_.Result = result;
    ++pending_;
    pendingSteps_ = steps;
    if (result == REPORT_FAILED)
        SendPending();
    else
        SendPendingWhenDue();
}

void Run::SendPendingWhenDue() {
    if (pending_ > 0 && vexo::Devices().GetTickCount() - lastSent_ >= kReportPeriodMs)
        SendPending();
}

void Run::SendPending() {
    if (pending_ == 0)
        return;
    report_.Count = pending_;
    SendMessageW(ViewWindow, WM_BACKUP_REPORT, reinterpret_cast<WPARAM>(&report_), 0);
    pending_ = 0;
    lastSent_ = vexo::Devices().GetTickCount();
}

int32_t Run::CopyOne(const CString& source, int32_t files) {
    CString targetPath = BackupTargetPath(target_, source);
    CString folder = ParentFolder(targetPath);
    DWORD mode = COPY_FILE_FAIL_IF_EXISTS;
    bool accessRetryUsed = false;
    for (;;) {
        if (CancelRequested)
            return kCancelled;
        const bool folderStepRun = PrepareFolder(folder);
        Announce(files);
        DWORD error = files_.Copy(source, targetPath, CopyProgressRoutine, this, mode);
        if (error == ERROR_PATH_NOT_FOUND && !folderStepRun) {
            // The folder went after it was made: made again, as for a new one.
            preparedFolder_.Empty();
            continue;
        }
        if (error == 0) {
            // The archive attribute is cleared only once the copy is made.
            DWORD attributes = files_.GetAttributes(source);
            if (attributes != INVALID_FILE_ATTRIBUTES)
                files_.SetAttributes(source, attributes & ~DWORD(FILE_ATTRIBUTE_ARCHIVE));
            return REPORT_COPIED;
        }
        if (error == ERROR_FILE_EXISTS && mode == COPY_FILE_FAIL_IF_EXISTS) {
            DWORD attributes = files_.GetAttributes(source);
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_ARCHIVE))
                return REPORT_UNCHANGED;
            mode = COPY_FILE_RESTARTABLE; // overwrites the old copy
            continue;
        }
        if (error == ERROR_ACCESS_DENIED && !accessRetryUsed) {
            files_.SetAttributes(targetPath, FILE_ATTRIBUTE_NORMAL);
            accessRetryUsed = true;
            continue;
        }
        return REPORT_FAILED;
    }
}

int Run::CopyFiles(BackupTree& lists) {
    const int32_t n = int32_t(lists.FileList.size());
    // The bar's range travels in 16 bits.
    SendMessageW(ProgressBar, PBM_SETRANGE, 0, MAKELPARAM(0, WORD(n)));
    SendMessageW(ProgressBar, PBM_SETPOS, 0, 0);
    SendMessageW(ProgressBar, PBM_SETSTEP, 1, 0);
    BackupStartTime = SecondsSince1970();
    lastSent_ = vexo::Devices().GetTickCount();

    for (int32_t i = 0; i < n; ++i) {
        const CString& source = lists.FileList[size_t(i)];
        int32_t result = REPORT_FAILED;
        if (MayCopy(source)) {
            result = CopyOne(source, n);
            if (result == kCancelled)
                return Stop();
        } else {
            if (CancelRequested)
                return Stop();
            Announce(n);
        }
        Report(i, source, result);
    }
    if (CancelRequested)
        return Stop();

    if (lists.EmptyFoldersFound) {
        for (size_t j = 0; j < lists.EmptyFolderList.size() && !CancelRequested; ++j) {
            const CString& source = lists.EmptyFolderList[j];
            int32_t result = REPORT_FAILED;
            if (MayCopy(source)) {
                CString targetPath = BackupTargetPath(target_, source);
                files_.CreateFolder(targetPath);
                files_.GrantAccess(targetPath + L"\\");
                result = REPORT_FOLDER_MADE;
            }
            Report(n + int32_t(j), source, result);
        }
        lists.EmptyFoldersFound = 0;
        lists.EmptyFolderList.clear();
    }

    SendPending();
    report_.Finished = 1;
    SendMessageW(ViewWindow, WM_BACKUP_REPORT, reinterpret_cast<WPARAM>(&report_), 0);
    return 1;
}

} // namespace

CString BackupTargetPath(const CString& target, const CString& source) {
    if (source.GetLength() < 2)
        return target + kBackupFolder + source;
    std::wstring rest(source.GetString());
    rest.erase(1, 1);
    return target + kBackupFolder + rest.c_str();
}

bool IsDriveRoot(const CString& text) {
    const wchar_t* s = text.GetString();
    return text.GetLength() == 3 && std::iswalpha(s[0]) && s[0] < 0x80 && s[1] == L':' &&
           s[2] == L'\\';
}

DWORD CALLBACK CopyProgressRoutine(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER,
                                   DWORD, DWORD, HANDLE, HANDLE, LPVOID data) {
    if (CancelRequested)
        return PROGRESS_CANCEL;
    if (data)
        static_cast<Run*>(data)->SendPendingWhenDue();
    return PROGRESS_CONTINUE;
}

int CopyFileList(BackupTree& tree, HWND targetCombo, FileOperations& files) {
    Run run(targetCombo, files);
    return run.CopyFiles(tree);
}

UINT BackupThreadProc(LPVOID param) {
    std::unique_ptr<BackupThreadArgs> args(static_cast<BackupThreadArgs*>(param));
    BackupTree& tree = *args->Tree;
    BackupTree& lists = tree;
    for (const CString& entry : tree.SelectedPaths()) {
        if (CancelRequested)
            break;
        tree.ExpandSelection(entry);
    }
    if (lists.RootSeen) {
        // Copied: the expansion may append to the list it walks.
        std::vector<CString> roots = lists.RootEntryList;
        for (const CString& entry : roots) {
            if (CancelRequested)
                break;
            tree.ExpandSelection(entry);
        }
        lists.RootSeen = 0;
    }
    CopyFileList(tree, args->TargetCombo, *args->Files);
    lists.FileList.clear();
    lists.RootEntryList.clear();
    args.reset();
    // Only now, after the window has handled the final report.
    tree.ClearBusy();
    BackupBusy = 0;
    BackupFailed = 0;
    return 0;
}

BackupStart StartBackupThread(BackupThreadArgs* args, HANDLE* thread) {
    *thread = nullptr;
    BackupTree* tree = args->Tree;
    BackupStart refusal = BackupStart::NoThread;
    if (!IsDriveRoot(WindowText(args->TargetCombo))) {
        refusal = BackupStart::NoTargetDrive;
    } else if (CWinThread* worker = AfxBeginThread(BackupThreadProc, args, THREAD_PRIORITY_NORMAL,
                                                   0, CREATE_SUSPENDED)) {
        // A handle of our own: the thread object closes its handle when it ends.
        HANDLE process = GetCurrentProcess();
        if (DuplicateHandle(process, worker->m_hThread, process, thread, 0, FALSE,
                            DUPLICATE_SAME_ACCESS)) {
            worker->ResumeThread();
            return BackupStart::Started;
        }
        *thread = nullptr;
        // It has never run: end it and drop its object.
        TerminateThread(worker->m_hThread, 0);
        delete worker;
    }
    delete args;
    tree->ClearBusy();
    BackupBusy = 0;
    return refusal;
}
