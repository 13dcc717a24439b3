/*
 * Runs the real backup worker thread against a test window and, by default, files kept only in
 * memory. RunBackup starts the thread and pumps messages on the test's own thread; the worker's
 * messages arrive in Proc, which finds the running test through current_ and adds them to its
 * lists. FakeFiles holds files as map entries and can be told to fail. SetUp must come before
 * RunBackup, as it makes the windows and resets the global flags.
 */
#include "tests/backup/worker/WorkerFixture.h"

#include <commctrl.h>

namespace {
CTestApp g_app;
const wchar_t kReceiverClass[] = L"VexoWorkerTestReceiver";
} // namespace

CTestApp& TestApp() {
    return g_app;
}

WorkerTest* WorkerTest::current_ = nullptr;

DWORD FakeFiles::GetAttributes(LPCWSTR path) {
    auto found = files.find(path);
    if (found == files.end() || unreadable.count(path))
        return INVALID_FILE_ATTRIBUTES;
    return found->second;
}

BOOL FakeFiles::SetAttributes(LPCWSTR path, DWORD attributes) {
    // Logged even when the path does not exist, so a test also sees the attempt to make a copy
    // normal that was refused before it was ever made.
    attributeWrites.emplace_back(path, attributes);
    auto found = files.find(path);
    if (found == files.end())
        return FALSE;
    found->second = attributes;
    return TRUE;
}

DWORD FakeFiles::Copy(LPCWSTR source, LPCWSTR target, LPPROGRESS_ROUTINE progress, LPVOID data,
                      DWORD flags) {
    copies.push_back({source, target, flags});
    if (onCopy)
        onCopy(source);
    auto scripted = errors.find(source);
    // A used-up script stays in the map as an empty queue, and the normal rules apply again: with
    // {5} the first attempt gives 5 and the second copies.
    if (scripted != errors.end() && !scripted->second.empty()) {
        DWORD error = scripted->second.front();
        scripted->second.pop_front();
        return error;
    }
    auto from = files.find(source);
    if (from == files.end())
        return ERROR_FILE_NOT_FOUND;
    auto to = files.find(target);
    if (to != files.end()) {
        // This check goes first, so a read-only copy answers the first attempt with
        // ERROR_FILE_EXISTS and refuses only the overwrite.
        if (flags & COPY_FILE_FAIL_IF_EXISTS)
            return ERROR_FILE_EXISTS;
        if (to->second & FILE_ATTRIBUTE_READONLY)
            return ERROR_ACCESS_DENIED;
    }
    const auto chunked = chunks.find(source);
    const int n = chunked != chunks.end() ? chunked->second : 1;
    LARGE_INTEGER size = {}, done = {};
    for (int i = 0; i < n; ++i) {
        // A cancel returns before the target is entered in the map, so no copy is left.
        if (progress(size, done, size, done, 1, CALLBACK_CHUNK_FINISHED, nullptr, nullptr, data) ==
            PROGRESS_CANCEL)
            return ERROR_REQUEST_ABORTED;
    }
    if (onCopyDone)
        onCopyDone(source);
    files[target] = from->second;
    return 0;
}

LRESULT CALLBACK WorkerTest::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WorkerTest* test = current_;
    if (test != nullptr) {
        if (message == WM_BACKUP_START) {
            test->starts.push_back(*reinterpret_cast<int*>(wParam));
            return 1;
        }
        if (message == WM_BACKUP_REPORT) {
            auto* report = reinterpret_cast<BackupReport*>(wParam);
            // As the window does: a failed item marks the run failed.
            if (report->Finished == 0 && report->Result == REPORT_FAILED)
                BackupFailed = 1;
            // The flags are read at this moment, after the line above, so a failed item's own
            // entry already shows backupFailed as 1.
            test->reports.push_back({report->Finished, report->Index, report->Path.GetString(),
                                     report->Result, BackupBusy, BackupFailed, test->tree.busy,
                                     report->Count});
            return 1;
        }
        if (message == PBM_SETRANGE || message == PBM_SETPOS || message == PBM_SETSTEP) {
            // PBM_SETRANGE carries its value in lParam, the other two in wParam.
            test->progress.emplace_back(message, message == PBM_SETRANGE ? lParam : LPARAM(wParam));
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void WorkerTest::SetUp() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kReceiverClass;
    // From the second test in a process on, the class exists already and this call fails; the
    // first registration still serves.
    RegisterClassW(&wc);
    current_ = this;
    clock.Install();
    window_ = CreateWindowW(kReceiverClass, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                            wc.hInstance, nullptr);
    combo_ = CreateWindowW(L"STATIC", L"E:\\", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           wc.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    ViewWindow = window_;
    ProgressBar = window_;
    BackupBusy = 0;
    BackupFailed = 0;
    CancelRequested = 0;
    TestApp().boxes.clear();
}

void WorkerTest::TearDown() {
    DestroyWindow(window_);
    DestroyWindow(combo_);
    ViewWindow = nullptr;
    ProgressBar = nullptr;
    current_ = nullptr;
    CancelRequested = 0;
}

BackupStart WorkerTest::RunBackup() {
    tree.busy = 1;
    BackupBusy = 1;
    auto* args = new BackupThreadArgs;
    args->Window = window_;
    args->Tree = &tree;
    args->TargetCombo = combo_;
    args->Files = files;
    HANDLE thread = nullptr;
    BackupStart started = StartBackupThread(args, &thread);
    if (started != BackupStart::Started) {
        EXPECT_EQ(thread, nullptr);
        return started;
    }
    DWORD begin = GetTickCount();
    for (;;) {
        // The worker waits in its reports for this thread, so waiting on the handle alone would
        // block both. The one-second limit lets the deadline below be checked when no message
        // comes.
        DWORD wait = MsgWaitForMultipleObjects(1, &thread, FALSE, 1000, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0)
            break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (GetTickCount() - begin > 120000) {
            ADD_FAILURE() << "the worker did not end";
            break;
        }
    }
    // Starts at 1 so that a failed query cannot pass as exit code 0.
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
    return started;
}
