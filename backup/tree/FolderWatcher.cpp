/*
 * Runs a thread per object that reads a folder's change notifications and hands each filled buffer
 * to the tree window. RequestStop raises StopRequested before it signals the stop event, so a loop
 * woken by the event finds the flag set. A round with changes sends WM_FOLDER_CHANGED, posts
 * WM_FOLDER_REBUILD and then pauses. Stop joins the thread, and the destructor closes the stop
 * event only afterwards, since the loop waits on it.
 */
#include "backup/tree/FolderWatcher.h"

#include "backup/tree/BrowserTree.h"

#include <process.h>

namespace {

const DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
const DWORD kSettleMilliseconds = 1000;

} // namespace

int NeedsRebuild = 0;

FolderWatcher::FolderWatcher(const CString& path, HWND treeWindow, HTREEITEM item)
    : Path(path), TreeWindow(treeWindow), Item(item) {
    m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Without the event no thread starts; Thread stays null and Stop returns at once.
    if (!m_stopEvent)
        return;
    uintptr_t thread =
        _beginthreadex(nullptr, 0, &FolderWatcher::WatchThreadProc, this, 0, nullptr);
    Thread = reinterpret_cast<HANDLE>(thread);
}

FolderWatcher::~FolderWatcher() {
    Stop();
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
}

void FolderWatcher::RequestStop() {
    StopRequested = 1;
    if (m_stopEvent)
        SetEvent(m_stopEvent);
}

void FolderWatcher::Stop() {
    RequestStop();
    if (!Thread)
        return;
    // The thread may be inside its send to this thread's tree window.
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(1, &Thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woken != WAIT_OBJECT_0 + 1)
            break;
        MSG message;
        // Peeking is what delivers the pending sent message, which lets the blocked SendMessageW
        // return; PM_NOREMOVE leaves posted messages queued.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(Thread);
    Thread = nullptr;
}

unsigned __stdcall FolderWatcher::WatchThreadProc(void* parameter) {
    if (parameter)
        WatchFolder(static_cast<FolderWatcher*>(parameter));
    return 0;
}

void FolderWatcher::WatchFolder(FolderWatcher* watcher) {
    HANDLE folder = CreateFileW(
        watcher->Path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    alignas(DWORD) BYTE buffer[kNotificationBytes];
    while (overlapped.hEvent && !watcher->StopRequested) {
        ResetEvent(overlapped.hEvent);
        if (!ReadDirectoryChangesW(folder, buffer, kNotificationBytes, FALSE, kNotifyFilter,
                                   nullptr, &overlapped, nullptr))
            break;
        HANDLE waits[2] = {overlapped.hEvent, watcher->m_stopEvent};
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        DWORD bytes = 0;
        if (watcher->StopRequested) {
            // The pending read still uses overlapped and buffer, both on this stack, so the
            // cancelled request must have finished before the function returns.
            CancelIo(folder);
            GetOverlappedResult(folder, &overlapped, &bytes, TRUE);
            break;
        }
        if (!GetOverlappedResult(folder, &overlapped, &bytes, FALSE))
            break;
        if (bytes == 0)
            continue; // more changes than the buffer holds
        watcher->LastNotification = buffer;
        // The send blocks until the tree has handled the buffer, so the next read cannot overwrite
        // it meanwhile.
        SendMessageW(watcher->TreeWindow, WM_FOLDER_CHANGED,
                     reinterpret_cast<WPARAM>(watcher->Item), reinterpret_cast<LPARAM>(buffer));
        if (watcher->StopRequested)
            break;
        PostMessageW(watcher->TreeWindow, WM_FOLDER_REBUILD,
                     reinterpret_cast<WPARAM>(watcher->Item), reinterpret_cast<LPARAM>(buffer));
        // Spaces reports a second apart, yet a stop request ends the pause at once.
        if (WaitForSingleObject(watcher->m_stopEvent, kSettleMilliseconds) == WAIT_OBJECT_0)
            break;
    }
    if (overlapped.hEvent)
        CloseHandle(overlapped.hEvent);
    CloseHandle(folder);
}
