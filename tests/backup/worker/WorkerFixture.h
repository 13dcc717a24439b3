// A backup run against a window that records what the worker sends it, a tree
// whose expansion the test chooses, and a file layer of the test's own.
#pragma once

#include "backup/worker/BackupWorker.h"
#include "backup/settings/ProgramState.h"
#include "sim/SimMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class CTestApp : public CWinApp {
public:
    std::vector<std::wstring> boxes;
    int DoMessageBox(LPCTSTR prompt, UINT, UINT) override {
        boxes.push_back(prompt);
        return IDOK;
    }
};
CTestApp& TestApp();

// One report as the window saw it, with the flags at that moment.
struct SeenReport {
    int finished, index;
    std::wstring path;
    int result;
    int backupBusy, backupFailed, treeBusy;
    int count; // the items it stands for
};

// The worker's clock: every reading moves it on by `step` ms. A step of a
// report period, the fixture's choice, has every item reported on its own.
class SteppingClock : public vexo::sim::SimMachine {
public:
    std::atomic<DWORD> step{kReportPeriodMs};
    DWORD GetTickCount() override { return now_ += step; }

private:
    std::atomic<DWORD> now_{0};
};

class FakeTree : public BackupTree {
public:
    std::vector<CString> selection;
    // Expansion of one path; without it the path is taken as a file.
    std::function<void(FakeTree&, const CString&)> expand;
    std::vector<std::wstring> expanded;
    int busy = 1;
    int busyAtClear = -1, failedAtClear = -1; // BackupBusy and BackupFailed at ClearBusy

    std::vector<CString> SelectedPaths() const override { return selection; }
    void ExpandSelection(const CString& path) override {
        expanded.push_back(path.GetString());
        if (expand)
            expand(*this, path);
        else
            FileList.push_back(path);
    }
    void ClearBusy() override {
        busyAtClear = BackupBusy;
        failedAtClear = BackupFailed;
        busy = 0;
    }
};

// Files by path with their attributes; copies follow CopyFileExW's rules.
class FakeFiles : public FileOperations {
public:
    std::map<std::wstring, DWORD> files;                    // existing files and their attributes
    std::set<std::wstring> unreadable;                      // attributes cannot be read
    std::map<std::wstring, std::deque<DWORD>> errors;       // by source: copy errors to give first
    std::function<void(const std::wstring& source)> onCopy; // as a copy starts
    std::function<void(const std::wstring& source)> onCopyDone; // after its last chunk
    std::map<std::wstring, int> chunks; // by source: progress calls of a copy, 1 without it
    std::function<void(const std::wstring& folder)> onGrant;
    std::function<DWORD(const std::wstring& folder)> grantResult; // 0 without it

    struct CopyCall {
        std::wstring source, target;
        DWORD flags;
    };
    std::vector<CopyCall> copies;
    std::vector<std::pair<std::wstring, DWORD>> attributeWrites;
    std::vector<std::wstring> folders, grants;
    size_t Calls() const {
        return copies.size() + attributeWrites.size() + folders.size() + grants.size();
    }

    DWORD GetAttributes(LPCWSTR path) override;
    BOOL SetAttributes(LPCWSTR path, DWORD attributes) override;
    DWORD Copy(LPCWSTR source, LPCWSTR target, LPPROGRESS_ROUTINE progress, LPVOID data,
               DWORD flags) override;
    void CreateFolder(LPCWSTR path) override { folders.push_back(path); }
    DWORD GrantAccess(LPCWSTR folder) override {
        grants.push_back(folder);
        if (onGrant)
            onGrant(folder);
        return grantResult ? grantResult(folder) : 0;
    }
};

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a run as the window does and pumps messages until it ends.
    BackupStart RunBackup();
    // The reports seen, and the count of the start message (-1: none).
    std::vector<SeenReport> reports;
    std::vector<int> starts;
    std::vector<std::pair<UINT, LPARAM>> progress; // PBM_ messages with their lParam/wParam
    void SetTarget(const wchar_t* text) { SetWindowTextW(combo_, text); }

    SteppingClock clock;
    FakeTree tree;
    FakeFiles fake;
    FileOperations* files = &fake;
    HWND combo_ = nullptr;

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    static WorkerTest* current_;
    HWND window_ = nullptr;
};
