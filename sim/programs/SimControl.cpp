// The outside end of a simulated run, for scripts. <n> is an enclosure,
// counted from 1 (1 when left out); the environment tells how many there are
// and their drive letters (EnclosureSettings.h).
//   SimControl attach [<n>] | detach [<n>]      plugs the enclosure in or out, as
//                                               Windows shows it to every program
//   SimControl attach [<n>] late                the disk arrives, its volume not yet:
//                                               the next attach mounts it
//   SimControl detach [<n>] linger              the disk and its volume go, the drive
//                                               letter stays until the next detach
//   SimControl press <pin> [<n>] | release [<pin> [<n>]]   a button of the enclosure
//   SimControl click <pin> [<n>]                a press that lasts until the monitor has read it
//   SimControl wait-window <title> <seconds>    until a top-level window has the title
//   SimControl wait-visible <title> <seconds>   until it is also visible
//   SimControl wait-hidden <title> <seconds>    until it is there and hidden
//   SimControl wait-gone <title> <seconds>      until no window has the title
//   SimControl close <title>                    WM_CLOSE to the window with the title
//   SimControl minimize <title>                 the window's minimise command (SC_MINIMIZE)
//   SimControl wait-exit <program> <seconds>    until no process runs the program ("Vazarur.exe")
//   SimControl count <program>                  prints how many processes run the program
//   SimControl window <title>                   prints "visible", "hidden" or "none"
//   SimControl items <title> <id>               prints the lines of the list or combo box
//                                               with that id inside the window, one a line
//   SimControl boxes [close]                    prints "<caption>: <text>" for every message
//                                               box shown; with "close", also presses its OK
//   SimControl drives                           prints the drive letters Windows reports
// Exit code 0 when done, 1 when it failed or timed out, 2 for a wrong call.
#include <windows.h>
#include <dbt.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/enclosure/EnclosureControl.h"
#include "sim/enclosure/EnclosureSettings.h"
#include "sim/enclosure/EnclosureVolumes.h"

namespace {

// Messages to another program's window wait at most this long.
const UINT kAnswerLimitMs = 20000;

enum class Want { Window, Visible, Hidden, Gone };

bool Holds(const char* title, Want want) {
    HWND window = FindWindowA(nullptr, title);
    switch (want) {
    case Want::Window:
        return window != nullptr;
    case Want::Visible:
        return window != nullptr && IsWindowVisible(window);
    case Want::Hidden:
        return window != nullptr && !IsWindowVisible(window);
    case Want::Gone:
        return window == nullptr;
    }
    return false;
}

int CountProcesses(const char* program) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (lstrcmpiA(entry.szExeFile, program) == 0)
            ++count;
    CloseHandle(snapshot);
    return count;
}

template <typename Condition> int WaitUntil(const char* seconds, Condition condition) {
    const DWORD limit = DWORD(std::atoi(seconds)) * 1000;
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= limit)
            return 1;
        Sleep(100);
    }
    return 0;
}

// The enclosure number of argv[at], or 1 when there is none; 0 when it is not one.
size_t EnclosureArgument(int argc, char** argv, int at, size_t count) {
    if (argc <= at)
        return 1;
    const int number = std::atoi(argv[at]);
    return number >= 1 && size_t(number) <= count ? size_t(number) : 0;
}

int SendCommand(const std::string& command, bool monitorRequired) {
    const int result = vexo::sim::SendEnclosureCommand(command);
    if (result < 0 && monitorRequired)
        std::fprintf(stderr, "no enclosure window\n");
    else if (result == 0)
        std::fprintf(stderr, "command refused: %s\n", command.c_str());
    return result == 1 || (result < 0 && !monitorRequired) ? 0 : 1;
}

// The parts change first, as on Windows, where the volume is mounted or gone
// at once: on arrival the USB device and its disk, then the volume; on
// removal the volume first. Then the broadcasts, which wait for each program
// in turn (the backup window may be busy for seconds with an arrival). Without
// a monitor running only the session's side changes, which the monitor finds
// when it starts. Apart, the volume's side is left out on arrival, and only
// the letter is kept on removal.
int Plug(bool attach, size_t number, bool apart) {
    using namespace vexo::sim;
    const std::vector<EnclosureSetup> setups = EnclosureSetupsFromEnvironment();
    const char letter = setups[number - 1].driveLetter;
    const std::wstring volumes = VolumesFolderFromEnvironment();
    const std::string command =
        std::string(attach ? "attach " : "detach ") + std::to_string(number);
    int result = 0;
    if (attach) {
        result |= SendCommand(command, false);
        if (!apart && !MountVolume(letter, volumes)) {
            std::fprintf(stderr, "cannot mount the volume at %c:\n", letter);
            result = 1;
        }
        BroadcastDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
        if (!apart)
            BroadcastVolume(DBT_DEVICEARRIVAL, letter);
    } else {
        if (apart ? !LeaveLetter(letter, volumes) : !UnmountVolume(letter, volumes)) {
            std::fprintf(stderr, "cannot take the volume from %c:\n", letter);
            result = 1;
        }
        result |= SendCommand(command, false);
        if (!apart)
            BroadcastVolume(DBT_DEVICEREMOVECOMPLETE, letter);
        BroadcastDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
    }
    return result;
}

struct ChildSearch {
    int id;
    HWND found;
};

BOOL CALLBACK MatchChild(HWND child, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    if (GetDlgCtrlID(child) != search->id)
        return TRUE;
    search->found = child;
    return FALSE;
}

HWND FindChild(HWND parent, int id) {
    ChildSearch search = {id, nullptr};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* ok) {
    DWORD_PTR answer = 0;
    *ok = SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kAnswerLimitMs,
                              &answer) != 0;
    return LRESULT(answer);
}

// Prints a line of UTF-16 text in UTF-8.
void PrintLine(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> bytes(size_t(size > 0 ? size : 1));
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    std::printf("%s\n", bytes.data());
}

int PrintItems(const char* title, int id) {
    HWND window = FindWindowA(nullptr, title);
    HWND control = window ? FindChild(window, id) : nullptr;
    if (control == nullptr)
        return 1;
    // Also a class of the program's own made from the system's combo box.
    char className[64] = {};
    GetClassNameA(control, className, sizeof(className));
    CharLowerA(className);
    const bool combo = std::strstr(className, "combobox") != nullptr;
    bool ok = true;
    const LRESULT count = Ask(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0, &ok);
    for (LRESULT i = 0; ok && i < count; ++i) {
        const LRESULT length = Ask(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, i, 0, &ok);
        if (!ok || length < 0)
            break;
        std::vector<wchar_t> text(size_t(length) + 1);
        Ask(control, combo ? CB_GETLBTEXT : LB_GETTEXT, i, LPARAM(text.data()), &ok);
        PrintLine(text.data());
    }
    return ok ? 0 : 1;
}

BOOL CALLBACK CollectBox(HWND window, LPARAM param) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof(className));
    if (lstrcmpA(className, "#32770") == 0 && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

int Boxes(bool close) {
    std::vector<HWND> boxes;
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&boxes));
    for (HWND box : boxes) {
        wchar_t caption[128] = {}, text[512] = {};
        GetWindowTextW(box, caption, 128);
        // The box's text is its static control without an id of its own.
        GetDlgItemTextW(box, 0xFFFF, text, 512);
        PrintLine((std::wstring(caption) + L": " + text).c_str());
        if (close)
            PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string verb = argv[1];
    const size_t enclosures = vexo::sim::EnclosureSetupsFromEnvironment().size();
    if ((verb == "attach" || verb == "detach") && argc <= 4) {
        const bool apart =
            argc >= 3 && std::string(argv[argc - 1]) == (verb == "attach" ? "late" : "linger");
        const int count = apart ? argc - 1 : argc;
        const size_t number = count <= 3 ? EnclosureArgument(count, argv, 2, enclosures) : 0;
        return number == 0 ? 2 : Plug(verb == "attach", number, apart);
    }
    if (verb == "press" || verb == "release" || verb == "click") {
        std::string command = verb;
        for (int i = 2; i < argc; ++i)
            command += std::string(" ") + argv[i];
        return SendCommand(command, true);
    }
    if (argc == 4 && verb == "wait-window")
        return WaitUntil(argv[3], [&] { return Holds(argv[2], Want::Window); });
    if (argc == 4 && verb == "wait-visible")
        return WaitUntil(argv[3], [&] { return Holds(argv[2], Want::Visible); });
    if (argc == 4 && verb == "wait-hidden")
        return WaitUntil(argv[3], [&] { return Holds(argv[2], Want::Hidden); });
    if (argc == 4 && verb == "wait-gone")
        return WaitUntil(argv[3], [&] { return Holds(argv[2], Want::Gone); });
    if (argc == 4 && verb == "wait-exit")
        return WaitUntil(argv[3], [&] { return CountProcesses(argv[2]) == 0; });
    if (argc == 3 && verb == "count") {
        const int count = CountProcesses(argv[2]);
        std::printf("%d\n", count);
        return count < 0 ? 1 : 0;
    }
    if (argc == 3 && verb == "window") {
        HWND window = FindWindowA(nullptr, argv[2]);
        std::printf("%s\n", !window ? "none" : IsWindowVisible(window) ? "visible" : "hidden");
        return 0;
    }
    if (argc == 4 && verb == "items")
        return PrintItems(argv[2], std::atoi(argv[3]));
    if ((argc == 2 || (argc == 3 && std::string(argv[2]) == "close")) && verb == "boxes")
        return Boxes(argc == 3);
    if (argc == 2 && verb == "drives") {
        const DWORD drives = GetLogicalDrives();
        for (int i = 0; i < 26; ++i)
            if (drives & (DWORD(1) << i))
                std::printf("%c", 'A' + i);
        std::printf("\n");
        return 0;
    }
    if (argc == 3 && (verb == "close" || verb == "minimize")) {
        HWND window = FindWindowA(nullptr, argv[2]);
        if (window == nullptr)
            return 1;
        if (verb == "close")
            PostMessageA(window, WM_CLOSE, 0, 0);
        else
            PostMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return 0;
    }
    return 2;
}
