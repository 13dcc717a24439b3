// The copy rules, report order, cancel and the end of a run, on the fake file
// layer (Wine keeps every archive attribute set and never calls the progress
// routine, so these rules cannot be seen on its files).
#include "tests/backup/worker/WorkerFixture.h"

#include <commctrl.h>

#include <set>
#include <string>

namespace {

const DWORD A = FILE_ATTRIBUTE_ARCHIVE;
const DWORD RO = FILE_ATTRIBUTE_READONLY;
const DWORD FAIL = COPY_FILE_FAIL_IF_EXISTS;
const DWORD OVER = COPY_FILE_RESTARTABLE;
const DWORD NONE = 0xFFFFFFFF; // no such file
const wchar_t kSource[] = L"C:\\Data\\a.txt";
const wchar_t kCopy[] = L"E:\\VexoBRV\\C\\Data\\a.txt";

std::vector<DWORD> Flags(const FakeFiles& files) {
    std::vector<DWORD> flags;
    for (const auto& call : files.copies)
        flags.push_back(call.flags);
    return flags;
}

TEST_F(WorkerTest, CopyRulesOfOneFile) {
    struct Case {
        const char* name;
        DWORD source;             // attributes of the source
        bool unreadable;          // its attributes cannot be read
        DWORD copy;               // attributes of an earlier copy, or NONE
        std::deque<DWORD> errors; // copy errors given first
        int result;
        std::vector<DWORD> attempts;
        DWORD sourceAfter; // NONE: no attribute written to the source
        bool copyMadeNormal;
    } cases[] = {
        {"new file", A | RO, false, NONE, {}, REPORT_COPIED, {FAIL}, RO, false},
        {"copy there, unchanged", 0, false, 0, {}, REPORT_UNCHANGED, {FAIL}, NONE, false},
        {"copy there, changed", A, false, 0, {}, REPORT_COPIED, {FAIL, OVER}, 0, false},
        {"read-only copy, changed", A, false, RO, {}, REPORT_COPIED, {FAIL, OVER, OVER}, 0, true},
        {"source refused twice", A, false, NONE, {5, 5}, REPORT_FAILED, {FAIL, FAIL}, NONE, true},
        {"refused once", A, false, NONE, {5}, REPORT_COPIED, {FAIL, FAIL}, 0, true},
        {"other error", A, false, NONE, {ERROR_PATH_NOT_FOUND}, REPORT_FAILED, {FAIL}, NONE, false},
        // The archive attribute stays until a copy is made, so the next run
        // tries again.
        {"overwrite fails",
         A,
         false,
         0,
         {ERROR_FILE_EXISTS, ERROR_DISK_FULL},
         REPORT_FAILED,
         {FAIL, OVER},
         NONE,
         false},
        // Attributes that cannot be read are never written back.
        {"attributes unreadable, new", A, true, NONE, {}, REPORT_COPIED, {FAIL}, NONE, false},
        {"attributes unreadable, copy there",
         A,
         true,
         0,
         {},
         REPORT_COPIED,
         {FAIL, OVER},
         NONE,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeFiles();
        reports.clear();
        fake.files[kSource] = c.source;
        if (c.unreadable)
            fake.unreadable.insert(kSource);
        if (c.copy != NONE)
            fake.files[kCopy] = c.copy;
        if (!c.errors.empty())
            fake.errors[kSource] = c.errors;
        tree.selection = {kSource};
        ASSERT_EQ(RunBackup(), BackupStart::Started);

        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].result, c.result);
        EXPECT_EQ(reports[0].path, kSource);
        EXPECT_EQ(Flags(fake), c.attempts);
        for (const auto& call : fake.copies)
            EXPECT_EQ(call.target, kCopy);
        std::vector<std::pair<std::wstring, DWORD>> sourceWrites, copyWrites;
        for (const auto& write : fake.attributeWrites)
            (write.first == kSource ? sourceWrites : copyWrites).push_back(write);
        if (c.sourceAfter == NONE) {
            EXPECT_TRUE(sourceWrites.empty());
        } else {
            ASSERT_EQ(sourceWrites.size(), 1u);
            EXPECT_EQ(sourceWrites[0].second, c.sourceAfter);
        }
        EXPECT_EQ(copyWrites.size(), c.copyMadeNormal ? 1u : 0u);
        if (c.copyMadeNormal) {
            EXPECT_EQ(copyWrites[0].second, DWORD(FILE_ATTRIBUTE_NORMAL));
        }
        // The first attempt makes the folder and grants access to it; the
        // attempts after it find both done.
        EXPECT_EQ(fake.folders, std::vector<std::wstring>{L"E:\\VexoBRV\\C\\Data"});
        EXPECT_EQ(fake.grants, std::vector<std::wstring>{L"E:\\VexoBRV\\C\\Data\\"});
    }
}

// The folder step (make the folder, grant the users group) runs once for
// files in a row in one folder, and again wherever its result may be missing.
TEST_F(WorkerTest, FolderStepOncePerFolderInARow) {
    const std::wstring x = L"E:\\VexoBRV\\C\\X", y = L"E:\\VexoBRV\\C\\Y";
    struct Case {
        const char* name;
        std::vector<CString> sources;
        std::map<std::wstring, std::deque<DWORD>> errors;
        std::deque<DWORD> grantResults; // given in turn, then 0
        std::vector<std::wstring> folders;
        std::vector<int> results;
    } cases[] = {
        {"one folder", {L"C:\\X\\a", L"C:\\X\\b", L"C:\\X\\c"}, {}, {}, {x}, {1, 1, 1}},
        {"folders change", {L"C:\\X\\a", L"C:\\Y\\b", L"C:\\X\\c"}, {}, {}, {x, y, x}, {1, 1, 1}},
        {"grant failed: again with the next file",
         {L"C:\\X\\a", L"C:\\X\\b", L"C:\\X\\c"},
         {},
         {ERROR_ACCESS_DENIED},
         {x, x},
         {1, 1, 1}},
        // A folder removed behind the run is made again before the copy is
        // tried again; a source that fails as well fails as before.
        {"folder gone",
         {L"C:\\X\\a", L"C:\\X\\b"},
         {{L"C:\\X\\b", {ERROR_PATH_NOT_FOUND}}},
         {},
         {x, x},
         {1, 1}},
        {"still not found",
         {L"C:\\X\\a", L"C:\\X\\b", L"C:\\X\\c"},
         {{L"C:\\X\\b", {ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND}}},
         {},
         {x, x},
         {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeFiles();
        reports.clear();
        for (const CString& source : c.sources)
            fake.files[source.GetString()] = A;
        fake.errors = c.errors;
        std::deque<DWORD> grantResults = c.grantResults;
        fake.grantResult = [&grantResults](const std::wstring&) {
            DWORD result = grantResults.empty() ? 0 : grantResults.front();
            if (!grantResults.empty())
                grantResults.pop_front();
            return result;
        };
        tree.selection = c.sources;
        ASSERT_EQ(RunBackup(), BackupStart::Started);
        EXPECT_EQ(fake.folders, c.folders);
        std::vector<std::wstring> grants;
        for (const std::wstring& folder : c.folders)
            grants.push_back(folder + L"\\");
        EXPECT_EQ(fake.grants, grants);
        std::vector<int> results;
        for (const SeenReport& r : reports)
            if (!r.finished)
                results.push_back(r.result);
        EXPECT_EQ(results, c.results);
    }
}

TEST_F(WorkerTest, ReportsEveryItemInOrderThenTheEnd) {
    tree.selection = {L"C:\\a", L"D:\\b\\c", L"C:\\a"};
    tree.expand = [](FakeTree& t, const CString& path) {
        t.FileList.push_back(path);
        if (path == L"D:\\b\\c") {
            t.EmptyFolderList.push_back(L"D:\\b\\empty");
            t.EmptyFolderList.push_back(L"C:\\");
            t.EmptyFoldersFound = 1;
        }
    };
    fake.files = {{L"C:\\a", A}, {L"D:\\b\\c", A}};
    ASSERT_EQ(RunBackup(), BackupStart::Started);

    EXPECT_EQ(starts, std::vector<int>{3});
    ASSERT_EQ(reports.size(), 6u);
    struct Expected {
        int finished, index;
        const wchar_t* path;
        int result;
    } expected[] = {
        {0, 0, L"C:\\a", REPORT_COPIED},
        {0, 1, L"D:\\b\\c", REPORT_COPIED},
        {0, 2, L"C:\\a", REPORT_UNCHANGED}, // the same file again finds its copy
        {0, 3, L"D:\\b\\empty", REPORT_FOLDER_MADE},
        {0, 4, L"C:\\", REPORT_FOLDER_MADE},
        {1, 4, L"C:\\", REPORT_FOLDER_MADE}, // the end keeps the last item's values
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].finished, expected[i].finished);
        EXPECT_EQ(reports[i].index, expected[i].index);
        EXPECT_EQ(reports[i].path, expected[i].path);
        EXPECT_EQ(reports[i].result, expected[i].result);
    }
    EXPECT_EQ(fake.copies[1].target, L"E:\\VexoBRV\\D\\b\\c");
    // Empty folders are made whole, and granted, after the files.
    EXPECT_EQ(std::vector<std::wstring>(fake.folders.end() - 2, fake.folders.end()),
              (std::vector<std::wstring>{L"E:\\VexoBRV\\D\\b\\empty", L"E:\\VexoBRV\\C\\"}));
    EXPECT_EQ(fake.grants.back(), L"E:\\VexoBRV\\C\\\\");
    EXPECT_EQ(progress, (std::vector<std::pair<UINT, LPARAM>>{
                            {PBM_SETRANGE, MAKELPARAM(0, 3)}, {PBM_SETPOS, 0}, {PBM_SETSTEP, 1}}));
    // The run's lists are left empty.
    EXPECT_TRUE(tree.FileList.empty());
    EXPECT_TRUE(tree.EmptyFolderList.empty());
    EXPECT_EQ(tree.EmptyFoldersFound, 0);
}

// Each report makes the worker wait for the window's thread. Items without a
// log line go together, one report per report period at most; a failed item
// still has a report of its own, in order, and the bar moves once per file.
TEST_F(WorkerTest, ItemsWithoutALogLineShareReports) {
    const int files = 1000, folders = 3;
    const std::set<int> failing = {10, 500};
    tree.expand = [](FakeTree& t, const CString& path) {
        for (int i = 0; i < files; ++i) {
            CString file;
            file.Format(L"%s\\%d\\f%d", path.GetString(), i / 100, i);
            t.FileList.push_back(file);
        }
        for (int j = 0; j < folders; ++j) {
            CString folder;
            folder.Format(L"%s\\empty%d", path.GetString(), j);
            t.EmptyFolderList.push_back(folder);
        }
        t.EmptyFoldersFound = 1;
    };
    tree.selection = {L"C:\\Data"};
    // The sources, known once the list is made; a failing one cannot be read.
    const auto addSource = [this, &failing](const std::wstring& source) {
        if (fake.files.count(source))
            return;
        fake.files[source] = A;
        if (failing.count(std::stoi(source.substr(source.rfind(L'f') + 1))))
            fake.errors[source] = {ERROR_SHARING_VIOLATION};
    };
    const struct {
        const char* name;
        DWORD step;  // clock ms per reading
        size_t most; // reports before the end, at most
    } cases[] = {
        {"clock stands still: the failures and what came before each", 0, 2 * failing.size() + 2},
        // Two readings per copied file: the copy's progress and the report.
        {"1 ms per reading: about one report per 25 files", 1, files / 20 + 2 * failing.size() + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeFiles();
        fake.onCopy = addSource;
        reports.clear();
        clock.step = c.step;
        ASSERT_EQ(RunBackup(), BackupStart::Started);
        ASSERT_FALSE(reports.empty());
        const SeenReport end = reports.back();
        reports.pop_back();
        EXPECT_LE(reports.size(), c.most);
        // Together the reports stand for every item once, in order.
        int next = 0, steps = 0;
        std::vector<std::pair<int, std::wstring>> failed;
        for (const SeenReport& r : reports) {
            EXPECT_EQ(r.finished, 0);
            EXPECT_EQ(r.index - r.count + 1, next);
            next = r.index + 1;
            if (r.result == REPORT_FAILED) {
                EXPECT_EQ(r.count, 1);
                failed.emplace_back(r.index, r.path);
            }
            if (r.result == REPORT_COPIED || r.result == REPORT_UNCHANGED ||
                r.result == REPORT_FAILED)
                steps += r.count;
            else
                EXPECT_EQ(r.result, REPORT_FOLDER_MADE);
        }
        EXPECT_EQ(next, files + folders);
        EXPECT_EQ(steps, files);
        EXPECT_EQ(failed, (std::vector<std::pair<int, std::wstring>>{{10, L"C:\\Data\\0\\f10"},
                                                                     {500, L"C:\\Data\\5\\f500"}}));
        EXPECT_EQ(end.finished, 1);
        EXPECT_EQ(end.index, files + folders - 1);
        EXPECT_EQ(end.path, L"C:\\Data\\empty2");
        EXPECT_EQ(end.backupFailed, 1);
    }
}

// Unchanged files are checked by the hundred per report period; a large copy
// after them must not keep them off the bar until it ends.
TEST_F(WorkerTest, FilesDoneBeforeALongCopyAreReportedDuringIt) {
    const int quick = 10;
    tree.expand = [](FakeTree& t, const CString& path) {
        for (int i = 0; i < quick; ++i) {
            CString file;
            file.Format(L"%s\\f%d", path.GetString(), i);
            t.FileList.push_back(file);
        }
        t.FileList.push_back(path + L"\\large");
    };
    tree.selection = {L"C:\\Data"};
    for (int i = 0; i < quick; ++i) {
        const std::wstring source = L"C:\\Data\\f" + std::to_wstring(i);
        fake.files[source] = 0; // unchanged since its copy
        fake.files[L"E:\\VexoBRV\\C" + source.substr(2)] = 0;
    }
    const std::wstring large = L"C:\\Data\\large";
    fake.files[large] = A;
    fake.chunks[large] = 200;
    clock.step = 1;
    int stepsSeenDuringCopy = -1;
    fake.onCopyDone = [&](const std::wstring& source) {
        if (source != large)
            return;
        stepsSeenDuringCopy = 0;
        for (const SeenReport& r : reports)
            stepsSeenDuringCopy += r.count;
    };
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    EXPECT_EQ(stepsSeenDuringCopy, quick);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[reports.size() - 2].path, large);
    EXPECT_EQ(reports[reports.size() - 2].result, REPORT_COPIED);
}

TEST_F(WorkerTest, RunsWithoutFiles) {
    // Only empty folders: no start message, folders counted from 0.
    tree.expand = [](FakeTree& t, const CString& path) {
        t.EmptyFolderList.push_back(path);
        t.EmptyFoldersFound = 1;
    };
    tree.selection = {L"C:\\x", L"C:\\y"};
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    EXPECT_TRUE(starts.empty());
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].index, 0);
    EXPECT_EQ(reports[1].index, 1);
    EXPECT_EQ(reports[2].finished, 1);
    EXPECT_EQ(progress.front(), (std::pair<UINT, LPARAM>{PBM_SETRANGE, MAKELPARAM(0, 0)}));

    // Nothing at all: only the end, with empty values.
    reports.clear();
    tree.selection.clear();
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].finished, 1);
    EXPECT_EQ(reports[0].index, 0);
    EXPECT_EQ(reports[0].path, L"");
    EXPECT_EQ(reports[0].result, 0);
}

TEST_F(WorkerTest, RootEntriesAreExpandedAfterTheSelection) {
    tree.selection = {L"C:\\", L"D:\\x"};
    tree.expand = [](FakeTree& t, const CString& path) {
        if (path == L"C:\\") {
            t.RootSeen = 1;
            t.RootEntryList = {L"C:\\r1", L"C:\\r2"};
        } else {
            t.FileList.push_back(path);
        }
    };
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    EXPECT_EQ(tree.expanded, (std::vector<std::wstring>{L"C:\\", L"D:\\x", L"C:\\r1", L"C:\\r2"}));
    EXPECT_EQ(tree.RootSeen, 0);
    EXPECT_TRUE(tree.RootEntryList.empty());
    EXPECT_EQ(starts, std::vector<int>{3});
}

TEST_F(WorkerTest, ProgressRangeTravelsIn16Bits) {
    // Too short to copy: each one fails at once.
    tree.FileList.assign(70000, CString(L"Q"));
    EXPECT_EQ(CopyFileList(tree, combo_, fake), 1);
    EXPECT_EQ(progress.front(),
              (std::pair<UINT, LPARAM>{PBM_SETRANGE, MAKELPARAM(0, 70000 - 65536)}));
    EXPECT_EQ(starts, std::vector<int>{70000});
    EXPECT_EQ(reports.size(), 70001u);
}

TEST_F(WorkerTest, EndsInOrderWithTheFlagsStillSetForTheSummary) {
    fake.files[L"C:\\ok"] = A;
    tree.selection = {L"C:\\ok", L"C:\\missing"};
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    ASSERT_EQ(reports.size(), 3u);
    const SeenReport& last = reports.back();
    EXPECT_EQ(last.finished, 1);
    // The window writes its summary while everything is still set...
    EXPECT_EQ(last.backupFailed, 1);
    EXPECT_EQ(last.backupBusy, 1);
    EXPECT_EQ(last.treeBusy, 1);
    // ...then the tree's Busy goes first, BackupBusy next, BackupFailed last.
    EXPECT_EQ(tree.busyAtClear, 1);
    EXPECT_EQ(tree.failedAtClear, 1);
    EXPECT_EQ(tree.busy, 0);
    EXPECT_EQ(BackupBusy, 0);
    EXPECT_EQ(BackupFailed, 0);
}

TEST_F(WorkerTest, NoTargetDriveTouchesNoFile) {
    fake.files[kSource] = A;
    tree.selection = {kSource};
    for (const wchar_t* target : {L"", L"E:", L"E:\\x", L"\\\\server\\share\\", L"1:\\"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(target)));
        SetTarget(target);
        // Refused before a thread starts; the program is idle again.
        EXPECT_EQ(RunBackup(), BackupStart::NoTargetDrive);
        EXPECT_EQ(tree.busy, 0);
        EXPECT_EQ(BackupBusy, 0);
        EXPECT_TRUE(reports.empty());
        EXPECT_TRUE(tree.expanded.empty());

        // A target that is gone by the copy phase: every item fails, no file is touched.
        tree.FileList = {kSource};
        tree.EmptyFolderList = {L"C:\\empty"};
        tree.EmptyFoldersFound = 1;
        EXPECT_EQ(CopyFileList(tree, combo_, fake), 1);
        ASSERT_EQ(reports.size(), 3u);
        EXPECT_EQ(reports[0].result, REPORT_FAILED);
        EXPECT_EQ(reports[1].result, REPORT_FAILED);
        EXPECT_EQ(reports[2].finished, 1);
        EXPECT_EQ(fake.Calls(), 0u);
        reports.clear();
        starts.clear();
        tree.FileList.clear();
    }
}

TEST_F(WorkerTest, SourcesOnTheTargetDriveAreNotCopied) {
    fake.files = {{L"E:\\x", A}, {L"e:\\VexoBRV\\C\\y", A}, {L"C:\\z", A}};
    tree.selection = {L"E:\\x", L"e:\\VexoBRV\\C\\y", L"C:\\z"};
    tree.expand = [](FakeTree& t, const CString& path) {
        t.FileList.push_back(path);
        t.EmptyFolderList = {L"E:\\"};
        t.EmptyFoldersFound = 1;
    };
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(starts, std::vector<int>{3});
    EXPECT_EQ(reports[0].result, REPORT_FAILED);
    EXPECT_EQ(reports[1].result, REPORT_FAILED);
    EXPECT_EQ(reports[2].result, REPORT_COPIED);
    EXPECT_EQ(reports[3].result, REPORT_FAILED); // the target's own root is not made below itself
    ASSERT_EQ(fake.copies.size(), 1u);
    EXPECT_EQ(fake.copies[0].source, L"C:\\z");
    EXPECT_EQ(fake.folders, std::vector<std::wstring>{L"E:\\VexoBRV\\C"});
}

TEST_F(WorkerTest, ExitDuringACopyCancelsItAndEndsTheRun) {
    fake.files = {{L"C:\\1", A}, {L"C:\\2", A}, {L"C:\\3", A}};
    tree.selection = {L"C:\\1", L"C:\\2", L"C:\\3"};
    tree.expand = [](FakeTree& t, const CString& path) {
        t.FileList.push_back(path);
        t.EmptyFolderList = {L"C:\\e"};
        t.EmptyFoldersFound = 1;
    };
    fake.onCopy = [](const std::wstring& source) {
        if (source == L"C:\\2")
            CancelRequested = 1;
    };
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    // The running copy is cancelled through the progress routine and fails;
    // nothing follows, not even the end.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].path, L"C:\\2");
    EXPECT_EQ(reports[1].result, REPORT_FAILED);
    EXPECT_EQ(fake.copies.size(), 2u);
    EXPECT_EQ(fake.files.count(L"E:\\VexoBRV\\C\\2"), 0u);
    EXPECT_EQ(fake.files[L"C:\\2"], A);
    // The empty folders stay, the flags are cleared all the same.
    EXPECT_EQ(tree.EmptyFolderList.size(), 1u);
    EXPECT_TRUE(tree.FileList.empty());
    EXPECT_EQ(tree.busy, 0);
    EXPECT_EQ(BackupBusy, 0);
    EXPECT_EQ(BackupFailed, 0);
}

TEST_F(WorkerTest, ExitDuringTheFolderPhaseStillEndsTheRun) {
    tree.expand = [](FakeTree& t, const CString& path) {
        t.EmptyFolderList.push_back(path);
        t.EmptyFoldersFound = 1;
    };
    tree.selection = {L"C:\\e1", L"C:\\e2", L"C:\\e3"};
    fake.onGrant = [](const std::wstring&) { CancelRequested = 1; };
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].path, L"C:\\e1");
    EXPECT_EQ(reports[1].finished, 1);
    EXPECT_EQ(fake.folders.size(), 1u);
}

TEST_F(WorkerTest, ExitBeforeTheRunCopiesNothing) {
    CancelRequested = 1;
    fake.files[kSource] = A;
    tree.selection = {kSource};
    ASSERT_EQ(RunBackup(), BackupStart::Started);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(fake.Calls(), 0u);
    EXPECT_EQ(tree.busy, 0);
    EXPECT_EQ(BackupBusy, 0);
}

TEST(BackupLayout, TargetPathDropsTheDriveColon) {
    struct Case {
        const wchar_t *target, *source, *path;
    } cases[] = {
        {L"E:\\", L"C:\\Data\\Letters\\a.txt", L"E:\\VexoBRV\\C\\Data\\Letters\\a.txt"},
        {L"F:\\", L"D:\\", L"F:\\VexoBRV\\D\\"},
        {L"E:\\", L"x", L"E:\\VexoBRV\\x"},
        {L"E:\\", L"", L"E:\\VexoBRV\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackupTargetPath(c.target, c.source), c.path) << c.source;
}

} // namespace
