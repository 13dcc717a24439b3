// A stand-in for the button monitor: a hidden window of class "TApplication"
// titled "Vexo Tamberlo". It notes its start and every WM_CLOSE in files beside
// itself, ends on WM_CLOSE, and ends by itself after two minutes. Like the
// monitor, it quits at once when another one's window is there (noted too).
// With the file "monitor-ends-slowly.txt" beside it, its window stays after
// WM_CLOSE, its messages unhandled, until the file "monitor-may-end.txt"
// appears, as the monitor's window stays during its teardown.
#include <windows.h>
#include <string>

namespace {

std::wstring g_folder;

bool Exists(const wchar_t* file) {
    return GetFileAttributesW((g_folder + file).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Note(const wchar_t* file) {
    HANDLE handle = CreateFileW((g_folder + file).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                nullptr, OPEN_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(handle, "x\n", 2, &written, nullptr);
    CloseHandle(handle);
}

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        Note(L"monitor-closed.txt");
        if (Exists(L"monitor-ends-slowly.txt"))
            PostQuitMessage(0);
        else
            DestroyWindow(hwnd);
        return 0;
    }
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    g_folder = path;
    g_folder.resize(g_folder.rfind(L'\\') + 1);

    if (FindWindowW(L"TApplication", L"Vexo Tamberlo")) {
        Note(L"monitor-quit.txt");
        return 0;
    }
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"TApplication";
    RegisterClassW(&wc);
    // Noted before the window exists: a test that finds the window finds the note.
    Note(L"monitor-started.txt");
    HWND window = CreateWindowW(L"TApplication", L"Vexo Tamberlo", WS_OVERLAPPED, 0, 0, 10, 10,
                                nullptr, nullptr, instance, nullptr);
    SetTimer(window, 1, 120000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER)
            DestroyWindow(window);
        DispatchMessageW(&msg);
    }
    for (DWORD start = GetTickCount();
         IsWindow(window) && !Exists(L"monitor-may-end.txt") && GetTickCount() - start < 120000;)
        Sleep(50);
    DestroyWindow(window);
    return 0;
}
