// A disk's arrival and removal as the frame passes them on, the target-drive
// list of the reported disk, removed volumes and the language box.
#include "tests/backup/window/WindowFixture.h"

#include "backup/settings/Settings.h"
#include "backup/window/TargetDrives.h"

#include "sim/enclosure/EnclosureVolumes.h"

#include <dbt.h>

namespace {

DEV_BROADCAST_VOLUME Volume(DWORD mask) {
    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = mask;
    return volume;
}

// The drive letters Windows lists, A: left out as the target list leaves it.
size_t ListedLetters() {
    size_t n = 0;
    for (DWORD mask = GetLogicalDrives() >> 1; mask != 0; mask >>= 1)
        n += mask & 1;
    return n;
}

std::vector<std::wstring> Strings(const std::vector<CString>& list) {
    std::vector<std::wstring> out;
    for (const CString& s : list)
        out.push_back(s.GetString());
    return out;
}

} // namespace

TEST_F(WindowTest, ArrivalAddsTheIconWaitsListsTheDrivesAndShows) {
    CreateWindows();
    const DWORD start = machine.GetTickCount();
    SendButton(3, 0);

    ASSERT_EQ(tray.requests.size(), 1u);
    const IconRequest& add = tray.requests[0];
    EXPECT_EQ(add.operation, DWORD(NIM_ADD));
    EXPECT_EQ(add.window, m_view->m_hWnd);
    EXPECT_EQ(add.callback, WM_TRAY_NOTIFY);
    EXPECT_EQ(add.tip, L" Brelvo ");
    // The icon comes first, then two seconds for the volumes to appear.
    EXPECT_EQ(add.ticks, start);
    EXPECT_EQ(machine.GetTickCount() - start, kArrivalWaitMs);
    // C: lies on disk 3 over USB; Z: is a fixed disk.
    EXPECT_EQ(TargetItems(), std::vector<std::wstring>{L"C:\\"});
    EXPECT_EQ(Strings(TargetDriveList), std::vector<std::wstring>{L"C:\\"});
    EXPECT_EQ(Text(IDC_TARGET_COMBO), L"C:\\");
    EXPECT_TRUE(FrameVisible());
    EXPECT_NE(m_view->Tree.GetRootItem(), nullptr);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WindowTest, RemovalDropsTheIconHidesAndLaterRefreshesWait) {
    CreateWindows();
    SendButton(3, 0);
    ASSERT_TRUE(FrameVisible());
    // The disk goes: C: no longer answers.
    volumes['C']->openError = ERROR_FILE_NOT_FOUND;
    DWORD start = machine.GetTickCount();
    SendButton(3, 255);
    ASSERT_EQ(tray.requests.size(), 2u);
    EXPECT_EQ(tray.requests[1].operation, DWORD(NIM_DELETE));
    EXPECT_EQ(tray.requests[1].window, m_view->m_hWnd);
    EXPECT_EQ(RemovalSeen, 1);
    EXPECT_EQ(machine.GetTickCount() - start, 1000u);
    EXPECT_TRUE(TargetItems().empty());
    EXPECT_TRUE(TargetDriveList.empty());
    EXPECT_FALSE(FrameVisible());

    // Every later refresh waits a second first: the next arrival takes three.
    volumes['C']->openError = 0;
    Boxes().clear();
    start = machine.GetTickCount();
    SendButton(3, 0);
    EXPECT_EQ(machine.GetTickCount() - start, 3000u);
    EXPECT_EQ(TargetItems(), std::vector<std::wstring>{L"C:\\"});
    start = machine.GetTickCount();
    m_view->SendMessage(WM_COMMAND, IDC_REFRESH);
    EXPECT_EQ(machine.GetTickCount() - start, 1000u);
}

TEST_F(WindowTest, SecondStartKeepsTheTargetDrivesOfTheReportedDisk) {
    CreateWindows();
    SendButton(3, 0);
    ASSERT_EQ(TargetItems(), std::vector<std::wstring>{L"C:\\"});
    // Z: lies on a disk numbered 9 over USB.
    AddVolume('Z', 9, 7);
    SendMessageW(m_frame->m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // A second instance's show request and a message of another sender.
    SendButton(9, 30);
    EXPECT_TRUE(FrameVisible());
    BYTE foreign[6] = {'V', 'E', 'X', 'A', 9, 0};
    COPYDATASTRUCT data = {0, sizeof(foreign), foreign};
    SendMessageW(m_frame->m_hWnd, WM_COPYDATA, 0, LPARAM(&data));
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"Not Correct ID"});
    m_view->SendMessage(WM_COMMAND, IDC_REFRESH);
    EXPECT_EQ(TargetItems(), std::vector<std::wstring>{L"C:\\"});
    EXPECT_EQ(Text(IDC_TARGET_COMBO), L"C:\\");

    // A real disk numbered 9 reports like any other.
    SendButton(9, 0);
    EXPECT_EQ(TargetItems(), std::vector<std::wstring>{L"Z:\\"});
}

// Two enclosures: the drives listed are those of the last arrival, and a press on
// the other one lists its own drives before the run, so nothing goes to the wrong disk.
TEST_F(WindowTest, PressOnAnotherEnclosureListsItsDrivesFirst) {
    CreateWindows();
    AddVolume('Z', 4, 7);
    SendButton(3, 0);
    SendButton(4, 0);
    ASSERT_EQ(TargetItems(), std::vector<std::wstring>{L"Z:\\"});
    Boxes().clear();
    SendButton(3, 1);
    EXPECT_EQ(TargetItems(), std::vector<std::wstring>{L"C:\\"});
    EXPECT_EQ(Text(IDC_TARGET_COMBO), L"C:\\");
    // Nothing is ticked here: the run is refused after the listing.
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{kNothingTickedText});
}

// A press on the enclosure whose drives are listed keeps the drive the user
// chose and asks the drives nothing.
TEST_F(WindowTest, PressOnTheListedEnclosureKeepsTheChosenDrive) {
    CreateWindows();
    AddVolume('Z', 3, 7);
    SendButton(3, 0);
    ASSERT_EQ(TargetItems(), (std::vector<std::wstring>{L"C:\\", L"Z:\\"}));
    m_view->TargetGroup.TargetCombo.SetCurSel(1);
    // A listing now would drop Z:.
    AddVolume('Z', 5, 7);
    m_view->Tree.SelectionList.clear();
    SendButton(3, 1);
    EXPECT_EQ(TargetItems(), (std::vector<std::wstring>{L"C:\\", L"Z:\\"}));
    EXPECT_EQ(Text(IDC_TARGET_COMBO), L"Z:\\");
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{kNothingTickedText});
}

// Windows may mount a new disk's volume only after the arrival's wait: the
// next press lists it before the run, so that the run has a drive to go to.
TEST_F(WindowTest, PressListsAVolumeThatCameAfterTheArrival) {
    CreateWindows();
    AddVolume('C', 5, 7); // not yet the arriving disk's volume
    SendButton(3, 0);
    ASSERT_TRUE(TargetItems().empty());
    AddVolume('C', 3, 7);
    m_view->Tree.SelectionList.clear();
    SendButton(3, 1);
    EXPECT_EQ(TargetItems(), std::vector<std::wstring>{L"C:\\"});
    EXPECT_EQ(Text(IDC_TARGET_COMBO), L"C:\\");
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{kNothingTickedText});
}

// A removed disk's drive letter can outlive its removal notice for a moment,
// its volume already gone: no listing shows a box for it meanwhile, whatever
// starts the listing. Other drives' failures are still shown.
TEST_F(WindowTest, LetterThatOutlivesItsRemovedDiskShowsNoBox) {
    CreateWindows();
    AddVolume('Z', 4, 7);
    SendButton(4, 0);
    SendButton(3, 0);
    ASSERT_EQ(TargetItems(), std::vector<std::wstring>{L"C:\\"});
    ASSERT_TRUE(Boxes().empty());
    volumes['C']->openError = ERROR_FILE_NOT_FOUND;
    m_view->Tree.SelectionList.clear();
    const std::vector<std::wstring> z = {L"Z:\\"};
    const struct {
        const char* name;
        std::function<void()> act;
        std::vector<std::wstring> targets;
        std::vector<std::wstring> boxes;
    } cases[] = {
        {"the removal", [this] { SendButton(3, 255); }, {}, {}},
        {"a press on the other enclosure", [this] { SendButton(4, 1); }, z, {kNothingTickedText}},
        {"Refresh", [this] { m_view->SendMessage(WM_COMMAND, IDC_REFRESH); }, z, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes().clear();
        c.act();
        EXPECT_EQ(TargetItems(), c.targets);
        EXPECT_EQ(Boxes(), c.boxes);
    }
    volumes['Z']->openError = ERROR_FILE_NOT_FOUND;
    Boxes().clear();
    m_view->SendMessage(WM_COMMAND, IDC_REFRESH);
    EXPECT_TRUE(TargetItems().empty());
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L" W2kDeviceSysOpenDevice error!"});
}

// Two enclosures, the second one pressed last, so that its drives are listed:
// the first one's removal, its letter outliving the volume, shows no box, and
// a press on the second one still lists its drive and starts.
TEST_F(WindowTest, RemovalOfTheUnlistedEnclosureShowsNoBoxForItsLetter) {
    CreateWindows();
    AddVolume('Z', 4, 7);
    SendButton(3, 0);
    SendButton(4, 0);
    m_view->Tree.SelectionList.clear();
    SendButton(4, 1);
    ASSERT_EQ(TargetItems(), std::vector<std::wstring>{L"Z:\\"});
    Boxes().clear();
    volumes['C']->openError = ERROR_FILE_NOT_FOUND;
    SendButton(3, 255);
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{});
    EXPECT_TRUE(TargetItems().empty());
    EXPECT_FALSE(FrameVisible());
    SendButton(4, 1);
    EXPECT_EQ(TargetItems(), std::vector<std::wstring>{L"Z:\\"});
    // Nothing is ticked: the run is refused after the listing.
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{kNothingTickedText});
}

// The enclosure's volume V: comes after the arrival's wait and is never
// listed; the removal, its letter outliving the volume, shows no box. Once
// Windows drops the letter, the enclosure's next arrival lists it again.
TEST_F(WindowTest, RemovalShowsNoBoxForALetterNeverListed) {
    struct Unmount {
        ~Unmount() { vexo::sim::UnmountVolume('V', L""); }
    } unmount;
    ASSERT_TRUE(vexo::sim::UnmountVolume('V', L""));
    AddVolume('C', 0, 3);
    AddVolume('V', 3, 7);
    CreateWindows();
    SendButton(3, 0);
    ASSERT_TRUE(TargetItems().empty());
    ASSERT_TRUE(vexo::sim::MountVolume('V', L""));
    volumes['V']->openError = ERROR_FILE_NOT_FOUND;
    SendButton(3, 255);
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{});
    EXPECT_TRUE(TargetItems().empty());

    ASSERT_TRUE(vexo::sim::UnmountVolume('V', L""));
    ASSERT_TRUE(vexo::sim::MountVolume('V', L""));
    volumes['V']->openError = 0;
    SendButton(3, 0);
    EXPECT_EQ(TargetItems(), std::vector<std::wstring>{L"V:\\"});
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{});
}

// A removal's refresh is quiet only for volumes the driver cannot open: the
// driver's own failures still show their box for every drive. The missing
// driver comes last, as it does not come back.
TEST_F(WindowTest, RemovalStillShowsTheDriversOwnFailures) {
    CreateWindows();
    SendButton(3, 0);
    const struct {
        const char* name;
        std::function<void()> fault;
        const wchar_t* box;
    } cases[] = {
        {"no handle", [this] { driver.refuseHandle = true; },
         L"W2kDeviceSysGetDeviceHandle error!"},
        {"no driver",
         [this] {
             driver.refuseHandle = false;
             machine.Handles().RemoveDevice(vexo::sim::SimVexoDevi::kPath);
         },
         L" W2kDeviceSysOpenDevice error!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        Boxes().clear();
        SendButton(3, 255);
        EXPECT_EQ(Boxes(), std::vector<std::wstring>(ListedLetters(), c.box));
        EXPECT_TRUE(TargetItems().empty());
    }
}

TEST_F(WindowTest, TargetDrivesAreTheUsbVolumesOfTheDiskExceptA) {
    volumes['C']->openError = ERROR_FILE_NOT_FOUND;
    AddVolume('A', 3, 7);
    AddVolume('B', 3, 7);
    AddVolume('E', 3, 7);
    AddVolume('F', 3, 7);
    AddVolume('G', 3, 3);    // the disk's, but not over USB
    AddVolume('H', 4, 7);    // another disk
    const DWORD mask = 0xFF; // A: to H:
    EXPECT_EQ(Strings(FindTargetDrives(mask, 3)),
              (std::vector<std::wstring>{L"B:\\", L"E:\\", L"F:\\"}));
    // C: and D: do not answer: each query's failure is shown and the drive left out.
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Strings(FindTargetDrives(mask, 4)), std::vector<std::wstring>{L"H:\\"});
    EXPECT_TRUE(FindTargetDrives(mask & ~0x80u, 4).empty());
}

TEST_F(WindowTest, DriveLetterIsTheLowestOfTheMask) {
    const struct {
        DWORD mask;
        const wchar_t* letter;
    } cases[] = {{0x30, L"E"}, {0x1, L"A"}, {0x2000000, L"Z"}, {0x10 | 0x20, L"E"}, {0, L""}};
    for (const auto& c : cases)
        EXPECT_EQ(DriveLetterFromMask(c.mask), c.letter) << c.mask;
}

TEST_F(WindowTest, RemovedVolumeDropsItsTickedPathsOnly) {
    CreateWindows();
    const std::vector<CString> ticked = {L"E:\\Data", L"F:\\Music", L"E:\\Photos", L"e:\\lower",
                                         L"E:\\"};
    DEV_BROADCAST_VOLUME e = Volume(0x10), ef = Volume(0x30);
    DEV_BROADCAST_VOLUME shortRecord = Volume(0x10);
    shortRecord.dbcv_size = sizeof(DEV_BROADCAST_HDR);
    DEV_BROADCAST_HDR port = {sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0};
    const std::vector<std::wstring> withoutE = {L"F:\\Music", L"e:\\lower"};
    const std::vector<std::wstring> all = Strings(ticked);
    const struct {
        const char* name;
        DWORD event;
        const void* data;
        std::vector<std::wstring> left;
    } cases[] = {
        {"volume E: removed", DBT_DEVICEREMOVECOMPLETE, &e, withoutE},
        {"E: and F: removed", DBT_DEVICEREMOVECOMPLETE, &ef, withoutE},
        {"a port", DBT_DEVICEREMOVECOMPLETE, &port, all},
        {"a record too short for a mask", DBT_DEVICEREMOVECOMPLETE, &shortRecord, all},
        {"no record", DBT_DEVICEREMOVECOMPLETE, nullptr, all},
        {"an arrival", DBT_DEVICEARRIVAL, &e, all},
        {"a removal query", DBT_DEVICEQUERYREMOVE, &e, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_view->Tree.SelectionList = ticked;
        SendMessageW(m_frame->m_hWnd, WM_DEVICECHANGE, c.event, LPARAM(c.data));
        EXPECT_EQ(Strings(m_view->Tree.SelectionList), c.left);
    }
}

TEST_F(WindowTest, RemovedVolumeWaitsForARunningBackup) {
    CreateWindows();
    m_view->Tree.SelectionList = {L"E:\\Data", L"F:\\Music"};
    m_view->Tree.Busy = 1;
    DEV_BROADCAST_VOLUME e = Volume(0x10);
    SendMessageW(m_frame->m_hWnd, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, LPARAM(&e));
    EXPECT_EQ(m_view->Tree.SelectionList.size(), 2u);
    m_view->Tree.ClearBusy();
    Pump();
    EXPECT_EQ(Strings(m_view->Tree.SelectionList), std::vector<std::wstring>{L"F:\\Music"});
}

TEST_F(WindowTest, ChosenLanguageRelabelsTheWindow) {
    CreateWindows();
    ASSERT_EQ(Text(IDC_TARGET_LABEL), L"Backup disk:");
    HWND combo = m_view->LanguageGroup.LanguageCombo.m_hWnd;
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    ASSERT_EQ(Text(IDC_LANGUAGE_COMBO), L"Deutsch");
    // The box tells its panel, the panel the window.
    SendMessageW(m_view->LanguageGroup.m_hWnd, WM_COMMAND,
                 MAKEWPARAM(IDC_LANGUAGE_COMBO, CBN_SELCHANGE), LPARAM(combo));
    EXPECT_EQ(Text(IDC_SOURCE_LABEL), L"Quellen:");
    EXPECT_EQ(Text(IDC_TARGET_LABEL), L"Sicherungsplatte:");
    EXPECT_EQ(Text(IDC_TARGET_HINT), L"*Vorgabe nehmen*");
    EXPECT_EQ(Text(IDC_STATUS_LABEL), L"Zustand:");
}

// An arrival that comes while a box of the window's set-up is open waits until
// the frame has been made: handled inside the set-up, it would find the target
// box and the tree not yet made (or rebuild the tree that is then filled once
// more), and the hidden start would undo its showing.
TEST_F(WindowTest, ArrivalDuringTheSetUpsBoxIsHandledOnceTheFrameIsMade) {
    DeleteFileW(GetProgramFolder(nullptr) + L"Pic\\Banner01.bmp");
    size_t iconsDuringTheBox = 99;
    TestApp().onBox = [&] {
        SendButtonTo(FindWindowW(nullptr, kFrameTitle), 3, 0);
        iconsDuringTheBox = tray.requests.size();
    };
    CreateWindows();

    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"Error:Load bitmap from file"});
    EXPECT_EQ(iconsDuringTheBox, 0u);
    HTREEITEM root = m_view->Tree.GetRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(m_view->Tree.GetNextSiblingItem(root), nullptr);
    ASSERT_EQ(tray.requests.size(), 1u);
    EXPECT_EQ(tray.requests[0].operation, DWORD(NIM_ADD));
    EXPECT_EQ(TargetItems(), std::vector<std::wstring>{L"C:\\"});
    EXPECT_EQ(DiskPresent, 1);
    EXPECT_TRUE(FrameVisible());
}
