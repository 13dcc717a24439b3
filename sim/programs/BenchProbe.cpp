// The bench's probe: presses a button of the simulated enclosure and waits for
// the backup log's final line, or times a command, from inside Wine, so that
// no Wine start-up lies inside a figure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double Now() {
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

bool Enclosure(const char* command) {
    HWND window = FindWindowA(nullptr, "Vexo Enclosure");
    if (window == nullptr)
        return false;
    COPYDATASTRUCT data = {};
    data.cbData = DWORD(std::strlen(command));
    data.lpData = const_cast<char*>(command);
    return SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == 1;
}

BOOL CALLBACK FindList(HWND child, LPARAM found) {
    char name[64] = {};
    GetClassNameA(child, name, sizeof(name));
    CharLowerA(name);
    if (std::strstr(name, "listbox") == nullptr)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}

std::wstring Line(HWND list, LRESULT index) {
    LRESULT length = SendMessageW(list, LB_GETTEXTLEN, WPARAM(index), 0);
    if (length < 0)
        return L"";
    std::wstring text(size_t(length) + 1, L'\0');
    LRESULT got = SendMessageW(list, LB_GETTEXT, WPARAM(index), LPARAM(&text[0]));
    text.resize(got > 0 ? size_t(got) : 0);
    return text;
}

bool StartsWith(const std::wstring& text, const wchar_t* head) {
    return text.compare(0, wcslen(head), head) == 0;
}

// Presses button `pin`, holds it `hold` ms, and waits up to `limit` s for the
// log's final line. Prints the seconds from the press to that line, and from
// the start of the run (the log emptied) to that line.
int Backup(const char* pin, int hold, int limit) {
    HWND frame = FindWindowA(nullptr, "ButtonManager@Vexo");
    HWND list = nullptr;
    if (frame != nullptr)
        EnumChildWindows(frame, FindList, LPARAM(&list));
    if (list == nullptr) {
        std::fprintf(stderr, "no log list in the backup window\n");
        return 1;
    }
    const std::string press = std::string("press ") + pin;
    const std::string release = std::string("release ") + pin;
    const double start = Now();
    if (!Enclosure(press.c_str())) {
        std::fprintf(stderr, "the enclosure refused: %s\n", press.c_str());
        return 1;
    }
    Sleep(DWORD(hold));
    Enclosure(release.c_str());
    // The last run's final line stays until the new run empties the log,
    // which marks the start of the run: the button message has arrived.
    double started = 0;
    LRESULT seen = -1;
    while (Now() - start < limit) {
        LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        if (count != seen || started == 0) {
            seen = count;
            std::wstring last = count > 0 ? Line(list, count - 1) : std::wstring();
            const bool good = StartsWith(last, L"Completed!");
            const bool final = good || StartsWith(last, L"Total hours");
            if (!final && started == 0)
                started = Now();
            if (final && started != 0) {
                const double end = Now();
                std::printf("%.3f %.3f %s %ld\n", end - start, end - started,
                            good ? "completed" : "failed", long(count));
                return good ? 0 : 3;
            }
        }
        Sleep(started == 0 ? 2 : 20);
    }
    std::fprintf(stderr, "no final log line within %d s\n", limit);
    return 1;
}

// Runs the command line and prints its seconds.
int Time(int argc, char** argv) {
    std::string command;
    for (int i = 2; i < argc; ++i)
        command += std::string(i > 2 ? " " : "") + argv[i];
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    const double start = Now();
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "cannot run %s\n", command.c_str());
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    const double took = Now() - start;
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("%.3f %lu\n", took, code);
    return code == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "backup") == 0)
        return Backup(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc > 2 && std::strcmp(argv[1], "time") == 0)
        return Time(argc, argv);
    return 2;
}
