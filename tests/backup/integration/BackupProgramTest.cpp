// The backup program as its own process: single instance, hidden start, the
// monitor started and closed, the button message, and the settings files.
#include "tests/backup/integration/support/TestDesktop.h"

#include <shlobj.h>
#include <cstring>
#include <string>
#include <vector>

VEXO_TESTS_ON_OWN_DESKTOP();
VEXO_TESTS_HOLD_PROGRAM_LOCK();

using namespace vexotest;

namespace {

const wchar_t kFrameTitle[] = L"ButtonManager@Vexo";
const wchar_t kAppKey[] = L"Software\\Local AppWizard-Generated Applications\\Vazarur";

HWND Frame() {
    return FindWindowW(nullptr, kFrameTitle);
}

HWND Monitor() {
    return FindWindowW(L"TApplication", L"Vexo Tamberlo");
}

// Gives 0 when the window is null or has gone, since the call then leaves the variable as it was.
DWORD ProcessOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

void MakeEmptyFile(const std::wstring& path) {
    CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

bool MutexExists() {
    // Opened, not created: a probe that made the mutex would cause the program under test to take
    // itself for a second instance. The handle is closed because an open one keeps the mutex alive
    // after its owner has ended.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Sample");
    if (!mutex)
        return false;
    CloseHandle(mutex);
    return true;
}

LRESULT SendBytes(HWND frame, const void* bytes, DWORD size) {
    COPYDATASTRUCT data = {0, size, const_cast<void*>(bytes)};
    // Returns only when the frame has answered, which includes the time a message box is up. A
    // test that expects a box therefore sends from a second thread.
    return SendMessageW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

LRESULT SendButton(HWND frame, BYTE disk, BYTE state) {
    BYTE bytes[6] = {'V', 'E', 'X', 'O', disk, state};
    return SendBytes(frame, bytes, 6);
}

std::wstring DataFolder() {
    wchar_t common[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common);
    return std::wstring(common) + L"\\VexoBRV";
}

void WriteSetup(const std::wstring& file, const wchar_t* x, const wchar_t* y, const wchar_t* cx,
                const wchar_t* cy, const wchar_t* isMax) {
    // The call creates a missing file but not a missing folder, so a caller that writes into
    // DataFolder has to create that folder first.
    WritePrivateProfileStringW(L"Current Pos", L"x", x, file.c_str());
    WritePrivateProfileStringW(L"Current Pos", L"y", y, file.c_str());
    WritePrivateProfileStringW(L"Current Pos", L"cx", cx, file.c_str());
    WritePrivateProfileStringW(L"Current Pos", L"cy", cy, file.c_str());
    WritePrivateProfileStringW(L"Current Max", L"IsMax", isMax, file.c_str());
}

// A disk arrival: the window asks the disk driver about every drive letter,
// and without the driver each question ends in a message box that the sender
// waits for. The boxes are closed here; their texts are returned.
std::vector<std::wstring> SendArrival(HWND frame) {
    std::vector<std::wstring> boxes;
    // Set once the send has returned, which is the loop's signal that no more boxes will come.
    // Manual reset keeps it signalled.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    TestThread sender([&] {
        SendButton(frame, 2, 0);
        SetEvent(done);
    });
    // Looks for a box about every 50 ms. Closing one lets the frame go on to its next question,
    // until the send returns.
    while (WaitForSingleObject(done, 50) == WAIT_TIMEOUT) {
        std::wstring text;
        if (HWND box = FindMessageBox(L"Vazarur", &text)) {
            boxes.push_back(text);
            // The same command that pressing OK sends to the dialog.
            SendMessageW(box, WM_COMMAND, IDOK, 0);
        }
    }
    // The thread uses the event and this function's locals by reference, so it must have ended
    // before the handle is closed and the function returns.
    sender.Join();
    CloseHandle(done);
    return boxes;
}

void RemoveDataFolder() {
    std::wstring folder = DataFolder();
    DeleteFileW((folder + L"\\CurrentSetup.ini").c_str());
    DeleteFileW((folder + L"\\LANG.ini").c_str());
    // Succeeds only on an empty folder, so a data folder that holds anything besides the two files
    // above stays.
    RemoveDirectoryW(folder.c_str());
}

class BackupProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Another run of these tests may still be ending.
        ASSERT_TRUE(WaitUntil([] { return !MutexExists(); }, 20000));
        // A leftover settings file would decide the frame's position and size in the next test.
        RemoveDataFolder();
        DeleteFileW(L"C:\\CurrentSetup.ini");
        m_folder.Copy(VAZARUR_EXE, L"Vazarur.exe");
        m_folder.Copy(FAKE_TAMBERLO_EXE, L"Tamberlo.exe");
        CopyProgramPictures(m_folder.Path());
    }
    void TearDown() override {
        // A stand-in monitor told to end slowly ends now.
        MakeEmptyFile(m_folder.File(L"monitor-may-end.txt"));
        // Posted, not sent, so that a frame that no longer answers cannot hang the teardown. The
        // monitor gets its own close in case the frame is gone or did not close it.
        if (HWND frame = Frame())
            PostMessageW(frame, WM_CLOSE, 0, 0);
        if (HWND monitor = Monitor())
            PostMessageW(monitor, WM_CLOSE, 0, 0);
        m_first.WaitForExit(10000);
        WaitUntil([] { return !Monitor(); }, 5000);
        RemoveDataFolder();
        DeleteFileW(L"C:\\CurrentSetup.ini");
    }
    std::wstring Exe() const { return m_folder.File(L"Vazarur.exe"); }
    // Starts the first instance and waits for its frame and its monitor.
    HWND StartFirst() {
        // EXPECT, because ASSERT works only in functions that return void. Callers assert on the
        // returned frame instead.
        EXPECT_TRUE(m_first.Start(Exe(), m_folder.Path()));
        EXPECT_TRUE(WaitUntil([] { return Frame() != nullptr; }, 20000));
        EXPECT_TRUE(WaitUntil([] { return Monitor() != nullptr; }, 20000));
        return Frame();
    }
    static RECT Rect(HWND window) {
        RECT rect = {};
        GetWindowRect(window, &rect);
        return rect;
    }

    // Declared before m_first: members are destroyed in reverse order, so the process ends before
    // its folder is deleted.
    TempFolder m_folder{L"vexo backup test"};
    Process m_first;
};

} // namespace

TEST_F(BackupProgramTest, FirstStartIsHiddenHoldsTheMutexAndStartsTheMonitor) {
    HWND frame = StartFirst();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(IsWindowVisible(frame));
    // Covers the other top-level windows of the process too, not just the frame.
    EXPECT_FALSE(HasVisibleWindow(m_first.Id()));
    EXPECT_TRUE(MutexExists());
    EXPECT_TRUE(FileExists(m_folder.File(L"monitor-started.txt")));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);

    SendMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(m_first.WaitForExit(10000));
    EXPECT_EQ(LineCount(m_folder.File(L"monitor-closed.txt")), 1);
    EXPECT_FALSE(MutexExists());
    // The recent-file list is kept under the program's key and holds no file.
    std::wstring list = std::wstring(kAppKey) + L"\\Recent File List";
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, list.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    // Starts at something other than the expected 0, so that a failed query cannot pass the check.
    DWORD values = 99;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    EXPECT_EQ(values, 0u);
    RegCloseKey(key);
}

TEST_F(BackupProgramTest, SecondStartShowsTheFirstWhileADiskIsThereAndEnds) {
    HWND frame = StartFirst();
    ASSERT_NE(frame, nullptr);
    // The arrival shows the frame and leaves a disk present. Minimising then hides the frame, so
    // if it is visible later, the second start has shown it.
    SendArrival(frame);
    EXPECT_TRUE(IsWindowVisible(frame));
    SendMessageW(frame, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(IsWindowVisible(frame));

    Process second;
    ASSERT_TRUE(second.Start(Exe(), m_folder.Path()));
    EXPECT_TRUE(second.WaitForExit(10000));
    EXPECT_TRUE(IsWindowVisible(frame));
    EXPECT_FALSE(HasVisibleWindow(second.Id()));
    EXPECT_EQ(FindMessageBox(L"Vazarur", nullptr), nullptr);
    EXPECT_EQ(LineCount(m_folder.File(L"monitor-started.txt")), 1);
}

TEST_F(BackupProgramTest, SecondStartWithoutDiskShowsNothing) {
    HWND frame = StartFirst();
    ASSERT_NE(frame, nullptr);
    // No arrival was sent, so the second instance must end without showing the first.
    Process second;
    ASSERT_TRUE(second.Start(Exe(), m_folder.Path()));
    EXPECT_TRUE(second.WaitForExit(10000));
    EXPECT_FALSE(IsWindowVisible(frame));
    EXPECT_FALSE(HasVisibleWindow(m_first.Id()));
    EXPECT_EQ(FindMessageBox(L"Vazarur", nullptr), nullptr);
}

TEST_F(BackupProgramTest, MutexWithoutFrameShowsTheBoxAndEnds) {
    // With the mutex held here, the program takes itself for a second instance, yet there is no
    // frame for it to find.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Sample");
    ASSERT_TRUE(m_first.Start(Exe(), m_folder.Path()));
    HWND box = nullptr;
    std::wstring text;
    EXPECT_TRUE(
        WaitUntil([&] { return (box = FindMessageBox(L"Vazarur", &text)) != nullptr; }, 20000));
    EXPECT_EQ(text, L"Unable to find Window.");
    // The box is modal: the process stays until OK is pressed, then ends without having made a
    // frame or started a monitor.
    EXPECT_TRUE(m_first.Running());
    EXPECT_EQ(Frame(), nullptr);

    SendMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(m_first.WaitForExit(10000));
    EXPECT_EQ(Frame(), nullptr);
    EXPECT_FALSE(FileExists(m_folder.File(L"monitor-started.txt")));
    CloseHandle(mutex);
}

TEST_F(BackupProgramTest, ForeignOrShortMessageIsRefusedWhileTheSenderWaits) {
    HWND frame = StartFirst();
    ASSERT_NE(frame, nullptr);
    // The first message has the full length but an A where the O belongs; the second stops after
    // three bytes.
    const struct {
        const char* bytes;
        DWORD size;
    } messages[] = {{"VEXA\x01\x01", 6}, {"VEX", 3}};
    for (const auto& message : messages) {
        SCOPED_TRACE(message.size);
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Neither TRUE nor FALSE, so the value checked below must have come from the frame.
        LRESULT result = -1;
        TestThread sender([&] {
            result = SendBytes(frame, message.bytes, message.size);
            SetEvent(done);
        });
        HWND box = nullptr;
        std::wstring text;
        EXPECT_TRUE(
            WaitUntil([&] { return (box = FindMessageBox(L"Vazarur", &text)) != nullptr; }, 20000));
        EXPECT_EQ(text, L"Not Correct ID");
        // The timeout is the expected result: while the box is up the frame has not answered, so
        // the sender is still blocked.
        EXPECT_EQ(WaitForSingleObject(done, 300), static_cast<DWORD>(WAIT_TIMEOUT));
        SendMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(WaitForSingleObject(done, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
        // The sender thread writes result, so it is read only after the join.
        sender.Join();
        EXPECT_EQ(result, FALSE);
        CloseHandle(done);
    }
    EXPECT_FALSE(IsWindowVisible(frame));
}

TEST_F(BackupProgramTest, MissingMonitorIsNotReported) {
    DeleteFileW(m_folder.File(L"Tamberlo.exe").c_str());
    ASSERT_TRUE(m_first.Start(Exe(), m_folder.Path()));
    ASSERT_TRUE(WaitUntil([] { return Frame() != nullptr; }, 20000));
    // Nothing marks the end of a failed start, so the program gets a second in which a box could
    // appear.
    Sleep(1000);
    EXPECT_EQ(FindMessageBox(L"Vazarur", nullptr), nullptr);
    EXPECT_FALSE(HasVisibleWindow(m_first.Id()));
    EXPECT_TRUE(m_first.Running());
}

TEST_F(BackupProgramTest, EndOfSessionClosesTheMonitor) {
    HWND frame = StartFirst();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(SendMessageW(frame, WM_QUERYENDSESSION, 0, 0), TRUE);
    // Checked without waiting: the monitor must have handled its close before the query is
    // answered.
    EXPECT_EQ(LineCount(m_folder.File(L"monitor-closed.txt")), 1);
    EXPECT_TRUE(m_first.Running());
    SendMessageW(frame, WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(m_first.WaitForExit(10000));
}

// Another program refuses the log-off: the monitor that the query closed is
// started again, so that presses and removals reach the program.
TEST_F(BackupProgramTest, LogOffThatAnotherProgramRefusesStartsTheMonitorAgain) {
    HWND frame = StartFirst();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(SendMessageW(frame, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(LineCount(m_folder.File(L"monitor-closed.txt")), 1);
    // Here the old monitor is gone before the refusal is reported; the next test covers a refusal
    // that comes earlier.
    ASSERT_TRUE(WaitUntil([] { return !Monitor(); }, 10000));
    SendMessageW(frame, WM_ENDSESSION, FALSE, 0);
    EXPECT_TRUE(WaitUntil([] { return Monitor() != nullptr; }, 20000));
    EXPECT_EQ(LineCount(m_folder.File(L"monitor-started.txt")), 2);
    EXPECT_TRUE(m_first.Running());
}

// The monitor's window goes only at the end of its teardown, and a monitor
// started while it is there quits: the new start waits until it has gone.
TEST_F(BackupProgramTest, LogOffRefusedWhileTheClosedMonitorStillEndsStartsTheMonitorAfterIt) {
    MakeEmptyFile(m_folder.File(L"monitor-ends-slowly.txt"));
    HWND frame = StartFirst();
    ASSERT_NE(frame, nullptr);
    // The old and the new monitor share class and title, so only the process id tells them apart.
    DWORD oldMonitor = ProcessOf(Monitor());
    EXPECT_EQ(SendMessageW(frame, WM_QUERYENDSESSION, 0, 0), TRUE);
    SendMessageW(frame, WM_ENDSESSION, FALSE, 0);
    // Leaves time for a start that comes too early to show itself. The old window must still be
    // the one found, and no second start noted.
    Sleep(Scaled(1000));
    EXPECT_EQ(ProcessOf(Monitor()), oldMonitor);
    EXPECT_EQ(LineCount(m_folder.File(L"monitor-started.txt")), 1);

    MakeEmptyFile(m_folder.File(L"monitor-may-end.txt"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            HWND monitor = Monitor();
            return monitor && ProcessOf(monitor) != oldMonitor;
        },
        20000));
    EXPECT_EQ(LineCount(m_folder.File(L"monitor-started.txt")), 2);
    EXPECT_FALSE(FileExists(m_folder.File(L"monitor-quit.txt")));
    EXPECT_TRUE(m_first.Running());
}

TEST_F(BackupProgramTest, WindowStateComesFromTheDataFolderWhenItHasTheFile) {
    CreateDirectoryW(DataFolder().c_str(), nullptr);
    WriteSetup(DataFolder() + L"\\CurrentSetup.ini", L"100", L"120", L"700", L"450", L"FALSE");
    // Both files exist with different numbers, so the frame's rectangle tells which was read: left
    // 100 and width 700 mean the data folder, 10 and 660 the drive root.
    WriteSetup(L"C:\\CurrentSetup.ini", L"10", L"20", L"660", L"420", L"FALSE");
    HWND frame = StartFirst();
    ASSERT_NE(frame, nullptr);
    RECT rect = Rect(frame);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 120);
    EXPECT_EQ(rect.right - rect.left, 700);
    EXPECT_EQ(rect.bottom - rect.top, 450);
    EXPECT_FALSE(IsWindowVisible(frame));
}

TEST_F(BackupProgramTest, WindowStateComesFromTheDriveRootOtherwise) {
    // The folder exists and holds another file, but not CurrentSetup.ini. It is the missing file,
    // not a missing folder, that sends the program to the drive root.
    CreateDirectoryW(DataFolder().c_str(), nullptr);
    WritePrivateProfileStringW(L"English", L"Text1", L"Sources",
                               (DataFolder() + L"\\LANG.ini").c_str());
    WriteSetup(L"C:\\CurrentSetup.ini", L"150", L"160", L"660", L"420", L"FALSE");
    HWND frame = StartFirst();
    ASSERT_NE(frame, nullptr);
    RECT rect = Rect(frame);
    EXPECT_EQ(rect.left, 150);
    EXPECT_EQ(rect.top, 160);
    EXPECT_EQ(rect.right - rect.left, 660);
    EXPECT_EQ(rect.bottom - rect.top, 420);
}

TEST_F(BackupProgramTest, SavedMaximisedStateWaitsForTheFirstShow) {
    WriteSetup(L"C:\\CurrentSetup.ini", L"10", L"20", L"660", L"420", L"TRUE");
    HWND frame = StartFirst();
    ASSERT_NE(frame, nullptr);
    // Maximising a window also shows it, so the saved state must not be applied at the start. The
    // pause gives a late change time to appear.
    Sleep(500);
    EXPECT_FALSE(IsWindowVisible(frame));
    EXPECT_FALSE(IsZoomed(frame));

    SendArrival(frame);
    // Polled, as the frame may be maximised only after the arrival has been answered.
    EXPECT_TRUE(WaitUntil([&] { return IsZoomed(frame) != FALSE; }, 5000));
    EXPECT_TRUE(IsWindowVisible(frame));
}
