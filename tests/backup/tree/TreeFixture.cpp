/*
 * Sets up what the tree tests run on and drives it. A static initialiser registers the OLE set-up
 * with googletest, TestApp holds the one application object, and ScratchFolder gives each test its
 * own files. TreeWindow builds the tree inside a parent window; Find walks a path through Child,
 * which expands each level, and the box and button clicks go through BoxPoint to ClickAt.
 * BackupCopies runs the worker on the calling thread with a file layer that touches no disk.
 */
#include "tests/backup/tree/TreeFixture.h"
#include "tests/backup/integration/support/ProgramRunner.h"

#include "backup/tree/FolderWatcher.h"
#include "backup/settings/ProgramState.h"
#include "backup/worker/BackupWorker.h"

#include <objbase.h>

namespace {

class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override { OleInitialize(nullptr); }
};
::testing::Environment* const comEnvironment =
    ::testing::AddGlobalTestEnvironment(new ComEnvironment);

// Each path looks like an existing plain file and each operation succeeds, so a run goes through
// without disk access. The set drops order and repeats: a source copied twice appears once.
class RecordingFiles : public FileOperations {
public:
    std::set<std::wstring> copied;
    DWORD GetAttributes(LPCWSTR) override { return FILE_ATTRIBUTE_ARCHIVE; }
    BOOL SetAttributes(LPCWSTR, DWORD) override { return TRUE; }
    DWORD Copy(LPCWSTR source, LPCWSTR, LPPROGRESS_ROUTINE, LPVOID, DWORD) override {
        copied.insert(source);
        return 0;
    }
    void CreateFolder(LPCWSTR) override {}
    DWORD GrantAccess(LPCWSTR) override { return 0; }
};

} // namespace

CTreeTestApp& TestApp() {
    // Built on the first call and kept until the process ends, so message boxes recorded by one
    // test are still there for the next.
    static CTreeTestApp app;
    return app;
}

std::vector<CString> List(std::initializer_list<const wchar_t*> paths) {
    std::vector<CString> list;
    for (const wchar_t* path : paths)
        list.push_back(path);
    return list;
}

CString LinkFixture() {
    return L"C:\\" VEXO_LINK_FIXTURE;
}

ScratchFolder::ScratchFolder() {
    static int count = 0;
    m_path.Format(L"C:\\vexo-tree-%lu-%d", GetCurrentProcessId(), ++count);
    // Windows reuses process ids, so a folder of the same name may remain from a run that ended
    // early.
    vexotest::RemoveTree(m_path.GetString());
    CreateDirectoryW(m_path, nullptr);
}

ScratchFolder::~ScratchFolder() {
    vexotest::RemoveTree(m_path.GetString());
}

CString ScratchFolder::Folder(LPCWSTR relative) const {
    CString full = At(relative);
    SHCreateDirectoryExW(nullptr, full, nullptr);
    return full;
}

CString ScratchFolder::File(LPCWSTR relative, DWORD attributes) const {
    // CreateFileW makes no folders, so the parent must exist already. An existing file is
    // replaced.
    CString full = At(relative);
    HANDLE file =
        CreateFileW(full, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, "data", 4, &written, nullptr);
        CloseHandle(file);
    }
    if (attributes != FILE_ATTRIBUTE_NORMAL)
        SetFileAttributesW(full, attributes);
    return full;
}

void PumpFor(DWORD milliseconds) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32. The loop body runs at least once, so a time of 0 still empties the queue.
    DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // A quit is taken out and dropped, so it cannot end the pumping early.
            if (message.message == WM_QUIT)
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Sleeps up to 10 ms but wakes for new messages, which avoids a busy loop.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < milliseconds);
}

TreeWindow::TreeWindow(const CString& iniPath) {
    // MFC needs the application object before windows are made.
    TestApp();
    m_parent.CreateEx(0, nullptr, L"tree test", WS_OVERLAPPEDWINDOW, 0, 0, 900, 2000, nullptr,
                      nullptr, nullptr);
    m_tree = new CBrowserTree;
    RECT rect = {0, 0, 880, 1950};
    m_tree->Create(WS_CHILD | WS_VISIBLE, rect, &m_parent, IDC_SHELL_TREE);
    m_tree->InitShellTree();
    // Whatever selection file the machine holds is not the test's.
    BackPathIniPath = iniPath;
    m_tree->SelectionList.clear();
    m_tree->RebuildTree();
}

TreeWindow::~TreeWindow() {
    // The window goes first, because its closing messages still reach the tree object.
    Destroy();
    delete m_tree;
}

void TreeWindow::Destroy() {
    // MFC clears the handle on destruction, so a test may call this before the destructor does.
    if (m_parent.m_hWnd)
        m_parent.DestroyWindow();
}

HTREEITEM TreeWindow::Child(HTREEITEM parent, const CString& path) {
    m_tree->Expand(parent, TVE_EXPAND);
    // Other programs change drive C: meanwhile; the tests watch only their own folders.
    TreeItemData* record = m_tree->GetItemRecord(parent);
    if (record && record->Watcher && CString(record->Path) == L"C:\\") {
        delete record->Watcher;
        // The record outlives the watcher, and a later call for the same parent tests this pointer
        // again.
        record->Watcher = nullptr;
    }
    for (HTREEITEM child = m_tree->GetChildItem(parent); child;
         child = m_tree->GetNextSiblingItem(child)) {
        // The comparison is case-sensitive, so the path must be spelled as the tree spells it.
        if (PathOf(child) == path)
            return child;
    }
    return nullptr;
}

HTREEITEM TreeWindow::Find(const CString& path) {
    HTREEITEM at = m_tree->GetRootItem();
    // From the drive root down, one backslash at a time.
    CString part = path.Left(3);
    // For C:\a\b the parts are C:\, C:\a and C:\a\b. After each part i stands on the backslash,
    // and the loop's ++i steps over it.
    for (int i = 3;; ++i) {
        at = Child(at, part);
        if (!at || part == path)
            return at;
        int next = i;
        while (next < path.GetLength() && path.GetString()[next] != L'\\')
            ++next;
        part = path.Left(next);
        i = next;
    }
}

std::vector<CString> TreeWindow::ChildPaths(HTREEITEM parent) {
    std::vector<CString> paths;
    // Nothing is expanded here; an item that has not been filled yet gives only the children it
    // holds now.
    for (HTREEITEM child = m_tree->GetChildItem(parent); child;
         child = m_tree->GetNextSiblingItem(child))
        paths.push_back(PathOf(child));
    return paths;
}

void TreeWindow::ClickAt(POINT client) {
    POINT screen = client;
    ClientToScreen(m_tree->m_hWnd, &screen);
    SetCursorPos(screen.x, screen.y);
    // The button comes up at once, so that the control does not wait for a drag.
    LPARAM at = MAKELPARAM(client.x, client.y);
    m_tree->PostMessage(WM_LBUTTONUP, 0, at);
    m_tree->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    MSG message;
    // Takes out what the click left queued for the tree, while messages of the parent window stay
    // queued.
    while (PeekMessageW(&message, m_tree->m_hWnd, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

LRESULT TreeWindow::NotifyClick(HTREEITEM item) {
    POINT client = BoxPoint(item);
    POINT screen = client;
    ClientToScreen(m_tree->m_hWnd, &screen);
    // NMHDR carries no coordinates, so the cursor has to be on the box for a handler that asks
    // where the click was.
    SetCursorPos(screen.x, screen.y);
    NMHDR header = {};
    // MFC uses this handle to find the control and reflect the notification to it.
    header.hwndFrom = m_tree->m_hWnd;
    header.idFrom = IDC_SHELL_TREE;
    header.code = static_cast<UINT>(NM_CLICK);
    return m_parent.SendMessage(WM_NOTIFY, IDC_SHELL_TREE, reinterpret_cast<LPARAM>(&header));
}

POINT TreeWindow::BoxPoint(HTREEITEM item, UINT part) {
    // An item scrolled out of view has no usable rectangle, so it is scrolled in first.
    m_tree->EnsureVisible(item);
    RECT text = {};
    m_tree->GetItemRect(item, &text, TRUE);
    // With a label from x 60 and y 40 to 56, the search starts at (59, 48). If no point matches, x
    // ends at 0.
    POINT point = {text.left - 1, (text.top + text.bottom) / 2};
    // Leftwards from the label until the hit test names the part of the item.
    for (; point.x > 0; --point.x) {
        UINT flags = 0;
        if (m_tree->HitTest(point, &flags) == item && (flags & part))
            break;
    }
    return point;
}

void TreeWindow::ClickBox(HTREEITEM item) {
    ClickAt(BoxPoint(item));
}

void TreeWindow::ClickButton(HTREEITEM item) {
    ClickAt(BoxPoint(item, TVHT_ONITEMBUTTON));
}

void TreeWindow::ClickLabel(HTREEITEM item) {
    m_tree->EnsureVisible(item);
    RECT text = {};
    m_tree->GetItemRect(item, &text, TRUE);
    ClickAt(POINT{(text.left + text.right) / 2, (text.top + text.bottom) / 2});
}

std::set<std::wstring> BackupCopies(CBrowserTree& tree, const wchar_t* drive) {
    // The window's text is the drive, so a plain STATIC control can stand in for the target combo
    // box.
    HWND target =
        CreateWindowW(L"STATIC", drive, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    RecordingFiles files;
    BackupThreadArgs* args = new BackupThreadArgs;
    args->Tree = &tree;
    args->TargetCombo = target;
    args->Files = &files;
    // Both flags are set as for a run started from the window; the worker clears them when it
    // ends.
    tree.Busy = 1;
    BackupBusy = 1;
    // Called directly rather than on a new thread, so files and target outlive the run.
    BackupThreadProc(args);
    DestroyWindow(target);
    // Lets messages posted during the run be handled before the caller looks at the tree.
    PumpFor(50);
    return files.copied;
}
