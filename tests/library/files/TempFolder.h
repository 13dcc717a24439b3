// A fresh folder under the Windows temporary folder, removed with its files.
#pragma once

#include <windows.h>

#include <string>

// The folder name joins the process id and a running number, for example "vexo_files_4120_1" and
// then "vexo_files_4120_2", so several objects can exist side by side. Copying is disabled because
// two objects would otherwise remove the same folder.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        char base[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, base);
        // GetTempPathA returns a path ending in a backslash, so none is added here.
        path = std::string(base) + "vexo_files_" + std::to_string(GetCurrentProcessId()) + "_" +
               std::to_string(++counter);
        CreateDirectoryA(path.c_str(), nullptr);
    }
    ~TempFolder() {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                // The search also returns "." and ".."; deleting them fails and is ignored.
                std::string file = PathOf(found.cFileName);
                // DeleteFileA refuses read-only files, so the attribute is cleared first.
                SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(file.c_str());
            } while (FindNextFileA(search, &found));
            // Comes before RemoveDirectoryA, since an open search handle keeps the folder in use.
            FindClose(search);
        }
        RemoveDirectoryA(path.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string PathOf(const std::string& name) const { return path + "\\" + name; }

    // Writes the bytes as the whole file and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string file = PathOf(name);
        // CREATE_ALWAYS truncates an existing file, so a shorter rewrite keeps no old bytes.
        HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (handle != INVALID_HANDLE_VALUE) {
            WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(handle);
        }
        // A failed or partial write of non-empty bytes gives an empty path.
        return written == bytes.size() ? file : std::string();
    }

    std::string ReadAll(const std::string& name) const {
        std::string bytes;
        HANDLE handle = CreateFileA(PathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        // Lets callers tell a file that cannot be opened from an empty one, which gives "".
        if (handle == INVALID_HANDLE_VALUE)
            return "<missing>";
        char chunk[4096];
        DWORD read = 0;
        // At the end of the file ReadFile succeeds with zero bytes, which ends the loop.
        while (ReadFile(handle, chunk, sizeof chunk, &read, nullptr) && read > 0)
            bytes.append(chunk, read);
        CloseHandle(handle);
        return bytes;
    }

    // UTF-16 little-endian bytes with the FF FE mark, from a wide text.
    static std::string Utf16(const std::wstring& text) {
        std::string bytes = "\xFF\xFE";
        for (wchar_t unit : text) {
            // Low byte first: U+0142 becomes 42 01.
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>((unit >> 8) & 0xFF);
        }
        return bytes;
    }

    // Reproducible bytes of every value, zero included.
    static std::string RandomBytes(size_t count, unsigned seed) {
        std::string bytes(count, '\0');
        for (size_t i = 0; i < count; ++i) {
            // Unsigned arithmetic wraps, so a seed gives the same bytes on each run. The byte is
            // taken from bit 16 up because the low bits of such a generator repeat quickly.
            seed = seed * 1103515245u + 12345u;
            bytes[i] = static_cast<char>(seed >> 16);
        }
        return bytes;
    }

    std::string path;
};
