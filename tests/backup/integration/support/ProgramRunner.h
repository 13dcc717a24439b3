// Running the real programs from a test: a desktop of the test's own, so that
// window titles and message boxes of other test runs stay apart, programs
// started on it, folders to run them from, and waiting with a time limit.
#pragma once

#include "tests/support/TimeScale.h"

#include <windows.h>
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexotest {

// Puts the calling thread on the test's own desktop (before it has any window).
void EnterTestDesktop();

// A Windows path for a path of the build machine (its root is drive Z:).
std::wstring WindowsPath(const char* hostPath);

// The build machine's folder for temporary files ($TMPDIR, else /tmp) as a
// Windows path: in the emulated machine, a memory disk of its own.
std::wstring HostTempFolder();

// Handles the thread's waiting messages; a posted quit is dropped.
void PumpMessages();

// Polls the condition every 50 ms until it holds or the time is up.
template <typename Condition> bool WaitUntil(Condition condition, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start >= Scaled(timeoutMs))
            return false;
        Sleep(50);
    }
}

// A thread of the test running a function (a Windows thread: the runtime the
// programs are built with has no std::thread); joined when the object goes.
class TestThread {
public:
    TestThread() = default;
    explicit TestThread(std::function<void()> body) { Start(std::move(body)); }
    ~TestThread() { Join(); }
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;
    void Start(std::function<void()> body);
    void Join();

private:
    static DWORD WINAPI Run(LPVOID self);
    std::function<void()> m_body;
    HANDLE m_handle = nullptr;
};

// A program started by the test on the test's desktop; ended if still running
// when the object goes.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    bool Start(const std::wstring& exe, const std::wstring& folder);
    bool WaitForExit(DWORD timeoutMs) const;
    bool Running() const { return m_info.hProcess && !WaitForExit(0); }
    DWORD Id() const { return m_info.dwProcessId; }

private:
    PROCESS_INFORMATION m_info = {};
};

// A fresh folder under C:\ (the name may contain blanks), removed with its files.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& name);
    ~TempFolder();
    const std::wstring& Path() const { return m_path; }
    std::wstring File(const std::wstring& name) const { return m_path + L"\\" + name; }
    // Copies a built program into the folder under the given name.
    void Copy(const char* hostPath, const std::wstring& name) const;

private:
    std::wstring m_path;
};

// Removes a folder with its files and the folders below it, read-only ones too.
void RemoveTree(const std::wstring& path);

// Removes the folders above the path, up to the given one, while they are empty.
void RemoveEmptyFoldersAbove(const std::wstring& path, const std::wstring& top);

// Copies a folder with its files and the folders below it.
void CopyTree(const std::wstring& from, const std::wstring& to);

// The installable folder that the build makes, as a Windows path.
std::wstring DistFolder();

// Writes a 24-bit bitmap file with the colour of each pixel (y from the top).
void WritePicture(const wchar_t* path, int width, int height,
                  const std::function<COLORREF(int x, int y)>& pixel);

// The installed pictures in the "Pic" folder below a program folder, for the
// backup window's picture controls, which load them when the window is made.
void CopyProgramPictures(const std::wstring& programFolder);

bool FileExists(const std::wstring& path);
// Lines of a small text file; empty when it is missing.
int LineCount(const std::wstring& path);

// A message box of the test's desktop with this caption; its text goes to *text.
HWND FindMessageBox(const wchar_t* caption, std::wstring* text);
// Answers every message box with this caption on the creating thread's desktop
// with OK, from a thread of its own, until Stop(), which gives their texts in order.
class BoxAnswerer {
public:
    explicit BoxAnswerer(const wchar_t* caption);
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;
    std::vector<std::wstring> Stop();

private:
    std::vector<std::wstring> m_seen;
    std::atomic<bool> m_stop{false};
    TestThread m_thread;
};

// Whether the process has any visible top-level window.
bool HasVisibleWindow(DWORD processId);

} // namespace vexotest
