/*
 * Maps normalised device paths to registered devices and hands out numbered handles for them. Open
 * looks the path up, takes the shared device or builds one with the factory, and stores a handle
 * only once the device has accepted the open. Handles carry their own device pointer, path and
 * devnode, so they go on working after the path is removed or registered again.
 */
#include "sim/SimHandles.h"

namespace vexo::sim {

// "\\.\Disk0" becomes "DISK0". One prefix is taken off at most, and only the letters a to z are
// folded.
std::string DevicePathKey(const std::string& path) {
    std::string key = path;
    if (key.size() >= 4 && key[0] == '\\' && key[1] == '\\' && (key[2] == '.' || key[2] == '?') &&
        key[3] == '\\')
        key.erase(0, 4);
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// The device is not owned here, so it must outlive both the registration and the handles opened on
// it.
void SimHandles::AddDevice(const std::string& path, SimDevice* device, DEVINST devnode) {
    entries_[DevicePathKey(path)] = Entry{device, nullptr, devnode};
}

void SimHandles::AddFactory(const std::string& path, Factory factory, DEVINST devnode) {
    entries_[DevicePathKey(path)] = Entry{nullptr, std::move(factory), devnode};
}

void SimHandles::RemoveDevice(const std::string& path) {
    entries_.erase(DevicePathKey(path));
}

const SimHandles::Entry* SimHandles::FindEntry(const std::string& path) const {
    auto it = entries_.find(DevicePathKey(path));
    return it == entries_.end() ? nullptr : &it->second;
}

SimDevice* SimHandles::DeviceAt(const std::string& path, DEVINST* devnode) const {
    const Entry* entry = FindEntry(path);
    if (devnode)
        *devnode = entry ? entry->devnode : 0;
    return entry ? entry->device : nullptr;
}

bool SimHandles::HasPath(const std::string& path, DEVINST* devnode) const {
    const Entry* entry = FindEntry(path);
    if (devnode)
        *devnode = entry ? entry->devnode : 0;
    return entry != nullptr;
}

HANDLE SimHandles::Open(const std::string& path, DWORD access, DWORD share, DWORD& error) {
    const Entry* entry = FindEntry(path);
    if (!entry) {
        error = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    Handle handle;
    handle.path = DevicePathKey(path);
    handle.devnode = entry->devnode;
    if (entry->factory) {
        // The handle owns a factory's device, so the device goes away with it; moving the
        // unique_ptr into the map leaves the raw pointer valid.
        handle.owned = entry->factory();
        handle.device = handle.owned.get();
    } else {
        handle.device = entry->device;
    }
    if (!handle.device) {
        error = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    if (!handle.device->Open(access, share))
        return INVALID_HANDLE_VALUE; // error as the device set it
    // Numbers run 0x1000, 0x1004 and so on without going back, so a second close of an old handle
    // is counted as a bad one.
    HANDLE value = reinterpret_cast<HANDLE>(next_);
    next_ += 4;
    handles_[value] = std::move(handle);
    error = 0;
    return value;
}

BOOL SimHandles::Close(HANDLE value, DWORD& error) {
    auto it = handles_.find(value);
    if (it == handles_.end()) {
        ++badCloses_;
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    // Taken out first: a device may close handles of its own while it closes.
    Handle handle = std::move(it->second);
    handles_.erase(it);
    // Logged before the device closes, so an outer close comes ahead of those it triggers. The
    // local handle then frees an owned device on return.
    closeLog_.push_back(SimCloseRecord{value, handle.path});
    handle.device->Close();
    error = 0;
    return TRUE;
}

SimHandles::Handle* SimHandles::Find(HANDLE value) {
    auto it = handles_.find(value);
    return it == handles_.end() ? nullptr : &it->second;
}

size_t SimHandles::OpenCount(const std::string& path) const {
    std::string key = DevicePathKey(path);
    size_t count = 0;
    for (const auto& [value, handle] : handles_)
        if (handle.path == key)
            ++count;
    return count;
}

std::vector<std::string> SimHandles::OpenPaths() const {
    std::vector<std::string> paths;
    for (const auto& [value, handle] : handles_)
        paths.push_back(handle.path);
    return paths;
}

} // namespace vexo::sim
