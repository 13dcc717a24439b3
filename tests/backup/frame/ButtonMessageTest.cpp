// The frame sorts the button message into the backup window's messages.
#include "tests/backup/frame/FrameFixture.h"

#include <cstring>

namespace {

// One message with the state set before it and the state expected after it. The loop resets the
// frame, the flag and the number for each row, so the order of the rows does not matter.
struct ButtonCase {
    const char* name;
    BYTE disk;
    BYTE state;
    int diskPresentBefore;
    std::vector<UINT> viewGets;
    int diskPresentAfter;
    bool frameShown;
    int diskRecorded; // ReportedDiskNumber afterwards
};

// The number recorded before: a show request keeps it.
const int kKept = 4;

// State 0 is an arrival, 255 a removal, and 30 on disk 9 a show request. Otherwise bit 0 makes a
// press unless bit 7 is set too: 0x05 counts, 0x81 does not. On disk 3, state 30 is 0x1E with bit
// 0 clear, so just the number is recorded.
const ButtonCase kCases[] = {
    {"arrival", 3, 0, 0, {WM_DISK_ARRIVED}, 1, false, 3},
    {"second arrival", 3, 0, 1, {WM_DISK_ARRIVED}, 1, false, 3},
    {"removal", 3, 255, 1, {WM_DISK_REMOVED}, 0, false, 3},
    {"show request with disk", 9, 30, 1, {}, 1, true, kKept},
    {"show request without disk", 9, 30, 0, {}, 0, false, kKept},
    {"button 1", 3, 0x01, 1, {WM_BUTTON_PRESSED}, 1, true, 3},
    {"buttons 1 and 2", 3, 0x03, 0, {WM_BUTTON_PRESSED}, 0, true, 3},
    {"button 1 and 3", 3, 0x05, 1, {WM_BUTTON_PRESSED}, 1, true, 3},
    {"button 2", 3, 0x02, 1, {}, 1, false, 3},
    {"button 3", 3, 0x04, 1, {}, 1, false, 3},
    {"long press of button 1", 3, 0x81, 1, {}, 1, false, 3},
    {"long press of buttons 1 and 2", 3, 0x83, 1, {}, 1, false, 3},
    {"press on disk 9", 9, 0x01, 1, {WM_BUTTON_PRESSED}, 1, true, 9},
    {"press on disk 9 without disk", 9, 0x01, 0, {WM_BUTTON_PRESSED}, 0, true, 9},
    {"button 2 on disk 9", 9, 0x02, 1, {}, 1, false, 9},
    {"state 30 of another disk", 3, 30, 1, {}, 1, false, 3},
    {"arrival of disk 9", 9, 0, 0, {WM_DISK_ARRIVED}, 1, false, 9},
    {"removal of disk 9", 9, 255, 1, {WM_DISK_REMOVED}, 0, false, 9},
};

// A short message placed right before a page that cannot be read.
class GuardedBytes {
public:
    explicit GuardedBytes(DWORD size) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        m_page = info.dwPageSize;
        m_base = static_cast<BYTE*>(
            VirtualAlloc(nullptr, 2 * m_page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        // Reading a single byte beyond the message now faults at once, where ordinary memory would
        // let the mistake pass unnoticed.
        VirtualProtect(m_base + m_page, m_page, PAGE_NOACCESS, &old);
        // The last byte of the message is the last readable one. For size 0 the pointer is the
        // start of the barred page, so no read through it is allowed.
        m_data = m_base + m_page - size;
        // The bytes are the beginning of a valid press message, so the length is the one reason to
        // refuse it. The literal has 7 bytes with its terminator, which is the upper limit for
        // size.
        std::memcpy(m_data, "VEXO\x03\x01", size);
    }
    ~GuardedBytes() { VirtualFree(m_base, 0, MEM_RELEASE); }
    BYTE* data() const { return m_data; }

private:
    DWORD m_page = 0;
    BYTE* m_base = nullptr;
    BYTE* m_data = nullptr;
};

} // namespace

TEST_F(FrameTest, SortsEveryStateClass) {
    for (const ButtonCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CRecordingView::calls.clear();
        ShowWindow(m_hwnd, SW_HIDE);
        DiskPresent = c.diskPresentBefore;
        // No row uses 4 as its disk, so a number that was kept can be told from one that was
        // recorded.
        ReportedDiskNumber = kKept;

        // The answer is FALSE for refused messages as well, so it takes the checks below to show
        // what the frame did.
        EXPECT_EQ(SendButton("VEXO", c.disk, c.state), FALSE);

        EXPECT_EQ(ViewMessages(), c.viewGets);
        EXPECT_EQ(DiskPresent, c.diskPresentAfter);
        EXPECT_EQ(IsWindowVisible(m_hwnd) != FALSE, c.frameShown);
        EXPECT_EQ(ReportedDiskNumber, c.diskRecorded);
        EXPECT_TRUE(TestApp().boxes.empty());
    }
}

TEST_F(FrameTest, FlagIsSetBeforeTheViewHearsAndPressShowsFirst) {
    SendButton("VEXO", 2, 0);
    SendButton("VEXO", 2, 1);
    SendButton("VEXO", 2, 255);
    // Stops the test here if a call is absent, because the lines below index into the list.
    ASSERT_EQ(CRecordingView::calls.size(), 3u);
    // Each entry keeps the flag as it was at that call. Reading DiskPresent now would show just
    // the value left by the removal.
    EXPECT_EQ(CRecordingView::calls[0].diskPresent, 1);
    EXPECT_TRUE(CRecordingView::calls[1].frameVisible);
    EXPECT_EQ(CRecordingView::calls[2].diskPresent, 0);
}

TEST_F(FrameTest, WrongMagicIsRefusedAndChangesNothing) {
    DiskPresent = 1;
    ReportedDiskNumber = 3;
    // Apart from its magic this is a valid arrival, which would have recorded disk 7.
    EXPECT_EQ(SendButton("VEXA", 7, 0), FALSE);
    EXPECT_EQ(TestApp().boxes, std::vector<std::wstring>{L"Not Correct ID"});
    EXPECT_EQ(ReportedDiskNumber, 3);
    EXPECT_EQ(DiskPresent, 1);
    EXPECT_TRUE(CRecordingView::calls.empty());
}

TEST_F(FrameTest, ShortMessagesAreRefusedWithoutReadingPastThem) {
    ReportedDiskNumber = 4;
    for (DWORD size = 0; size < 6; ++size) {
        SCOPED_TRACE(size);
        TestApp().boxes.clear();
        GuardedBytes bytes(size);
        EXPECT_EQ(SendButton(bytes.data(), size), FALSE);
        EXPECT_EQ(TestApp().boxes, std::vector<std::wstring>{L"Not Correct ID"});
    }
    TestApp().boxes.clear();
    // The length is right this time, so a check of the size alone would let the null pointer
    // through.
    SendButton(nullptr, 6);
    EXPECT_EQ(TestApp().boxes, std::vector<std::wstring>{L"Not Correct ID"});
    EXPECT_EQ(ReportedDiskNumber, 4);
    EXPECT_EQ(DiskPresent, 0);
    EXPECT_TRUE(CRecordingView::calls.empty());
}

TEST_F(FrameTest, LongerMessageIsReadByItsFirstSixBytes) {
    // The escape \x01 ends at 't', which is no hex digit. The message is 15 bytes with its
    // terminator.
    const char bytes[] = "VEXO\x05\x01trailing";
    SendButton(bytes, sizeof(bytes));
    EXPECT_EQ(ViewMessages(), std::vector<UINT>{WM_BUTTON_PRESSED});
    EXPECT_EQ(ReportedDiskNumber, 5);
}

namespace {

// Sends button messages from inside the frame's creation, each from a buffer
// that is cleared as soon as the send returns.
class FrameCreationTest : public FrameTest {
protected:
    void SetUp() override {
        // Has to be set before the base SetUp, which creates the frame and so runs this function.
        CRecordingView::duringCreation = [this](HWND frame) {
            // An arrival, a press, a message of three bytes that is too short, and a removal, the
            // complete ones for disk 2.
            const struct {
                const char* bytes;
                DWORD size;
            } messages[] = {
                {"VEXO\x02\x00", 6}, {"VEXO\x02\x01", 6}, {"VEX", 3}, {"VEXO\x02\xFF", 6}};
            for (const auto& message : messages) {
                BYTE buffer[6] = {};
                std::memcpy(buffer, message.bytes, message.size);
                COPYDATASTRUCT data = {0, message.size, buffer};
                answers.push_back(
                    SendMessageW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
                // A frame that kept the pointer in place of a copy would find zeros here when it
                // handles the message later.
                std::memset(buffer, 0, sizeof(buffer));
                // Adds up what has been handled so far after each send, so the sum stays 0 only if
                // the view and the boxes were left alone throughout.
                handledDuringCreation += CRecordingView::calls.size() + TestApp().boxes.size();
            }
        };
        FrameTest::SetUp();
        CRecordingView::duringCreation = nullptr;
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a failed SetUp, so the reset is repeated to keep a
        // function holding this fixture from outliving it.
        CRecordingView::duringCreation = nullptr;
        FrameTest::TearDown();
    }

    std::vector<LRESULT> answers;
    size_t handledDuringCreation = 0;
};

} // namespace

// While the frame is made, the view's set-up may show boxes that take the
// monitor's messages: each is answered at once and handled, in order, once
// the frame has been made.
TEST_F(FrameCreationTest, MessagesDuringTheCreationAreHandledAfterItInOrder) {
    // One answer for each message: the short one is also answered FALSE, and its refusal shows
    // only later, as a box.
    EXPECT_EQ(answers, std::vector<LRESULT>(4, FALSE));
    EXPECT_EQ(handledDuringCreation, 0u);
    // Four messages lead to three calls, since the short one does not reach the view.
    ASSERT_EQ(ViewMessages(),
              (std::vector<UINT>{WM_DISK_ARRIVED, WM_BUTTON_PRESSED, WM_DISK_REMOVED}));
    EXPECT_EQ(CRecordingView::calls[0].diskPresent, 1);
    EXPECT_TRUE(CRecordingView::calls[1].frameVisible);
    EXPECT_EQ(CRecordingView::calls[2].diskPresent, 0);
    EXPECT_EQ(TestApp().boxes, std::vector<std::wstring>{L"Not Correct ID"});
    EXPECT_EQ(ReportedDiskNumber, 2);
}
