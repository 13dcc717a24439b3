// Real copies with Windows' own file calls, from a folder on C: to a drive
// letter of the test's own that stands for the backup disk.
#include "tests/backup/worker/WorkerFixture.h"
#include "tests/backup/integration/support/ProgramRunner.h"

#include <algorithm>

using vexotest::HostTempFolder;
using vexotest::RemoveEmptyFoldersAbove;
using vexotest::RemoveTree;

namespace {

// Takes at most the first 256 bytes and widens each to one wchar_t, enough for the short ASCII
// texts used here. The marker text keeps a missing file apart from an empty one.
std::wstring Read(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return L"<missing>";
    char buffer[256];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
    CloseHandle(file);
    return std::wstring(buffer, buffer + read);
}

// An existing file is emptied first and no terminating zero is written, so Read gives back exactly
// the text. A failed ASSERT leaves only this helper; the calling test runs on.
void Write(const std::wstring& path, const char* text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << std::string(path.begin(), path.end());
    DWORD written = 0;
    WriteFile(file, text, DWORD(strlen(text)), &written, nullptr);
    CloseHandle(file);
}

bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first check
    // a missing path would pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Files and empty folders below a path, depth first, as the tree lists them.
void Expand(FakeTree& tree, const std::wstring& path) {
    if (!IsFolder(path)) {
        tree.FileList.push_back(path.c_str());
        return;
    }
    bool empty = true;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*.*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Following these two entries would lead back to this folder or its parent, and the
            // recursion would not end. They do not count as content either: a folder holding
            // nothing else is empty.
            if (name != L"." && name != L"..") {
                empty = false;
                Expand(tree, path + L"\\" + name);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Only folders with nothing in them are listed; the others are made along with the copies of
    // their files. A folder whose search fails also lands here, as empty stays true.
    if (empty) {
        tree.EmptyFolderList.push_back(path.c_str());
        tree.EmptyFoldersFound = 1;
    }
}

class WorkerCopyTest : public WorkerTest {
protected:
    void SetUp() override {
        // The base class must go first: it creates the window whose text SetTarget changes below.
        WorkerTest::SetUp();
        // RunBackup hands this pointer to the worker, so from here on the fake layer is out of
        // play.
        files = &WindowsFileOperations();
        // The sources lie on Z: (the build machine's own files), the backup
        // disk is C:.
        base = HostTempFolder() + L"\\vexo-worker-" + std::to_wstring(GetCurrentProcessId());
        source = base + L"\\src";
        RemoveTree(base);
        ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(source.c_str(), nullptr));
        drive = L"C:";
        SetTarget(L"C:\\");
        tree.expand = [](FakeTree& t, const CString& path) { Expand(t, path.GetString()); };
        // substr(2) cuts off the drive letter and colon: a source of Z:\tmp\src has its copies in
        // C:\VexoBRV\Z\tmp\src. The Z is fixed here, so the temp folder has to lie on that drive.
        copies = L"C:\\VexoBRV\\Z" + source.substr(2);
    }
    void TearDown() override {
        RemoveTree(base);
        RemoveTree(L"C:\\VexoBRV\\Z" + base.substr(2));
        // The shared folders above go only when nothing else is in them.
        RemoveEmptyFoldersAbove(L"C:\\VexoBRV\\Z" + base.substr(2), L"C:\\VexoBRV");
        DeleteFileW(onDisk.c_str());
        WorkerTest::TearDown();
    }
    // Leaves out the closing report, which repeats the values of the last item. As the fixture's
    // clock has every item reported on its own, one pair stands for one item.
    std::vector<std::pair<std::wstring, int>> Items() const {
        std::vector<std::pair<std::wstring, int>> items;
        for (const SeenReport& r : reports)
            if (!r.finished)
                items.emplace_back(r.path, r.result);
        return items;
    }

    std::wstring base, source, drive, copies;
    std::wstring onDisk = L"C:\\vexo-worker-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
};

TEST_F(WorkerCopyTest, CopiesTheTreeBelowVexoBRV) {
    ASSERT_TRUE(CreateDirectoryW((source + L"\\sub").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((source + L"\\empty").c_str(), nullptr));
    Write(source + L"\\a.txt", "alpha");
    Write(source + L"\\sub\\b.txt", "beta");
    tree.selection = {source.c_str()};
    ASSERT_EQ(RunBackup(), BackupStart::Started);

    EXPECT_EQ(starts, std::vector<int>{2});
    std::vector<std::pair<std::wstring, int>> items = Items();
    // The search returns names in the file system's order, and files are reported before empty
    // folders, so the list is sorted before comparing.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::pair<std::wstring, int>>{
                         {source + L"\\a.txt", REPORT_COPIED},
                         {source + L"\\empty", REPORT_FOLDER_MADE},
                         {source + L"\\sub\\b.txt", REPORT_COPIED}}));
    EXPECT_EQ(reports.back().finished, 1);
    EXPECT_EQ(Read(copies + L"\\a.txt"), L"alpha");
    EXPECT_EQ(Read(copies + L"\\sub\\b.txt"), L"beta");
    EXPECT_TRUE(IsFolder(copies + L"\\empty"));
    EXPECT_EQ(BackupBusy, 0);
    EXPECT_EQ(tree.busy, 0);
}

// b's old copy is read-only. Wine overwrites it at once (the tests run as an
// administrator), so this shows only that the new contents arrive; the
// refusal with error 5 and the retry on a copy made normal are played on the
// fake file layer (WorkerTest.CopyRulesOfOneFile, "read-only copy, changed").
TEST_F(WorkerCopyTest, ChangedFilesOverwriteTheirCopies) {
    Write(source + L"\\a.txt", "one");
    Write(source + L"\\b.txt", "one");
    tree.selection = {(source + L"\\a.txt").c_str(), (source + L"\\b.txt").c_str()};
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    ASSERT_EQ(Read(copies + L"\\b.txt"), L"one");
    ASSERT_TRUE(SetFileAttributesW((copies + L"\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY));

    Write(source + L"\\a.txt", "two");
    Write(source + L"\\b.txt", "two");
    // The archive attribute marks a source as changed; without it a file whose copy exists is
    // reported as REPORT_UNCHANGED and the old copy stays.
    SetFileAttributesW((source + L"\\a.txt").c_str(), FILE_ATTRIBUTE_ARCHIVE);
    SetFileAttributesW((source + L"\\b.txt").c_str(), FILE_ATTRIBUTE_ARCHIVE);
    reports.clear();
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    EXPECT_EQ(Items(),
              (std::vector<std::pair<std::wstring, int>>{{source + L"\\a.txt", REPORT_COPIED},
                                                         {source + L"\\b.txt", REPORT_COPIED}}));
    EXPECT_EQ(Read(copies + L"\\a.txt"), L"two");
    EXPECT_EQ(Read(copies + L"\\b.txt"), L"two");
}

TEST_F(WorkerCopyTest, FailedFilesAreReportedAndTheRunGoesOn) {
    Write(source + L"\\locked.txt", "x");
    Write(source + L"\\free.txt", "y");
    // Open without sharing: the copy cannot read it.
    HANDLE lock = CreateFileW((source + L"\\locked.txt").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    // The good file comes last: its copy shows that neither failure stopped the run.
    tree.selection = {(source + L"\\locked.txt").c_str(), (source + L"\\gone.txt").c_str(),
                      (source + L"\\free.txt").c_str()};
    tree.expand = [](FakeTree& t, const CString& path) { t.FileList.push_back(path); };
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    // The lock has to last until the worker has ended, which RunBackup waits for, and to go before
    // TearDown deletes the file.
    CloseHandle(lock);
    EXPECT_EQ(Items(),
              (std::vector<std::pair<std::wstring, int>>{{source + L"\\locked.txt", REPORT_FAILED},
                                                         {source + L"\\gone.txt", REPORT_FAILED},
                                                         {source + L"\\free.txt", REPORT_COPIED}}));
    // The flag is still 1 when the closing report arrives and is cleared after it, hence the 0 in
    // the last check.
    EXPECT_EQ(reports.back().backupFailed, 1);
    EXPECT_EQ(Read(copies + L"\\free.txt"), L"y");
    EXPECT_EQ(BackupFailed, 0);
}

TEST_F(WorkerCopyTest, TheDiskItselfIsNotCopiedIntoItself) {
    // onDisk lies in the root of C:, the target drive set in SetUp, so source and target share a
    // drive.
    Write(onDisk, "z");
    tree.selection = {onDisk.c_str()};
    tree.expand = [](FakeTree& t, const CString& path) {
        t.FileList.push_back(path);
        // The lower-case letter checks that drives are compared without regard to case.
        t.EmptyFolderList.push_back(L"c:\\");
        t.EmptyFoldersFound = 1;
    };
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].result, REPORT_FAILED);
    EXPECT_EQ(reports[1].result, REPORT_FAILED);
    EXPECT_FALSE(IsFolder(L"C:\\VexoBRV\\C"));
}

} // namespace
