// The outside end of a simulated run, for scripts:
//   SimControl press <pin> | release [<pin>]   a command to the enclosure
//   SimControl wait-window <title> <seconds>   until a top-level window has the title
//   SimControl wait-visible <title> <seconds>  until it is also visible
//   SimControl wait-gone <title> <seconds>     until no window has the title
//   SimControl close <title>                   WM_CLOSE to the window with the title
//   SimControl wait-exit <program> <seconds>   until no process runs the program ("Vazarur.exe")
// Exit code 0 when done, 1 when it failed or timed out, 2 for a wrong call.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/enclosure/EnclosureControl.h"

namespace {

enum class Want { Window, Visible, Gone };

bool Holds(const char* title, Want want) {
    HWND window = FindWindowA(nullptr, title);
    switch (want) {
    case Want::Window:
        return window != nullptr;
    case Want::Visible:
        return window != nullptr && IsWindowVisible(window);
    case Want::Gone:
        return window == nullptr;
    }
    return false;
}

bool Running(const char* program) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return true;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    bool found = false;
    for (BOOL more = Process32First(snapshot, &entry); more && !found;
         more = Process32Next(snapshot, &entry))
        found = lstrcmpiA(entry.szExeFile, program) == 0;
    CloseHandle(snapshot);
    return found;
}

int WaitForExit(const char* program, const char* seconds) {
    const DWORD limit = DWORD(std::atoi(seconds)) * 1000;
    const DWORD start = GetTickCount();
    while (Running(program)) {
        if (GetTickCount() - start >= limit)
            return 1;
        Sleep(100);
    }
    return 0;
}

int WaitFor(const char* title, const char* seconds, Want want) {
    const DWORD limit = DWORD(std::atoi(seconds)) * 1000;
    const DWORD start = GetTickCount();
    while (!Holds(title, want)) {
        if (GetTickCount() - start >= limit)
            return 1;
        Sleep(100);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string verb = argv[1];
    if (verb == "press" || verb == "release") {
        std::string command = verb;
        for (int i = 2; i < argc; ++i)
            command += std::string(" ") + argv[i];
        const int result = vexo::sim::SendEnclosureCommand(command);
        if (result < 0)
            std::fprintf(stderr, "no enclosure window\n");
        else if (result == 0)
            std::fprintf(stderr, "command refused: %s\n", command.c_str());
        return result == 1 ? 0 : 1;
    }
    if (argc == 4 && verb == "wait-window")
        return WaitFor(argv[2], argv[3], Want::Window);
    if (argc == 4 && verb == "wait-visible")
        return WaitFor(argv[2], argv[3], Want::Visible);
    if (argc == 4 && verb == "wait-gone")
        return WaitFor(argv[2], argv[3], Want::Gone);
    if (argc == 4 && verb == "wait-exit")
        return WaitForExit(argv[2], argv[3]);
    if (argc == 3 && verb == "close") {
        HWND window = FindWindowA(nullptr, argv[2]);
        if (window == nullptr)
            return 1;
        PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    }
    return 2;
}
