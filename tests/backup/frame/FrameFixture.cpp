/*
 * Opens a real frame, document and view through an MFC single-document template and lets tests
 * look at what the frame does. SetUp resets the recordings and the program's globals before it
 * creates the frame. The view's handlers then log through Record into CRecordingView::calls, which
 * ViewMessages reduces to message numbers. RecordingWindow stands for a foreign top-level window
 * and logs what it is sent. The call list, the application object and the globals are shared by
 * the tests of a process, so each test relies on that reset.
 */
#include "tests/backup/frame/FrameFixture.h"

#include "tests/backup/integration/support/ProgramRunner.h"

#include <cstring>

IMPLEMENT_DYNCREATE(CRecordingView)
IMPLEMENT_DYNCREATE(CRecordingDoc)

std::vector<ViewCall> CRecordingView::calls;
std::function<void(HWND)> CRecordingView::duringCreation;

BEGIN_MESSAGE_MAP(CRecordingView, CView)
ON_WM_CREATE()
ON_MESSAGE(WM_DISK_REMOVED, OnRemoved)
ON_MESSAGE(WM_DISK_ARRIVED, OnArrived)
ON_MESSAGE(WM_BUTTON_PRESSED, OnPressed)
ON_MESSAGE(WM_DEVICE_CHANGED, OnDeviceChanged)
END_MESSAGE_MAP()

int CRecordingView::OnCreate(LPCREATESTRUCT cs) {
    if (CView::OnCreate(cs) == -1)
        return -1;
    ViewWindow = m_hWnd;
    if (duringCreation)
        duringCreation(::GetParent(m_hWnd));
    return 0;
}

void CRecordingView::Record(UINT message, const DeviceChangeRecord& record) {
    CFrameWnd* frame = GetParentFrame();
    // DiskPresent and the visibility are read while the message is being handled, so a test can
    // check in which order the frame changes its state, shows itself and tells the view.
    calls.push_back({message, DiskPresent, frame && frame->IsWindowVisible() != FALSE, record});
}

LRESULT CRecordingView::OnRemoved(WPARAM, LPARAM) {
    Record(WM_DISK_REMOVED, {});
    return 0;
}

LRESULT CRecordingView::OnArrived(WPARAM, LPARAM) {
    Record(WM_DISK_ARRIVED, {});
    return 0;
}

LRESULT CRecordingView::OnPressed(WPARAM, LPARAM) {
    Record(WM_BUTTON_PRESSED, {});
    return 0;
}

LRESULT CRecordingView::OnDeviceChanged(WPARAM wParam, LPARAM) {
    // wParam is the address of the sender's record. Record stores a copy, so tests can read it
    // after the send has returned.
    Record(WM_DEVICE_CHANGED, *reinterpret_cast<const DeviceChangeRecord*>(wParam));
    return 0;
}

CTestApp& TestApp() {
    static CTestApp app;
    return app;
}

RecordingWindow::RecordingWindow(const wchar_t* className, const wchar_t* title) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    m_hwnd = CreateWindowW(className, title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           wc.hInstance, nullptr);
    // Messages sent inside CreateWindowW arrive before this pointer is set, so Proc hands them to
    // DefWindowProcW unrecorded.
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

RecordingWindow::~RecordingWindow() {
    // Cleared first, so that the messages DestroyWindow sends do not reach an object that is going
    // away.
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hwnd);
}

LRESULT CALLBACK RecordingWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message >= WM_USER) {
        self->messages.push_back(message);
        return 0;
    }
    if (self && message == WM_CLOSE) {
        if (self->onMessage)
            self->onMessage(message);
        self->messages.push_back(message);
        return 0; // stays, so that a test can see every close
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void FrameTest::SetUp() {
    CTestApp& app = TestApp();
    app.boxes.clear();
    // The template makes its new frame the main window only when there is none, and SetUp reads
    // the frame back from here.
    app.m_pMainWnd = nullptr;
    CRecordingView::calls.clear();
    ViewWindow = nullptr;
    CaptionWindow = nullptr;
    ReportedDiskNumber = 0;
    DiskPresent = 0;
    FirstActivation = 1;
    BackupBusy = 0;
    CancelRequested = 0;
    // An empty folder: the frame's start of the monitor finds nothing there.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    ProgramFolder = CString(temp) + L"vexo-no-monitor\\";
    CreateDirectoryW(ProgramFolder, nullptr);

    m_template = new CSingleDocTemplate(128, RUNTIME_CLASS(CRecordingDoc),
                                        RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CRecordingView));
    ASSERT_NE(m_template->OpenDocumentFile(nullptr), nullptr);
    m_frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    ASSERT_NE(m_frame, nullptr);
    m_hwnd = m_frame->m_hWnd;
    // The program's message loop runs once the frame has been made.
    vexotest::PumpMessages();
}

void FrameTest::TearDown() {
    // A test may have closed the frame itself, and after a failed SetUp the handle is still null.
    if (IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
    // The document is tied to the template until the frame's destruction deletes it, so the
    // template goes last.
    delete m_template;
    TestApp().m_pMainWnd = nullptr;
    // Also drops a WM_QUIT left by the frame's end, which the next test would otherwise find.
    vexotest::PumpMessages();
}

LRESULT FrameTest::SendButton(const void* data, DWORD size) {
    COPYDATASTRUCT cds = {0, size, const_cast<void*>(data)};
    return SendMessageW(m_hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

LRESULT FrameTest::SendButton(const char* magic, BYTE disk, BYTE state) {
    BYTE bytes[6];
    // Takes exactly four bytes without a terminator: "VEXO", 2, 0 gives 56 45 58 4F 02 00.
    std::memcpy(bytes, magic, 4);
    bytes[4] = disk;
    bytes[5] = state;
    return SendButton(bytes, sizeof(bytes));
}

std::vector<UINT> FrameTest::ViewMessages() const {
    std::vector<UINT> messages;
    for (const ViewCall& call : CRecordingView::calls)
        messages.push_back(call.message);
    return messages;
}
