/*
 * Finds the program's folders and reads and writes its INI files through the Windows profile
 * calls. The paths live in the shared program state and must be settled with GetDataFolder and
 * UseIniIfExists before the other routines run. In LANG.ini a section's name is the language shown
 * in the combo, and its keys hold the label texts. SaveWindowState writes the chosen language and
 * the frame's place to CurrentSetup.ini; RestoreWindowState reads them back and needs the combo
 * filled first.
 */
#include "backup/settings/Settings.h"

#include "backup/frame/MainFrame.h"
#include "backup/settings/ProgramState.h"

#include <shlobj.h>
#include <cwchar>
#include <climits>
#include <deque>

namespace {

const int kIniBufferLength = 260;
const int kSectionBufferLength = 2048;

// The first window with the id below the given one, nearest levels first.
HWND FindControl(HWND top, UINT id) {
    // Children join the back of the queue while parents leave the front, so one level is searched
    // before the next. The top window itself is not compared.
    std::deque<HWND> level = {top};
    while (!level.empty()) {
        HWND parent = level.front();
        level.pop_front();
        for (HWND child = GetWindow(parent, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            if (static_cast<UINT>(GetDlgCtrlID(child)) == id)
                return child;
            level.push_back(child);
        }
    }
    return nullptr;
}

HFONT ViewFont(CWnd& view) {
    return reinterpret_cast<HFONT>(view.SendMessage(WM_GETFONT));
}

CString WindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
    GetWindowTextW(window, text.data(), length + 1);
    return CString(text.data());
}

// Decimal conversion: leading blanks, an optional sign, digits; no digits is 0.
int ToInt(const CString& text) {
    // wcstol stops at the limits of long by itself; the two checks matter only where long is wider
    // than int.
    long value = std::wcstol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

CString FromInt(int value) {
    CString text;
    text.Format(L"%d", value);
    return text;
}

CMainFrame* FrameOf(CWnd& view) {
    return dynamic_cast<CMainFrame*>(view.GetParentFrame());
}

} // namespace

CString GetProgramFolder(HMODULE module) {
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    CString full(path);
    // For C:\App\b.exe the last backslash has index 6 and Left(7) keeps C:\App\. Without a
    // backslash ReverseFind gives -1, and Left(0) is empty.
    return full.Left(full.ReverseFind(L'\\') + 1);
}

CString GetDataFolder(LPCWSTR failureText) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                SHGFP_TYPE_CURRENT, path))) {
        AfxMessageBox(failureText, MB_OK);
        // The buffer's content is not relied on after a failure: emptied, it makes the result just
        // \VexoBRV.
        path[0] = 0;
    }
    return CString(path) + L"\\VexoBRV";
}

int UseIniIfExists(CString& pathVariable, const CString& candidate) {
    // Without a file the variable is left alone, so its start value or a path taken earlier stays
    // in use.
    if (GetFileAttributesW(candidate) == INVALID_FILE_ATTRIBUTES)
        return 1;
    pathVariable = candidate;
    return 0;
}

DWORD WriteIniString(const CString& path, LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    if (WritePrivateProfileStringW(section, key, value, path))
        return 0;
    return GetLastError();
}

CString ReadIniString(const CString& path, LPCWSTR section, LPCWSTR key) {
    wchar_t value[kIniBufferLength] = {};
    GetPrivateProfileStringW(section, key, L"", value, kIniBufferLength, path);
    return CString(value);
}

int ListIniSections(const CString& path, std::vector<CString>& list) {
    list.clear();
    std::vector<wchar_t> names(kSectionBufferLength, 0);
    DWORD length = GetPrivateProfileSectionNamesW(names.data(), kSectionBufferLength, path);
    // Each name ends with a NUL; only what the call returned is read.
    DWORD at = 0;
    // The names A and BC come back as five characters, NULs included: the first round takes index
    // 0 and goes on at 2, the second takes 2 to 3 and ends at 5.
    while (at < length && names[at]) {
        DWORD end = at;
        while (end < length && names[end])
            ++end;
        list.push_back(CString(&names[at], static_cast<int>(end - at)));
        at = end + 1;
    }
    return static_cast<int>(list.size());
}

DWORD ClearBackPathIni() {
    std::vector<CString> sections;
    ListIniSections(BackPathIniPath, sections);
    for (const CString& section : sections) {
        // A null key deletes the whole section. The names were collected beforehand, so the
        // deletions cannot disturb the loop.
        if (!WritePrivateProfileStringW(section, nullptr, nullptr, BackPathIniPath)) {
            DWORD error = GetLastError();
            if (error)
                return error;
        }
    }
    return 0;
}

void FillLanguageList(CWnd& view) {
    HWND combo = FindControl(view.m_hWnd, IDC_LANGUAGE_COMBO);
    if (!combo)
        return;
    SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(ViewFont(view)), TRUE);
    std::vector<CString> languages;
    ListIniSections(LangIniPath, languages);
    // CB_INSERTSTRING does not sort, unlike CB_ADDSTRING, so a combo index equals the section's
    // index; RestoreWindowState selects by it.
    for (size_t i = 0; i < languages.size(); ++i)
        SendMessageW(combo, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(languages[i].GetString()));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

void ApplyLanguage(CWnd& view, const CString& language) {
    if (HWND label = FindControl(view.m_hWnd, IDC_SOURCE_LABEL))
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(ViewFont(view)), TRUE);
    const struct {
        UINT id;
        const wchar_t* key;
    } labels[] = {{IDC_SOURCE_LABEL, L"Text1"},
                  {IDC_TARGET_LABEL, L"Text2"},
                  {IDC_TARGET_HINT, L"Text3"},
                  {IDC_STATUS_LABEL, L"Text4"}};
    for (const auto& label : labels) {
        // A key missing from the language's section reads as empty and clears that label.
        if (HWND control = FindControl(view.m_hWnd, label.id))
            SetWindowTextW(control, ReadIniString(LangIniPath, language, label.key));
    }
}

void SaveWindowState(CWnd& view) {
    HWND combo = FindControl(view.m_hWnd, IDC_LANGUAGE_COMBO);
    WriteIniString(CurrentSetupIniPath, L"Current Lang", L"LANG",
                   combo ? WindowText(combo) : CString());
    CFrameWnd* frame = view.GetParentFrame();
    if (!frame)
        return;
    RECT rect;
    GetWindowRect(frame->m_hWnd, &rect);
    WriteIniString(CurrentSetupIniPath, L"Current Pos", L"x", FromInt(rect.left));
    WriteIniString(CurrentSetupIniPath, L"Current Pos", L"y", FromInt(rect.top));
    // The size is stored rather than the right and bottom edges, since SetWindowPos takes a width
    // and height on the way back.
    WriteIniString(CurrentSetupIniPath, L"Current Pos", L"cx", FromInt(rect.right - rect.left));
    WriteIniString(CurrentSetupIniPath, L"Current Pos", L"cy", FromInt(rect.bottom - rect.top));
    WriteIniString(CurrentSetupIniPath, L"Current Max", L"IsMax",
                   frame->IsZoomed() ? L"TRUE" : L"FALSE");
}

void RestoreWindowState(CWnd& view) {
    CString language = ReadIniString(CurrentSetupIniPath, L"Current Lang", L"LANG");
    std::vector<CString> languages;
    ListIniSections(LangIniPath, languages);
    for (size_t i = 0; i < languages.size(); ++i) {
        if (languages[i] == language) {
            if (HWND combo = FindControl(view.m_hWnd, IDC_LANGUAGE_COMBO))
                SendMessageW(combo, CB_SETCURSEL, i, 0);
            break;
        }
    }
    // CB_SETCURSEL sends the parent no selection notice, so the labels must be set here
    // explicitly.
    ApplyLanguage(view, language);

    // A missing value reads as empty and becomes 0.
    int x = ToInt(ReadIniString(CurrentSetupIniPath, L"Current Pos", L"x"));
    int y = ToInt(ReadIniString(CurrentSetupIniPath, L"Current Pos", L"y"));
    int cx = ToInt(ReadIniString(CurrentSetupIniPath, L"Current Pos", L"cx"));
    int cy = ToInt(ReadIniString(CurrentSetupIniPath, L"Current Pos", L"cy"));
    CMainFrame* frame = FrameOf(view);
    if (!frame)
        return;
    if (ReadIniString(CurrentSetupIniPath, L"Current Max", L"IsMax") == L"TRUE") {
        // The program starts hidden: the frame is maximised when it is next shown.
        frame->MaximizeWhenShown();
        return;
    }
    // An x and y of 5000 together ask for a centred frame that keeps its present size; the saved
    // cx and cy are ignored. For a work area of 1920 by 1040 at the origin and a frame of 640 by
    // 400, the corner goes to 640, 320.
    if (x == 5000 && y == 5000) {
        RECT frameRect, screen;
        GetWindowRect(frame->m_hWnd, &frameRect);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
        int width = frameRect.right - frameRect.left;
        int height = frameRect.bottom - frameRect.top;
        SetWindowPos(frame->m_hWnd, nullptr, screen.left + (screen.right - screen.left - width) / 2,
                     screen.top + (screen.bottom - screen.top - height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    SetWindowPos(frame->m_hWnd, HWND_TOP, x, y, cx, cy, SWP_HIDEWINDOW);
}
