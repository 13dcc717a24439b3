/*
 * Stores keys in one flat sorted map from upper-case full path to values, so the tree exists only
 * in the path text. Setters go through Make, which creates the missing levels; readers turn a root
 * or open handle into a path with FullPath and then search the map. An open handle records a path,
 * not a key, so it outlives the removal of its key.
 */
#include "sim/SimRegistry.h"

#include <cstring>

namespace vexo::sim {

namespace {

// An empty result means the handle is not one of these roots; FullPath then looks it up among the
// open handles.
std::string RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE)
        return "HKLM";
    if (root == HKEY_CURRENT_USER)
        return "HKCU";
    if (root == HKEY_CLASSES_ROOT)
        return "HKCR";
    if (root == HKEY_USERS)
        return "HKU";
    return std::string();
}

std::string Trim(std::string path) {
    while (!path.empty() && path.front() == '\\')
        path.erase(0, 1);
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

} // namespace

std::string SimRegistry::Upper(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// Creates each level on the way down, so enumeration finds the parents too. For HKEY_LOCAL_MACHINE
// and "System\\Class" it touches "HKLM", "HKLM\\SYSTEM" and "HKLM\\SYSTEM\\CLASS". Levels that
// already exist keep their values.
SimRegistry::Key& SimRegistry::Make(HKEY root, const std::string& path) {
    std::string full = RootName(root);
    std::string rest = Trim(path);
    size_t start = 0;
    Key* key = &keys_[Upper(full)];
    key->name = full;
    while (start < rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string part = rest.substr(start, end - start);
        full += "\\" + part;
        key = &keys_[Upper(full)];
        // The map key is upper case, so the spelling is kept here for EnumKey; the latest one
        // written wins.
        key->name = part;
        start = end + 1;
    }
    return *key;
}

void SimRegistry::SetString(HKEY root, const std::string& path, const std::string& name,
                            const std::string& value) {
    std::vector<BYTE> data(value.begin(), value.end());
    // The terminator is part of the stored data, so "abc" reports a size of 4.
    data.push_back(0);
    SetValue(root, path, name, REG_SZ, data);
}

void SimRegistry::SetValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                           const std::vector<BYTE>& data) {
    Make(root, path).values[Upper(name)] = Value{type, data};
}

void SimRegistry::AddKey(HKEY root, const std::string& path) {
    Make(root, path);
}

void SimRegistry::RemoveKey(HKEY root, const std::string& path) {
    std::string full = Upper(RootName(root) + "\\" + Trim(path));
    for (auto it = keys_.begin(); it != keys_.end();) {
        // The added backslash limits the match to real descendants: removing "HKLM\\A" takes
        // "HKLM\\A\\B" but leaves "HKLM\\AB".
        if (it->first == full || it->first.compare(0, full.size() + 1, full + "\\") == 0)
            it = keys_.erase(it);
        else
            ++it;
    }
}

// Accepts a root or a handle from OpenKey. ok turns false only for an unknown handle; whether the
// key exists is left to the caller to check.
std::string SimRegistry::FullPath(HKEY key, const std::string& subKey, bool& ok) const {
    ok = true;
    std::string base = RootName(key);
    if (base.empty()) {
        auto it = open_.find(key);
        if (it == open_.end()) {
            ok = false;
            return std::string();
        }
        base = it->second;
    }
    std::string rest = Trim(subKey);
    return Upper(rest.empty() ? base : base + "\\" + rest);
}

LONG SimRegistry::OpenKey(HKEY key, LPCSTR subKey, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    bool ok = false;
    std::string full = FullPath(key, subKey ? subKey : "", ok);
    if (!ok)
        return ERROR_INVALID_HANDLE;
    if (!keys_.count(full))
        return ERROR_FILE_NOT_FOUND;
    HKEY handle = reinterpret_cast<HKEY>(next_);
    next_ += 4;
    // Each open gets its own handle, even for the same key, and needs its own CloseKey.
    open_[handle] = full;
    *result = handle;
    return ERROR_SUCCESS;
}

LONG SimRegistry::QueryValue(HKEY key, LPCSTR name, LPDWORD type, LPBYTE data, LPDWORD size) {
    bool ok = false;
    std::string full = FullPath(key, "", ok);
    if (!ok)
        return ERROR_INVALID_HANDLE;
    auto k = keys_.find(full);
    // Reached when the key was removed while the handle stayed open.
    if (k == keys_.end())
        return ERROR_FILE_NOT_FOUND;
    auto v = k->second.values.find(Upper(name ? name : ""));
    if (v == k->second.values.end())
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->second.type;
    DWORD needed = static_cast<DWORD>(v->second.data.size());
    // Without size there is nowhere to take the buffer's length from, so only a query for type or
    // existence can succeed.
    if (!size)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (!data) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    // The type has already been written here, and the caller learns the size to retry with; no
    // data is copied.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, v->second.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LONG SimRegistry::EnumKey(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize) {
    bool ok = false;
    std::string full = FullPath(key, "", ok);
    if (!ok)
        return ERROR_INVALID_HANDLE;
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    // A direct child starts with this prefix and has no further backslash. Under "HKLM\\A",
    // "HKLM\\A\\B" counts and "HKLM\\A\\B\\C" does not.
    std::string prefix = full + "\\";
    DWORD seen = 0;
    for (const auto& [path, sub] : keys_) {
        if (path.compare(0, prefix.size(), prefix) != 0 ||
            path.find('\\', prefix.size()) != std::string::npos)
            continue;
        // The index counts direct children in map order, so adding or removing keys between calls
        // can shift it.
        if (seen++ != index)
            continue;
        // The size passed in must leave room for the terminator, but the size returned excludes
        // it: "Class" needs 6 and reports 5.
        if (*nameSize <= sub.name.size())
            return ERROR_MORE_DATA;
        std::memcpy(name, sub.name.c_str(), sub.name.size() + 1);
        *nameSize = static_cast<DWORD>(sub.name.size());
        return ERROR_SUCCESS;
    }
    return ERROR_NO_MORE_ITEMS;
}

LONG SimRegistry::CloseKey(HKEY key) {
    // A second close of the same handle fails, because the first one erased it.
    return open_.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

} // namespace vexo::sim
