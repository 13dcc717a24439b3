// A small simulated registry: keys by path under a root, string and binary
// values, sub-key enumeration. Enough for the device class keys.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace vexo::sim {

class SimRegistry {
public:
    // Creates the key and its parents; path like "System\\CurrentControlSet\\...".
    void SetString(HKEY root, const std::string& path, const std::string& name,
                   const std::string& value);
    void SetValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                  const std::vector<BYTE>& data);
    void AddKey(HKEY root, const std::string& path);
    void RemoveKey(HKEY root, const std::string& path);

    LONG OpenKey(HKEY key, LPCSTR subKey, PHKEY result);
    LONG QueryValue(HKEY key, LPCSTR name, LPDWORD type, LPBYTE data, LPDWORD size);
    LONG EnumKey(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize);
    LONG CloseKey(HKEY key);

    size_t OpenKeys() const { return open_.size(); }

private:
    struct Value {
        DWORD type;
        std::vector<BYTE> data;
    };
    struct Key {
        std::string name; // as written, for enumeration
        std::map<std::string, Value> values;
    };
    static std::string Upper(const std::string& text);
    std::string FullPath(HKEY key, const std::string& subKey, bool& ok) const;
    Key& Make(HKEY root, const std::string& path);

    std::map<std::string, Key> keys_; // upper-case full path ("HKLM\\...")
    std::map<HKEY, std::string> open_;
    UINT_PTR next_ = 0x7E000000;
};

} // namespace vexo::sim
