#include "tests/backup/window/WindowFixture.h"

#include "backup/skin/PictureControls.h"
#include "backup/settings/Settings.h"
#include "tests/backup/integration/support/ProgramRunner.h"

#include <commctrl.h>
#include <cstring>

IMPLEMENT_DYNCREATE(CWindowDoc)

namespace {

// The two control codes that AddVolume's devices answer; other codes fail.
const DWORD kNumberCode = 0x2D1080;
const DWORD kPropertyCode = 0x2D1400;
// Set once the window exists and cleared before it is destroyed, so messages sent during creation
// and destruction get the default handling.
FakeTray* g_tray = nullptr;
FakeMonitor* g_monitor = nullptr;

HWND MakeWindow(const wchar_t* className, const wchar_t* title, WNDPROC proc) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    // From the second test on this fails because the class already exists, which does no harm: the
    // first registration stays and names the same procedure.
    RegisterClassW(&wc);
    // Without WS_VISIBLE the window never appears on the screen, yet a search by class or title
    // still finds it.
    return CreateWindowW(className, title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

} // namespace

// Built at the first call and shared by the tests of the process, which is why SetUp clears its
// boxes and its hook.
CWindowTestApp& TestApp() {
    static CWindowTestApp app;
    return app;
}

FakeTray::FakeTray() {
    m_hwnd = MakeWindow(L"Shell_TrayWnd", L"", Proc);
    g_tray = this;
}

FakeTray::~FakeTray() {
    g_tray = nullptr;
    DestroyWindow(m_hwnd);
}

LRESULT CALLBACK FakeTray::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The operation, such as NIM_DELETE, comes in dwData and the icon's window in wParam. A record
    // shorter than Head is still listed, with callback 0 and an empty tip.
    if (message == WM_COPYDATA && g_tray) {
        // The shell's record begins with the window, the id, the flags, the
        // callback message and the tip.
        struct Head {
            LONG window;
            UINT id, flags, callback;
            WCHAR tip[128];
        } head = {};
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data->cbData >= sizeof(head))
            std::memcpy(&head, data->lpData, sizeof(head));
        // A tip that fills all 128 characters has no terminator of its own, and the conversion to
        // std::wstring needs one.
        head.tip[127] = 0;
        // The simulated clock, not the real one; 0 when no machine is installed.
        DWORD ticks = vexo::sim::SimMachine::Installed()
                          ? vexo::sim::SimMachine::Installed()->GetTickCount()
                          : 0;
        g_tray->requests.push_back({static_cast<DWORD>(data->dwData),
                                    reinterpret_cast<HWND>(wParam), head.callback, head.tip,
                                    ticks});
        return TRUE;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

FakeMonitor::FakeMonitor() {
    m_hwnd = MakeWindow(L"TApplication", kMonitorTitle, Proc);
    g_monitor = this;
}

FakeMonitor::~FakeMonitor() {
    g_monitor = nullptr;
    DestroyWindow(m_hwnd);
}

LRESULT CALLBACK FakeMonitor::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE && g_monitor) {
        ++g_monitor->closes;
        if (g_monitor->onClose)
            g_monitor->onClose();
        return 0; // stays, so that every close is seen
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void WindowTest::SetUp() {
    TestApp().boxes.clear();
    TestApp().onBox = nullptr;
    // CreateWindows takes its frame from m_pMainWnd, so a pointer left by an earlier test must not
    // remain.
    TestApp().m_pMainWnd = nullptr;
    machine.Install();
    // These globals belong to the program and outlive a test; without the reset a run or a cancel
    // in one test would change the next.
    ViewWindow = CaptionWindow = ProgressBar = nullptr;
    ReportedDiskNumber = 0;
    DiskPresent = 0;
    FirstActivation = 1;
    RemovalSeen = 0;
    BackupBusy = 0;
    CancelRequested = 0;
    BackupFailed = 0;
    TargetDriveList.clear();
    GoingDrives = 0;

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs that run at the same time out of each other's files.
    m_folder.Format(L"%svexo-window-%lu", temp, GetCurrentProcessId());
    CreateDirectoryW(m_folder, nullptr);
    LangIniPath = m_folder + L"\\LANG.ini";
    CurrentSetupIniPath = m_folder + L"\\CurrentSetup.ini";
    // Only the path is set; SetUp writes no such file.
    BackPathIniPath = m_folder + L"\\BackPath.ini";
    WriteIniString(LangIniPath, L"English", L"Text1", L"Sources:");
    WriteIniString(LangIniPath, L"English", L"Text2", L"Backup disk:");
    WriteIniString(LangIniPath, L"English", L"Text3", L"*Use the default disk*");
    WriteIniString(LangIniPath, L"English", L"Text4", L"Status:");
    WriteIniString(LangIniPath, L"Deutsch", L"Text1", L"Quellen:");
    WriteIniString(LangIniPath, L"Deutsch", L"Text2", L"Sicherungsplatte:");
    WriteIniString(LangIniPath, L"Deutsch", L"Text3", L"*Vorgabe nehmen*");
    WriteIniString(LangIniPath, L"Deutsch", L"Text4", L"Zustand:");
    WriteIniString(CurrentSetupIniPath, L"Current Lang", L"LANG", L"English");
    WriteIniString(CurrentSetupIniPath, L"Current Pos", L"x", L"20");
    WriteIniString(CurrentSetupIniPath, L"Current Pos", L"y", L"30");
    WriteIniString(CurrentSetupIniPath, L"Current Pos", L"cx", L"700");
    WriteIniString(CurrentSetupIniPath, L"Current Pos", L"cy", L"520");

    // The pictures lie beside the program, which is this test program.
    CString pictures = GetProgramFolder(nullptr) + L"Pic";
    CreateDirectoryW(pictures, nullptr);
    for (const wchar_t* name : {L"Banner01.bmp", L"Banner02.bmp", L"BannerLogo.bmp", L"Mini.bmp",
                                L"Max.bmp", L"Maxi.bmp", L"about.bmp"})
        WritePicture(pictures + L"\\" + name, 8, 8, [](int, int) { return RGB(128, 128, 128); });

    // The machine's own drives: C: stands for the backup disk's USB volume,
    // Z: is a fixed disk.
    AddVolume('C', 3, 7);
    // The numbers differ, so a button message for disk 3 names the disk of C: and not that of Z:.
    AddVolume('Z', 0, 3);
}

void WindowTest::TearDown() {
    if (m_frame && IsWindow(m_frame->m_hWnd)) {
        // A test that failed during a run leaves its worker running: it stops
        // before the window it reports to goes.
        if (m_view)
            m_view->StopWorker();
        m_frame->DestroyWindow();
    }
    // Handles what the frame's end left in the queue while the template still exists.
    Pump();
    // The template was never handed to the application object, so the fixture deletes it; the
    // pointer is null if the test made no windows.
    delete m_template;
    TestApp().m_pMainWnd = nullptr;
    // RemoveDirectoryW removes only an empty folder, so the files go first.
    for (const wchar_t* file : {L"\\LANG.ini", L"\\CurrentSetup.ini", L"\\BackPath.ini"})
        DeleteFileW(m_folder + file);
    RemoveDirectoryW(m_folder);
    LangIniPath = L"\\LANG.ini";
    CurrentSetupIniPath = L"\\CurrentSetup.ini";
    BackPathIniPath = L"\\BackPath.ini";
    ViewWindow = CaptionWindow = ProgressBar = nullptr;
}

void WindowTest::AddVolume(char letter, DWORD disk, DWORD bus) {
    auto& volume = volumes[letter];
    // The machine is given a bare pointer to the device, which the map owns. A second call for a
    // letter therefore keeps the device and only replaces its answers.
    if (!volume) {
        volume = std::make_unique<vexo::sim::SimPlainDevice>();
        machine.AddDevice(std::string("\\\\.\\") + letter + ":", volume.get());
    }
    volume->openError = 0;
    // Captured by value, because the handler runs long after these parameters are gone.
    volume->onControl = [disk, bus](DWORD code, const void*, DWORD, void* out, DWORD,
                                    DWORD* returned) -> BOOL {
        if (code == kNumberCode) {
            DWORD number[3] = {FILE_DEVICE_DISK, disk, 1};
            std::memcpy(out, number, sizeof(number));
            *returned = sizeof(number);
            return TRUE;
        }
        if (code == kPropertyCode) {
            // Writes just bytes 28 to 31 of the reply, the bus type; the rest of the caller's
            // buffer stays as it was, though 40 bytes are reported.
            std::memcpy(static_cast<BYTE*>(out) + 28, &bus, 4);
            *returned = 40;
            return TRUE;
        }
        return FALSE;
    };
}

void WindowTest::CreateWindows() {
    m_template = new CSingleDocTemplate(128, RUNTIME_CLASS(CWindowDoc), RUNTIME_CLASS(CMainFrame),
                                        RUNTIME_CLASS(CVazarurView));
    // A null path makes a new, empty document, and with it the template creates the frame and the
    // view.
    ASSERT_NE(m_template->OpenDocumentFile(nullptr), nullptr);
    m_frame = dynamic_cast<CMainFrame*>(TestApp().m_pMainWnd);
    ASSERT_NE(m_frame, nullptr);
    m_view = dynamic_cast<CVazarurView*>(m_frame->GetActiveView());
    ASSERT_NE(m_view, nullptr);
    Pump();
}

void WindowTest::SendButton(BYTE disk, BYTE state) {
    SendButtonTo(m_frame->m_hWnd, disk, state);
}

void WindowTest::SendButtonTo(HWND frame, BYTE disk, BYTE state) {
    // Six bytes: the four letters, then the disk number and the state. They can lie on the stack
    // because SendMessageW returns after the frame has handled them.
    BYTE bytes[6] = {'V', 'E', 'X', 'O', disk, state};
    COPYDATASTRUCT data = {0, sizeof(bytes), bytes};
    SendMessageW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

void WindowTest::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // MFC posts WM_QUIT when the main window goes. It is dropped so that the rest of the queue
        // is still handled and the test program carries on.
        if (msg.message == WM_QUIT)
            continue;
        // TRUE means that the message has been dealt with, so dispatching it too would handle it
        // twice.
        if (AfxGetApp() && AfxGetApp()->PreTranslateMessage(&msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

namespace {
std::wstring ItemText(HWND box, UINT lenMsg, UINT textMsg, int i) {
    LRESULT length = SendMessageW(box, lenMsg, i, 0);
    // Room for the text and its terminator: an item of five characters gets six and is cut back to
    // five below. An error answer of -1 leaves one null character and so an empty string.
    std::wstring text(length > 0 ? size_t(length) + 1 : 1, L'\0');
    SendMessageW(box, textMsg, i, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(wcslen(text.c_str()));
    return text;
}
} // namespace

std::vector<std::wstring> WindowTest::LogLines() const {
    std::vector<std::wstring> lines;
    HWND log = m_view->StatusGroup.LogList.m_hWnd;
    // An error answer of -1 makes the loop run zero times, so the result is an empty list.
    int n = int(SendMessageW(log, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        lines.push_back(ItemText(log, LB_GETTEXTLEN, LB_GETTEXT, i));
    return lines;
}

std::vector<std::wstring> WindowTest::TargetItems() const {
    std::vector<std::wstring> items;
    HWND combo = m_view->TargetGroup.TargetCombo.m_hWnd;
    int n = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        items.push_back(ItemText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, i));
    return items;
}

HWND WindowTest::Control(UINT id) const {
    HWND found = GetDlgItem(m_view->m_hWnd, int(id));
    // Controls may sit inside a group window, so each child of the view is searched when the view
    // itself has no such control. Deeper levels are not searched, and null means not found.
    for (HWND group = GetWindow(m_view->m_hWnd, GW_CHILD); !found && group;
         group = GetWindow(group, GW_HWNDNEXT))
        found = GetDlgItem(group, int(id));
    return found;
}

std::wstring WindowTest::Text(UINT id) const {
    // Holds 299 characters at most; longer text is cut. The zeroed buffer gives an empty string
    // when there is no such control.
    wchar_t text[300] = {};
    GetWindowTextW(Control(id), text, 300);
    return text;
}
