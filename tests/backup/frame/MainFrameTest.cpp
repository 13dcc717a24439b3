// The frame's shape, its other messages, and the monitor's close on every way out.
#include "tests/backup/frame/FrameFixture.h"

#include "tests/backup/integration/support/ProgramRunner.h"

#include <dbt.h>

TEST_F(FrameTest, IsHiddenTitledAndBare) {
    wchar_t title[64] = {};
    GetWindowTextW(m_hwnd, title, 64);
    EXPECT_STREQ(title, L"ButtonManager@Vexo");
    EXPECT_EQ(FindWindowW(nullptr, L"ButtonManager@Vexo"), m_hwnd);
    EXPECT_FALSE(IsWindowVisible(m_hwnd));
    EXPECT_EQ(FirstActivation, 0);
    EXPECT_EQ(GetMenu(m_hwnd), nullptr);
    LONG style = GetWindowLongW(m_hwnd, GWL_STYLE);
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so 0 means that both bits are off.
    EXPECT_EQ(style & WS_CAPTION, 0);
    EXPECT_NE(style & WS_THICKFRAME, 0);
    // GetMenuState gives -1 for an item that does not exist, so Close must be absent and not
    // merely greyed.
    EXPECT_EQ(GetMenuState(GetSystemMenu(m_hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND), UINT(-1));
    EXPECT_EQ(ViewWindow, m_frame->GetActiveView()->m_hWnd);
}

TEST_F(FrameTest, LaterActivationsShowAsAsked) {
    // SetUp has used up the first activation, the one that leaves the frame hidden, so this one
    // must obey its SW_SHOW.
    m_frame->ActivateFrame(SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(m_hwnd));
}

TEST_F(FrameTest, ForwardsEveryDeviceChangeAndGrantsIt) {
    DEV_BROADCAST_HDR header = {sizeof(header), DBT_DEVTYP_VOLUME, 0};
    const UINT events[] = {DBT_DEVICEARRIVAL, DBT_DEVICEQUERYREMOVE, DBT_DEVICEREMOVECOMPLETE,
                           DBT_DEVNODES_CHANGED};
    for (UINT event : events) {
        SCOPED_TRACE(event);
        CRecordingView::calls.clear();
        // DBT_DEVNODES_CHANGED carries no data. The other events pass a header, whose address must
        // reach the record unchanged.
        LPARAM data = event == DBT_DEVNODES_CHANGED ? 0 : reinterpret_cast<LPARAM>(&header);
        // TRUE grants the request, which matters for DBT_DEVICEQUERYREMOVE: BROADCAST_QUERY_DENY
        // would block the removal.
        EXPECT_EQ(SendMessageW(m_hwnd, WM_DEVICECHANGE, event, data), TRUE);
        ASSERT_EQ(CRecordingView::calls.size(), 1u);
        EXPECT_EQ(CRecordingView::calls[0].record.Data, static_cast<DWORD_PTR>(data));
        EXPECT_EQ(CRecordingView::calls[0].record.EventType, event);
    }
}

TEST_F(FrameTest, MinimiseHidesInstead) {
    ShowWindow(m_hwnd, SW_SHOW);
    SendMessageW(m_hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // Both checks are needed, because a minimised window still counts as visible.
    EXPECT_FALSE(IsWindowVisible(m_hwnd));
    EXPECT_FALSE(IsIconic(m_hwnd));
}

TEST_F(FrameTest, TracksAtLeast640By400AndMaximisesToTheWorkArea) {
    MINMAXINFO info = {};
    // Sent by hand with a zeroed structure, so the values checked are those the frame fills in and
    // not system defaults. A work area from (0, 30) to (1024, 768) must give position (0, 30) and
    // size 1024 by 738.
    SendMessageW(m_hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(info.ptMinTrackSize.x, 640);
    EXPECT_EQ(info.ptMinTrackSize.y, 400);
    EXPECT_EQ(info.ptMaxPosition.x, work.left);
    EXPECT_EQ(info.ptMaxPosition.y, work.top);
    EXPECT_EQ(info.ptMaxSize.x, work.right - work.left);
    EXPECT_EQ(info.ptMaxSize.y, work.bottom - work.top);
}

TEST_F(FrameTest, TellsTheCaptionBarAboutMaximisedAndRestored) {
    RecordingWindow caption(L"VexoTestCaption", L"caption");
    CaptionWindow = caption.hwnd();
    SendMessageW(m_hwnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
    SendMessageW(m_hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 400));
    // Minimising must tell the caption bar nothing, so the expected list ends with the restored
    // message.
    SendMessageW(m_hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_EQ(caption.messages, (std::vector<UINT>{WM_FRAME_MAXIMIZED, WM_FRAME_RESTORED}));
}

TEST_F(FrameTest, CloseEndsTheProgramAndClosesTheMonitor) {
    RecordingWindow monitor(L"TApplication", L"Vexo Tamberlo");
    SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(m_hwnd));
    EXPECT_EQ(monitor.messages, std::vector<UINT>{WM_CLOSE});
    EXPECT_EQ(TestApp().m_pMainWnd, nullptr);
    EXPECT_EQ(m_template->GetDocument(), nullptr);
    MSG quit;
    // No message loop runs here, so the WM_QUIT from the frame's end is still in the queue. The
    // peek removes it.
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(FrameTest, EndOfSessionClosesTheMonitor) {
    RecordingWindow monitor(L"TApplication", L"Vexo Tamberlo");
    // The query alone already closes the monitor, while the frame waits for WM_ENDSESSION to say
    // whether the session really ends.
    EXPECT_EQ(SendMessageW(m_hwnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(monitor.messages, std::vector<UINT>{WM_CLOSE});
    EXPECT_TRUE(IsWindow(m_hwnd));

    SendMessageW(m_hwnd, WM_ENDSESSION, TRUE, 0);
    EXPECT_FALSE(IsWindow(m_hwnd));
    // RecordingWindow survives WM_CLOSE, so the close from the query and the one from the frame's
    // end both show.
    EXPECT_EQ(monitor.messages, (std::vector<UINT>{WM_CLOSE, WM_CLOSE}));
}

TEST_F(FrameTest, SessionThatGoesOnKeepsEverything) {
    RecordingWindow monitor(L"TApplication", L"Vexo Tamberlo");
    EXPECT_EQ(SendMessageW(m_hwnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    // FALSE means that the session goes on. ProgramFolder is empty here, so no monitor comes up
    // again; BackupProgramTest checks the restart with real processes.
    SendMessageW(m_hwnd, WM_ENDSESSION, FALSE, 0);
    EXPECT_TRUE(IsWindow(m_hwnd));
    EXPECT_EQ(TestApp().m_pMainWnd, m_frame);
    EXPECT_EQ(monitor.messages, std::vector<UINT>{WM_CLOSE});
    MSG quit;
    EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// The monitor is found by its title: another program's window of its class is left alone.
TEST_F(FrameTest, NoMonitorWindowMeansNothingIsSent) {
    RecordingWindow other(L"TApplication", L"Another program");
    // Makes sure that no window with the monitor's title is around, which would take the close
    // unnoticed by this test.
    EXPECT_EQ(FindWindowW(nullptr, L"Vexo Tamberlo"), nullptr);
    EXPECT_EQ(SendMessageW(m_hwnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(m_hwnd));
    EXPECT_TRUE(other.messages.empty());
}
