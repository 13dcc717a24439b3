/*
 * Checks the decisions about which entries the tree holds back, on CBrowserTree objects that have
 * no window. The first tests set the special folders or the target drives by hand and compare the
 * answers for single paths. The last one lets LoadSpecialFolders ask the system and compares the
 * profiles folder with the registry.
 */
#include "tests/backup/tree/TreeFixture.h"

#include "backup/settings/ProgramState.h"

TEST(TreeFilters, ExcludedFoldersAndKindsCompareExactly) {
    CBrowserTree tree;
    tree.WindowsPath = L"C:\\windows";
    tree.ProgramFilesPath = L"C:\\Program Files";
    tree.ProfilesRootPath = L"C:\\users";
    struct Case {
        const wchar_t* path;
        DWORD kind;
        bool held;
    } cases[] = {
        {L"C:\\windows", KIND_OTHER, true},
        {L"C:\\Windows", KIND_OTHER, false}, // another letter case is another path
        {L"C:\\Program Files", KIND_OTHER, true},
        {L"C:\\users", KIND_OTHER, true},
        {L"C:\\users\\me", KIND_OTHER, false},
        {L"::{x}", KIND_NETWORK, true},
        {L"::{x}", KIND_RECYCLE_BIN, true},
        {L"::{x}", KIND_CONTROL_PANEL, true},
        {L"::{x}", KIND_MY_COMPUTER, false},
    };
    // Paths are held only on an exact match, so a folder inside the profiles folder passes. The
    // network, recycle bin and control panel kinds are held although their path matches none of
    // the three folders.
    for (const Case& c : cases)
        EXPECT_EQ(tree.IsExcludedItem(c.path, c.kind), c.held) << c.path << " " << c.kind;
    // An unknown special folder holds nothing back.
    CBrowserTree empty;
    EXPECT_FALSE(empty.IsExcludedItem(L"", KIND_OTHER));
}

TEST(TreeFilters, KindsAreRecognisedByTheirParsingNames) {
    EXPECT_EQ(CBrowserTree::KindOfPath(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"),
              KIND_MY_COMPUTER);
    EXPECT_EQ(CBrowserTree::KindOfPath(L"::{208D2C60-3AEA-1069-A2D7-08002B30309D}"), KIND_NETWORK);
    EXPECT_EQ(CBrowserTree::KindOfPath(L"::{645FF040-5081-101B-9F08-00AA002F954E}"),
              KIND_RECYCLE_BIN);
    // The control panel's name begins with the whole name of My Computer, so a comparison of
    // beginnings would report the wrong kind.
    EXPECT_EQ(CBrowserTree::KindOfPath(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{21EC2020-"
                                       L"3AEA-1069-A2DD-08002B30309D}"),
              KIND_CONTROL_PANEL);
    EXPECT_EQ(CBrowserTree::KindOfPath(L"::{645ff040-5081-101b-9f08-00aa002f954e}"), KIND_OTHER);
    EXPECT_EQ(CBrowserTree::KindOfPath(L"C:\\"), KIND_OTHER);
}

TEST(TreeFilters, DrivesAndTargets) {
    CBrowserTree tree;
    EXPECT_FALSE(tree.IsHiddenDrive(L"C:\\"));        // fixed
    EXPECT_FALSE(tree.IsHiddenDrive(L"C:\\windows")); // not a drive
    TargetDriveList = List({L"E:\\", L"F:\\"});
    EXPECT_TRUE(tree.IsTargetDrive(L"F:\\"));
    EXPECT_FALSE(tree.IsTargetDrive(L"f:\\"));
    EXPECT_FALSE(tree.IsTargetDrive(L"F:\\Data"));
    // What lies on a target drive, with its letter in either case, as the
    // worker compares a source with its target.
    struct Case {
        const wchar_t* path;
        bool on;
    } cases[] = {
        {L"F:\\Data", true},  {L"f:\\Data\\x.txt", true}, {L"E:\\users\\me\\Documents", true},
        {L"G:\\Data", false}, {L"F:\\", false}, // the drive itself is IsTargetDrive's
        {L"F:", false},       {L"::{x}", false},          {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.IsOnTargetDrive(c.path), c.on) << c.path;
    TargetDriveList.clear();
    EXPECT_FALSE(tree.IsOnTargetDrive(L"F:\\Data"));
}

TEST(TreeFilters, SpecialFoldersComeFromTheSystem) {
    // Boxes recorded by earlier tests would otherwise fail the check that loading shows none.
    TestApp().boxes.clear();
    CBrowserTree tree;
    tree.LoadSpecialFolders();
    EXPECT_TRUE(TestApp().boxes.empty());
    // The folder as the system's profile list records it.
    wchar_t stored[MAX_PATH] = {};
    DWORD bytes = sizeof(stored);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    // The registry does not guarantee a terminator; the zeroed buffer supplies it for a shorter
    // value. The key is closed before the result is asserted, so a failure does not leak it.
    LONG read = RegQueryValueExW(key, L"ProfilesDirectory", nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(stored), &bytes);
    RegCloseKey(key);
    ASSERT_EQ(read, ERROR_SUCCESS);
    wchar_t profiles[MAX_PATH] = {};
    // The stored value may contain a variable, for example %SystemDrive%\Users, which becomes
    // C:\Users when that drive is C:.
    ExpandEnvironmentStringsW(stored, profiles, MAX_PATH);
    EXPECT_EQ(tree.ProfilesRootPath, CString(profiles));
    EXPECT_EQ(tree.PersonalDriveRoot, CString(profiles).Left(3));
    EXPECT_FALSE(tree.PersonalPath.IsEmpty());
    EXPECT_FALSE(tree.CommonDocumentsPath.IsEmpty());
    EXPECT_FALSE(tree.ProgramFilesPath.IsEmpty());
    EXPECT_FALSE(tree.WindowsPath.IsEmpty());
}
