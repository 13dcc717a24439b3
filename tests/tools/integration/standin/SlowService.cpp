// A stand-in for an old VexoDevi registration that is running: a service that
// takes two seconds to stop and notes its stop in a file beside itself.
#include <windows.h>
#include <string>

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stopped = nullptr;

void Report(DWORD state, DWORD waitHint) {
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWaitHint = waitHint;
    SetServiceStatus(g_status, &status);
}

DWORD WINAPI StopSlowly(LPVOID) {
    Sleep(2000);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring note(path);
    note.resize(note.rfind(L'\\') + 1);
    note += L"service-stopped.txt";
    CloseHandle(CreateFileW(note.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    SetEvent(g_stopped);
    return 0;
}

DWORD WINAPI Control(DWORD control, DWORD, LPVOID, LPVOID) {
    if (control == SERVICE_CONTROL_STOP) {
        Report(SERVICE_STOP_PENDING, 5000);
        CloseHandle(CreateThread(nullptr, 0, StopSlowly, nullptr, 0, nullptr));
    }
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    g_status = RegisterServiceCtrlHandlerExW(L"VexoDevi", Control, nullptr);
    Report(SERVICE_RUNNING, 0);
    // Ends by itself after a minute if nobody stops it.
    WaitForSingleObject(g_stopped, 60000);
    Report(SERVICE_STOPPED, 0);
}

} // namespace

int main() {
    g_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wchar_t name[] = L"VexoDevi";
    SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    StartServiceCtrlDispatcherW(table);
    return 0;
}
