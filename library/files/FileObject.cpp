/*
 * Gives file access in three layers: a base that refuses reads and deletes, a named file that owns
 * a copy of its path, and a Win32 file that does the work. Reading, sizing and writing each open
 * the handle in the mode they need and keep one that already serves, so callers need no separate
 * open step. A path must be set first, since Open returns FILE_NO_NAME without one. Changing the
 * path closes the handle and drops the cached size.
 */
#include "library/files/FileObject.h"

#include "library/util/TextHelpers.h"

// clFileObject

clFileObject::clFileObject()
    : readBuffer(nullptr), readBufferSize(0), windowOffset(0), windowLength(0), cachedSize(0) {}

clFileObject::~clFileObject() {
    ReleaseReadBuffer();
}

int32_t clFileObject::ReadAt(uint64_t, void*, uint32_t, uint32_t* bytesRead) {
    if (bytesRead != nullptr)
        *bytesRead = 0;
    return FILE_NOT_SUPPORTED;
}

bool clFileObject::Exists() {
    return false;
}

int32_t clFileObject::Delete() {
    return FILE_NOT_SUPPORTED;
}

uint64_t clFileObject::Size() {
    return cachedSize;
}

// Goes through the virtual ReadAt, so a class that overrides only ReadAt gets Read as well.
int32_t clFileObject::Read(uint64_t offset, void* buffer, uint32_t length, uint32_t* bytesRead) {
    return ReadAt(offset, buffer, length, bytesRead);
}

void clFileObject::Close() {}

void clFileObject::ReleaseReadBuffer() {
    readBufferSize = 0;
    windowOffset = 0;
    windowLength = 0;
    FreeBlock(readBuffer);
    readBuffer = nullptr;
}

// clFile

clFile::clFile() : path(nullptr), openForRead(0), openForWrite(0) {}

clFile::~clFile() {
    ReleasePath();
}

// Answers by opening, so a true result can leave the file open; clWinFile asks for the attributes
// instead.
bool clFile::Exists() {
    return OpenRead() == FILE_OK;
}

int32_t clFile::OpenRead() {
    return FILE_NOT_SUPPORTED;
}

int32_t clFile::OpenReadWrite() {
    return FILE_NOT_SUPPORTED;
}

int32_t clFile::CreateEmpty() {
    return FILE_NOT_SUPPORTED;
}

int32_t clFile::Write(const void*, uint32_t, uint32_t* bytesWritten) {
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    return FILE_NOT_SUPPORTED;
}

int32_t clFile::Rename(const char*) {
    return FILE_NOT_SUPPORTED;
}

int32_t clFile::SetAttributes(uint32_t) {
    return FILE_NOT_SUPPORTED;
}

int32_t clFile::MakeHiddenSystemReadOnly() {
    return SetAttributes(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

bool clFile::SetPath(const char* newPath) {
    // Copied before the old path is freed: the new one may be the old one.
    char* copy = newPath != nullptr ? DuplicateText(newPath) : nullptr;
    Close();
    ReleasePath();
    if (newPath == nullptr)
        return true;
    // When the copy failed the old name is gone all the same: path becomes null and the result is
    // false.
    path = copy;
    return path != nullptr;
}

void clFile::ReleasePath() {
    // Runs even without a path, so the handle is closed before the name it was opened by is freed.
    Close();
    if (path == nullptr)
        return;
    FreeBlock(path);
    path = nullptr;
    cachedSize = 0;
    ReleaseReadBuffer();
}

// clWinFile

clWinFile::clWinFile() : handle(INVALID_HANDLE_VALUE) {}

// Has to close the handle itself: once the base destructors run, the virtual Close they reach is
// the empty one of clFileObject.
clWinFile::~clWinFile() {
    Close();
}

// Clears the mode flags together with the handle, so they are set only while a handle is open. The
// open methods rely on this to judge whether the present handle serves.
void clWinFile::Close() {
    if (handle == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    openForRead = 0;
    openForWrite = 0;
}

// Keeps an open handle whatever access is asked for, so the callers must first close one whose
// mode does not serve.
int32_t clWinFile::Open(DWORD access, DWORD share, DWORD disposition, DWORD attributes) {
    if (path == nullptr)
        return FILE_NO_NAME;
    if (handle != INVALID_HANDLE_VALUE)
        return FILE_OK; // still open in a mode that serves
    ReleaseReadBuffer();
    // Windows refuses CREATE_ALWAYS for a read-only file, and for a hidden or system file when
    // those attributes are not passed along. Delete clears the attributes and removes the file
    // beforehand.
    if (disposition == CREATE_ALWAYS)
        Delete();
    handle = CreateFileA(path, access, share, nullptr, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return FILE_OPEN_FAILED;
    openForRead = (access & GENERIC_READ) != 0;
    openForWrite = (access & GENERIC_WRITE) != 0;
    return FILE_OK;
}

int32_t clWinFile::OpenRead() {
    // Only openForRead is tested, so a read-write handle is kept and a write-only one is closed.
    if (!openForRead)
        Close();
    return Open(GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
}

int32_t clWinFile::OpenReadWrite() {
    if (!openForRead || !openForWrite)
        Close();
    return Open(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
}

int32_t clWinFile::CreateEmpty() {
    // A handle open for writing only is kept, so writes append.
    if (openForRead)
        Close();
    // Share mode 0 keeps other opens of the file out until this handle is closed.
    return Open(GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE);
}

int32_t clWinFile::ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* bytesRead) {
    if (bytesRead != nullptr)
        *bytesRead = 0;
    int32_t result = OpenRead();
    if (result != FILE_OK)
        return result;
    // The high word goes separately (Windows 98 and Me have no Ex form); a low
    // word of all ones is a failure only when the last error says so.
    if (offset > uint64_t(INT64_MAX))
        return FILE_READ_FAILED;
    // An offset of 0x100000005 gives high 1 and low 5. Beyond INT64_MAX the high word would turn
    // negative, as the distance is signed.
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    const DWORD low =
        SetFilePointer(handle, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return FILE_READ_FAILED;
    if (buffer == nullptr && length > 0)
        return FILE_READ_FAILED;
    DWORD read = 0;
    if (!ReadFile(handle, buffer, length, &read, nullptr))
        return FILE_READ_FAILED;
    if (bytesRead != nullptr)
        *bytesRead = read;
    return FILE_OK;
}

// Only writes that follow each other append. Once ReadAt, or a Size that had to open the file, has
// put the handle in read mode, CreateEmpty closes it and the next Write starts a new file.
int32_t clWinFile::Write(const void* buffer, uint32_t length, uint32_t* bytesWritten) {
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    int32_t result = CreateEmpty();
    if (result != FILE_OK)
        return result;
    if (buffer == nullptr && length > 0)
        return FILE_WRITE_FAILED;
    DWORD written = 0;
    if (!WriteFile(handle, buffer, length, &written, nullptr))
        return FILE_WRITE_FAILED;
    if (bytesWritten != nullptr)
        *bytesWritten = written;
    // A short write is a failure too, though bytesWritten then holds the part that was written.
    return written == length ? FILE_OK : FILE_WRITE_FAILED;
}

bool clWinFile::Exists() {
    if (path == nullptr)
        return false;
    DWORD attributes = GetFileAttributesA(path);
    // A directory of this name does not count as the file.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    cachedSize = 0;
    return false;
}

int32_t clWinFile::Delete() {
    if (path == nullptr)
        return FILE_NO_NAME;
    // A missing file counts as deleted.
    if (!Exists())
        return FILE_OK;
    cachedSize = 0;
    // Our own handle was opened without delete sharing and would make DeleteFileA fail.
    Close();
    // DeleteFileA refuses a read-only file, so the attributes are reset first.
    SetAttributes(FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path) ? FILE_OK : FILE_WRITE_FAILED;
}

uint64_t clWinFile::Size() {
    // Zero stands for "not known", so an empty file is asked for its size on each call.
    if (cachedSize != 0)
        return cachedSize;
    if (OpenRead() != FILE_OK)
        return 0;
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return 0;
    // High 1 and low 0 give 4294967296 bytes.
    cachedSize = (static_cast<uint64_t>(high) << 32) | low;
    return cachedSize;
}

int32_t clWinFile::Rename(const char* newPath) {
    // Comes before the checks, so the file is closed even when the move then fails.
    Close();
    if (path == nullptr || newPath == nullptr || !MoveFileA(path, newPath))
        return FILE_WRITE_FAILED;
    // The object follows the file to its new name, and the cached size is dropped with the old
    // path.
    SetPath(newPath);
    return FILE_OK;
}

int32_t clWinFile::SetAttributes(uint32_t attributes) {
    if (path == nullptr || !SetFileAttributesA(path, attributes))
        return FILE_WRITE_FAILED;
    return FILE_OK;
}
