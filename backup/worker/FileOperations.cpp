/*
 * Carries out the file operations of a backup run directly with Windows calls, through one object
 * created on first use.
 */
#include "backup/worker/FileOperations.h"

#include <shlobj.h>

#include "backup/worker/FolderAccess.h"

namespace {

class WindowsFiles : public FileOperations {
public:
    DWORD GetAttributes(LPCWSTR path) override { return GetFileAttributesW(path); }
    BOOL SetAttributes(LPCWSTR path, DWORD attributes) override {
        return SetFileAttributesW(path, attributes);
    }
    DWORD Copy(LPCWSTR source, LPCWSTR target, LPPROGRESS_ROUTINE progress, LPVOID data,
               DWORD flags) override {
        // Stays FALSE: a copy can be cancelled only by what the progress routine returns.
        BOOL cancel = FALSE;
        if (CopyFileExW(source, target, progress, data, &cancel, flags))
            return 0;
        DWORD error = GetLastError();
        // Zero means success to the caller, so a failure without a code becomes ERROR_GEN_FAILURE.
        return error != 0 ? error : ERROR_GEN_FAILURE;
    }
    void CreateFolder(LPCWSTR path) override { SHCreateDirectoryExW(nullptr, path, nullptr); }
    DWORD GrantAccess(LPCWSTR folder) override { return DWORD(GrantUsersFullControl(folder)); }
};

} // namespace

FileOperations& WindowsFileOperations() {
    static WindowsFiles files;
    return files;
}
