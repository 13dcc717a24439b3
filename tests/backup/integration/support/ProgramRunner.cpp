/*
 * Gives the tests what they need to run programs as real processes and to watch their windows.
 * EnterTestDesktop creates a desktop named after the test process and moves the calling thread
 * onto it, and Process::Start puts children on the desktop of that name. The window searches list
 * the desktop of the thread that calls them, so a helper thread has to be moved there first, as
 * BoxAnswerer does. The rest prepares and removes folders, pictures and files, and reads the notes
 * that programs leave.
 */
#include "tests/backup/integration/support/ProgramRunner.h"

#include <fstream>
#include <vector>

namespace vexotest {

namespace {

std::wstring DesktopName() {
    // Built from the process id, so test programs running side by side get separate desktops:
    // process 412 uses "vexo-test-412". Whoever needs the name in this process can work it out
    // again.
    return L"vexo-test-" + std::to_wstring(GetCurrentProcessId());
}

// Wine starts a desktop's own process with the first window made on it, and
// waits seconds for it; on a busy machine that window, and every later one of
// the program, then fails. Started here instead, and waited for as long as the
// tests would wait.
void StartDesktopProcess(std::wstring desktop) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring exe = std::wstring(system) + L"\\explorer.exe";
    // CreateProcessW may write to the command line, so it gets a buffer of its own and not a
    // literal.
    std::wstring commandLine = L"\"" + exe + L"\" /desktop";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.lpDesktop = &desktop[0];
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return;
    // Returns once the process waits for input, or when the time is up. The tests go on in both
    // cases.
    WaitForInputIdle(info.hProcess, Scaled(60000));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

} // namespace

void EnterTestDesktop() {
    HDESK desktop =
        CreateDesktopW(DesktopName().c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (!desktop)
        return;
    // The desktop must exist before a process can be started on it.
    StartDesktopProcess(DesktopName());
    // Fails for a thread that already owns windows, so EnterTestDesktop has to run before the
    // thread makes its first one.
    SetThreadDesktop(desktop);
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A WM_QUIT is taken out and dropped without ending the loop, so the queue is emptied
        // completely.
        if (msg.message != WM_QUIT) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

std::wstring WindowsPath(const char* hostPath) {
    // Wine shows the host's root as drive Z, so "/tmp/a" becomes "Z:\tmp\a". Bytes are widened one
    // by one, which expects a plain ASCII path.
    std::wstring path = L"Z:";
    for (const char* c = hostPath; *c; ++c)
        path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return path;
}

std::wstring HostTempFolder() {
    char folder[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("TMPDIR", folder, sizeof(folder));
    // The length is 0 for an unset variable and the needed size, not below the buffer's, for a
    // value that is too long. Both cases fall back to /tmp.
    std::wstring path = WindowsPath(length > 0 && length < sizeof(folder) ? folder : "/tmp");
    // Stops at three characters, because "Z:" without its backslash would mean the drive's current
    // folder.
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

Process::~Process() {
    // A process that a test left running is ended here. Termination is not immediate, and the
    // program's files stay locked until it is over, hence the wait before the handles are closed.
    if (Running())
        TerminateProcess(m_info.hProcess, 1);
    if (m_info.hProcess) {
        WaitForSingleObject(m_info.hProcess, 5000);
        CloseHandle(m_info.hProcess);
        CloseHandle(m_info.hThread);
    }
}

bool Process::Start(const std::wstring& exe, const std::wstring& folder) {
    std::wstring desktop = DesktopName();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // Named outright, because SetThreadDesktop moved only the thread and a child would not follow
    // it by itself.
    startup.lpDesktop = &desktop[0];
    // Quoted, because the test folders have spaces in their names.
    std::wstring commandLine = L"\"" + exe + L"\"";
    return CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                          folder.c_str(), &startup, &m_info) != FALSE;
}

bool Process::WaitForExit(DWORD timeoutMs) const {
    return WaitForSingleObject(m_info.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

TempFolder::TempFolder(const std::wstring& name) {
    // The process id keeps parallel runs apart: "vexo backup test" in process 412 becomes "C:\vexo
    // backup test 412".
    m_path = L"C:\\" + name + L" " + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(m_path.c_str(), nullptr);
}

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring full = path + L"\\" + name;
            // DeleteFileW refuses read-only files, so the attributes are reset first.
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(search, &found));
        // An open search can keep the folder in use, so it is closed before the folder is removed.
        FindClose(search);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(path.c_str());
}

void RemoveEmptyFoldersAbove(const std::wstring& path, const std::wstring& top) {
    std::wstring folder = path;
    // Starts with the parent of path and ends with top itself: for "C:\a\b\c" and top "C:\a" it
    // tries "C:\a\b", then "C:\a". A folder that is not empty cannot be removed and ends the
    // climb.
    while (folder.size() > top.size() && folder.compare(0, top.size(), top) == 0) {
        folder.erase(folder.rfind(L'\\'));
        if (!RemoveDirectoryW(folder.c_str()))
            return;
    }
}

TempFolder::~TempFolder() {
    RemoveTree(m_path);
}

void TempFolder::Copy(const char* hostPath, const std::wstring& name) const {
    CopyFileW(WindowsPath(hostPath).c_str(), File(name).c_str(), FALSE);
}

void WritePicture(const wchar_t* path, int width, int height,
                  const std::function<COLORREF(int x, int y)>& pixel) {
    // Bitmap rows are padded to a multiple of four bytes: width 5 needs 15 bytes and gets 16,
    // width 4 needs 12 and keeps 12.
    const int row = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = static_cast<DWORD>(row * height);
    file.bfType = 0x4D42;
    // A 24-bit bitmap needs no colour table, so the pixels follow the two headers directly.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::vector<BYTE> pixels(info.biSizeImage);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            BYTE* p = &pixels[static_cast<size_t>(y * row + x * 3)];
            // With height 3, stored row 0 is picture row 2. The bytes of a pixel go blue, green,
            // red.
            COLORREF colour = pixel(x, height - 1 - y); // rows bottom up
            p[0] = GetBValue(colour);
            p[1] = GetGValue(colour);
            p[2] = GetRValue(colour);
        }
    }
    HANDLE out = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(out, &file, sizeof(file), &written, nullptr);
    WriteFile(out, &info, sizeof(info), &written, nullptr);
    WriteFile(out, pixels.data(), info.biSizeImage, &written, nullptr);
    CloseHandle(out);
}

void CopyTree(const std::wstring& from, const std::wstring& to) {
    // Fails without consequence when the folder is already there. The target must not lie inside
    // the source, or the copy would keep descending into itself.
    CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((from + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CopyTree(from + L"\\" + name, to + L"\\" + name);
        else
            CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

std::wstring DistFolder() {
    return WindowsPath(VEXO_DIST_DIR);
}

void CopyProgramPictures(const std::wstring& programFolder) {
    CopyTree(DistFolder() + L"\\Pic", programFolder + L"\\Pic");
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int LineCount(const std::wstring& path) {
    // Shares writing too, so the notes can be read while a program still has the file open. A file
    // that does not exist yet counts as 0 lines, and text after the last newline is not counted.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    char buffer[4096];
    DWORD read = 0;
    int lines = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) {
        for (DWORD i = 0; i < read; ++i)
            lines += buffer[i] == '\n';
    }
    CloseHandle(file);
    return lines;
}

namespace {

struct BoxSearch {
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<BoxSearch*>(param);
    wchar_t cls[32] = {}, title[128] = {};
    GetClassNameW(window, cls, 32);
    // Sends nothing: a search from a second thread must not wait on a busy window thread.
    InternalGetWindowText(window, title, 128);
    // "#32770" is the system's class for dialogs, message boxes included.
    if (wcscmp(cls, L"#32770") == 0 && wcscmp(title, search->caption) == 0 &&
        IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

struct VisibleSearch {
    DWORD processId;
    bool found;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<VisibleSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window)) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND FindMessageBox(const wchar_t* caption, std::wstring* text) {
    BoxSearch search = {caption, nullptr};
    // The enumeration reports failure when the callback stops it early, so the result is taken
    // from search and not from the return value.
    EnumDesktopWindows(GetThreadDesktop(GetCurrentThreadId()), FindBox,
                       reinterpret_cast<LPARAM>(&search));
    if (search.found && text) {
        text->clear();
        // The box's text is its static control without an id of its own.
        wchar_t body[256] = {};
        // Cuts the text at 255 characters. Unlike FindBox it does send a message, which the box's
        // own modal loop answers.
        GetDlgItemTextW(search.found, 0xFFFF, body, 256);
        *text = body;
    }
    return search.found;
}

void TestThread::Start(std::function<void()> body) {
    // An earlier body must have finished before m_body is replaced. The thread works on this
    // object, so the object has to stay in place until Join.
    Join();
    m_body = std::move(body);
    m_handle = CreateThread(nullptr, 0, Run, this, 0, nullptr);
}

void TestThread::Join() {
    // A thread that was never started or is already joined has no handle, so joining again does
    // nothing.
    if (m_handle == nullptr)
        return;
    WaitForSingleObject(m_handle, INFINITE);
    CloseHandle(m_handle);
    m_handle = nullptr;
}

DWORD WINAPI TestThread::Run(LPVOID self) {
    static_cast<TestThread*>(self)->m_body();
    return 0;
}

BoxAnswerer::BoxAnswerer(const wchar_t* caption) {
    HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
    // Copied into the thread's closure, because the caller's text may be gone once the constructor
    // returns.
    std::wstring title = caption;
    m_thread.Start([this, desktop, title] {
        SetThreadDesktop(desktop);
        while (!m_stop) {
            std::wstring text;
            if (HWND box = FindMessageBox(title.c_str(), &text)) {
                m_seen.push_back(text);
                SendMessageW(box, WM_COMMAND, IDOK, 0);
            }
            Sleep(20);
        }
    });
}

BoxAnswerer::~BoxAnswerer() {
    Stop();
}

std::vector<std::wstring> BoxAnswerer::Stop() {
    // The thread sees the flag on its next round, after a pause of about 20 ms or the answer in
    // progress. m_seen is read only after the join and so needs no lock. A second call, such as
    // the destructor's, finds the thread joined and returns the same list.
    m_stop = true;
    m_thread.Join();
    return m_seen;
}

bool HasVisibleWindow(DWORD processId) {
    VisibleSearch search = {processId, false};
    EnumDesktopWindows(GetThreadDesktop(GetCurrentThreadId()), FindVisible,
                       reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace vexotest
