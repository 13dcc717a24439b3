// The backup program's folders and settings files: where BackPath.ini,
// LANG.ini and CurrentSetup.ini lie, the INI routines they share, the label
// language and the frame's saved window state.
#pragma once

#include "platform/afx/Afx.h"

#include <vector>

// Controls of the backup window that the settings fill.
const UINT IDC_SOURCE_LABEL = 1200;
const UINT IDC_TARGET_LABEL = 1201;
const UINT IDC_TARGET_HINT = 1202;
const UINT IDC_STATUS_LABEL = 1203;
const UINT IDC_LANGUAGE_COMBO = 1300;

// The module's folder up to and including its last backslash (empty without one).
CString GetProgramFolder(HMODULE module);
// The common application-data folder + "\VexoBRV". When it is unknown a message box
// shows failureText (the window's text by default; the tree's has no leading blank)
// and the folder part is empty.
CString GetDataFolder(LPCWSTR failureText = L" CSIDL_APPDATA Fail");
// Takes the candidate when a file or folder of that name exists: 0 taken, 1 not.
int UseIniIfExists(CString& pathVariable, const CString& candidate);
// 0, or the Windows error of the failed write.
DWORD WriteIniString(const CString& path, LPCWSTR section, LPCWSTR key, LPCWSTR value);
// The value (at most 259 characters), or empty when the file, section or key is missing.
CString ReadIniString(const CString& path, LPCWSTR section, LPCWSTR key);
// Replaces the list with the file's section names in file order; their number.
int ListIniSections(const CString& path, std::vector<CString>& list);
// Deletes every section of BackPath.ini: 0, or the first deletion's error.
DWORD ClearBackPathIni();

// The view is the backup window; its font is the one it answers to WM_GETFONT.
void FillLanguageList(CWnd& view);
void ApplyLanguage(CWnd& view, const CString& language);
// Saves the language and the frame's rectangle and maximised state in CurrentSetup.ini.
void SaveWindowState(CWnd& view);
// Selects and applies the saved language and places the frame as saved; it stays hidden.
void RestoreWindowState(CWnd& view);
