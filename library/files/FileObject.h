// Small file abstraction with numeric results: an abstract random-access file,
// a named file whose operations are refused at this level, and a Win32 file.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr int32_t FILE_OK = 0;
constexpr int32_t FILE_LOAD_FAILED = 1001;
constexpr int32_t FILE_NOT_SUPPORTED = 1002;
constexpr int32_t FILE_NO_NAME = 1003;
constexpr int32_t FILE_OPEN_FAILED = 1004;
constexpr int32_t FILE_WRITE_FAILED = 1005;
constexpr int32_t FILE_READ_FAILED = 1006;

class clFileObject {
public:
    clFileObject();

    // Reads up to `length` bytes at `offset`; `bytesRead` (may be null) gets
    // the count, fewer at the end of the file.
    virtual int32_t ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* bytesRead);
    virtual ~clFileObject();
    virtual bool Exists();
    virtual int32_t Delete();
    // The size once known; 0 also for a missing or unreadable file.
    virtual uint64_t Size();
    virtual int32_t Read(uint64_t offset, void* buffer, uint32_t length, uint32_t* bytesRead);
    virtual void Close();

    void ReleaseReadBuffer();

    clFileObject(const clFileObject&) = delete;
    clFileObject& operator=(const clFileObject&) = delete;

protected:
    // Read window; nothing attaches a buffer yet, so reads go to ReadAt.
    uint8_t* readBuffer;
    uint32_t readBufferSize;
    uint64_t windowOffset;
    uint32_t windowLength;
    uint64_t cachedSize;
};

class clFile : public clFileObject {
public:
    clFile();
    ~clFile() override;
    bool Exists() override;

    virtual int32_t OpenRead();
    virtual int32_t OpenReadWrite();
    // Replaces the file with an empty one, open for writing.
    virtual int32_t CreateEmpty();
    // Appends to the file that the first Write (or CreateEmpty) created.
    virtual int32_t Write(const void* buffer, uint32_t length, uint32_t* bytesWritten);
    virtual int32_t Rename(const char* newPath);
    virtual int32_t SetAttributes(uint32_t attributes);
    virtual int32_t MakeHiddenSystemReadOnly();

    // Closes the file and takes a copy of the path (null: no name); false only
    // when the copy cannot be made.
    bool SetPath(const char* newPath);
    void ReleasePath();
    const char* Path() const { return path; }

protected:
    char* path;
    uint8_t openForRead;
    uint8_t openForWrite;
};

class clWinFile : public clFile {
public:
    clWinFile();
    ~clWinFile() override;

    int32_t ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* bytesRead) override;
    bool Exists() override;
    int32_t Delete() override;
    uint64_t Size() override;
    void Close() override;
    int32_t OpenRead() override;
    int32_t OpenReadWrite() override;
    int32_t CreateEmpty() override;
    int32_t Write(const void* buffer, uint32_t length, uint32_t* bytesWritten) override;
    int32_t Rename(const char* newPath) override;
    int32_t SetAttributes(uint32_t attributes) override;

private:
    int32_t Open(DWORD access, DWORD share, DWORD disposition, DWORD attributes);

    HANDLE handle;
};
