// The file operations of a backup run: attributes, copy, folders and the
// folder access grant. The worker calls them only through this interface, so
// that a run can also be played on a file layer of the caller's own.
#pragma once

#include <windows.h>

class FileOperations {
public:
    virtual ~FileOperations() = default;

    // The file's attributes, or INVALID_FILE_ATTRIBUTES.
    virtual DWORD GetAttributes(LPCWSTR path) = 0;
    virtual BOOL SetAttributes(LPCWSTR path, DWORD attributes) = 0;
    // Copies with CopyFileExW and the given progress routine, its data and the
    // copy flags; 0 on success, else the error (never 0 for a failed copy).
    virtual DWORD Copy(LPCWSTR source, LPCWSTR target, LPPROGRESS_ROUTINE progress, LPVOID data,
                       DWORD flags) = 0;
    // Creates the folder and every missing folder above it.
    virtual void CreateFolder(LPCWSTR path) = 0;
    // Gives the local users group full access to the folder (path with its
    // trailing backslash); the result is the grant's error code, 0 on success.
    virtual DWORD GrantAccess(LPCWSTR folder) = 0;
};

// The operations on Windows' own files. Stateless; shared by every run.
FileOperations& WindowsFileOperations();
