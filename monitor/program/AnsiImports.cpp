// The run-time libraries linked into the monitor call three W forms, which
// Windows 98 and Me only stub: the thread support creates unnamed semaphores,
// and the C library looks system DLLs up by name. Their import entries are
// defined here, ahead of the system's import library, and lead to the A forms.
// This unit is linked into the program itself: an archive member would come
// too late to stand in for the runtime's imports.
#include <windows.h>

namespace {

bool Narrow(LPCWSTR text, char (&narrow)[MAX_PATH]) {
    return WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, MAX_PATH, nullptr, nullptr) != 0;
}

HANDLE WINAPI CreateSemaphoreAnsi(LPSECURITY_ATTRIBUTES sa, LONG initial, LONG maximum,
                                  LPCWSTR name) {
    char narrow[MAX_PATH];
    if (name == nullptr)
        return CreateSemaphoreA(sa, initial, maximum, nullptr);
    return Narrow(name, narrow) ? CreateSemaphoreA(sa, initial, maximum, narrow) : nullptr;
}

HMODULE WINAPI GetModuleHandleAnsi(LPCWSTR name) {
    char narrow[MAX_PATH];
    if (name == nullptr)
        return GetModuleHandleA(nullptr);
    return Narrow(name, narrow) ? GetModuleHandleA(narrow) : nullptr;
}

HMODULE WINAPI LoadLibraryAnsi(LPCWSTR name) {
    char narrow[MAX_PATH];
    if (name == nullptr || !Narrow(name, narrow)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryA(narrow);
}

} // namespace

// The entries under the names that the import library gives them.
extern "C" {
decltype(&CreateSemaphoreAnsi)
    importCreateSemaphoreW __asm__("__imp__CreateSemaphoreW@16") = CreateSemaphoreAnsi;
decltype(&GetModuleHandleAnsi)
    importGetModuleHandleW __asm__("__imp__GetModuleHandleW@4") = GetModuleHandleAnsi;
decltype(&LoadLibraryAnsi) importLoadLibraryW __asm__("__imp__LoadLibraryW@4") = LoadLibraryAnsi;
}
