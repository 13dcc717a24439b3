// Watches one expanded folder of the shell tree on a thread of its own and
// reports files and folders created, deleted or renamed in it to the tree.
#pragma once

#include "platform/afx/Afx.h"

#include <commctrl.h>

#include <atomic>

// Watcher to tree: sent with the folder's item and the notification buffer.
const UINT WM_FOLDER_CHANGED = 1239;
// Watcher to tree: posted after each WM_FOLDER_CHANGED.
const UINT WM_FOLDER_REBUILD = 1241;
// Size of the notification buffer that WM_FOLDER_CHANGED points into.
const DWORD kNotificationBytes = 552;

class FolderWatcher {
public:
    // Starts the thread at once.
    FolderWatcher(const CString& path, HWND treeWindow, HTREEITEM item);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Asks the thread to end; it sends and posts nothing from then on.
    void RequestStop();
    // Asks and waits for the end of the thread, delivering what other threads
    // send to this one meanwhile.
    void Stop();

    HANDLE Thread = nullptr;
    CString Path;
    HWND TreeWindow = nullptr;
    HTREEITEM Item = nullptr;
    std::atomic<void*> LastNotification{nullptr};
    std::atomic<int> StopRequested{0};

private:
    static unsigned __stdcall WatchThreadProc(void* parameter);
    static void WatchFolder(FolderWatcher* watcher);

    HANDLE m_stopEvent = nullptr;
};
