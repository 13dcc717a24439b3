// Reader of INI-style text files: the whole file is loaded into a text buffer
// and searched for a section and key, both without regard to letter case.
#pragma once

#include <cstdint>

class clFile;
class clTextBuffer;

class clIniFile {
public:
    clIniFile();

    // The file object Load reads through; none here.
    virtual clFile* CreateFileObject();
    virtual ~clIniFile();
    // FILE_OK also for a missing or empty file, which leaves no lines. After a
    // failure the reader holds no lines either.
    virtual int32_t Load(const char* path);
    // The value, pointing into the loaded text and in the file's encoding
    // (UTF-16 for a UTF-16 file), or `defaultValue`. Valid until the next Load.
    virtual const char* ReadString(const char* section, const char* key, const char* defaultValue);
    virtual int32_t ReadInteger(const char* section, const char* key, int32_t defaultValue);
    virtual bool ReadBool(const char* section, const char* key, bool defaultValue);

    // Line index of the first header "[section]" in column 1, or -1.
    int32_t FindSection(const char* section) const;
    // The trimmed value of the first line of the section that starts with the
    // key, or null.
    char* FindValue(const char* section, const char* key);

    clIniFile(const clIniFile&) = delete;
    clIniFile& operator=(const clIniFile&) = delete;

private:
    int32_t LoadFrom(clFile* file, const char* path);
    void Empty();
    bool IsUtf16() const;

    clTextBuffer* textBuffer;
};

class clWinIniFile : public clIniFile {
public:
    clFile* CreateFileObject() override;
};
