/*
 * Answers SetupAPI device-interface enumeration from a list of registered interfaces. GetClassDevs
 * copies the matching ones into a set, so registrations or removals made later do not change a set
 * already handed out. EnumInterfaces puts a position in the record's Reserved field, and
 * GetInterfaceDetail uses that position to find the path again. Each SetupAPI call starts by
 * clearing error and sets it before a failing return, and the failures settings can force an error
 * at a chosen point.
 */
#include "sim/SimInterfaces.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vexo::sim {

// The methods compare a caller's cbSize with these sizes. 28 is 4 for the size, 16 for the GUID
// and two fields of 4; a 64-bit build has a wider Reserved and stops here.
static_assert(sizeof(SP_DEVINFO_DATA) == 28, "32-bit device information record");
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28, "32-bit interface record");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "32-bit detail record");

void SimInterfaces::Add(const GUID& interfaceClass, const std::string& path, DEVINST devnode,
                        bool terminated) {
    interfaces_.push_back(Interface{interfaceClass, path, devnode, terminated});
}

void SimInterfaces::Remove(const std::string& path) {
    interfaces_.erase(std::remove_if(interfaces_.begin(), interfaces_.end(),
                                     [&](const Interface& i) { return i.path == path; }),
                      interfaces_.end());
}

SimInterfaces::Set* SimInterfaces::FindSet(HDEVINFO set) {
    auto it = sets_.find(set);
    return it == sets_.end() ? nullptr : it->second.get();
}

HDEVINFO SimInterfaces::GetClassDevs(const GUID* interfaceClass, PCSTR enumerator, DWORD flags,
                                     DWORD& error) {
    error = 0;
    if (failures.classDevs) {
        error = failures.error;
        return INVALID_HANDLE_VALUE;
    }
    // Only what the library asks for: interfaces of one class, no enumerator.
    if (!interfaceClass || enumerator || !(flags & DIGCF_DEVICEINTERFACE) ||
        (flags & DIGCF_ALLCLASSES)) {
        error = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_unique<Set>();
    set->interfaceClass = *interfaceClass;
    for (const Interface& i : interfaces_) {
        if (!IsEqualGUID(i.interfaceClass, *interfaceClass))
            continue;
        // Presence is judged once, while the set is made; a device unplugged later stays listed in
        // it.
        if ((flags & DIGCF_PRESENT) && !devnodes_.Exists(i.devnode))
            continue;
        set->interfaces.push_back(i);
        // A device with several interfaces is listed once: interfaces on devnodes 3, 5, 3 and 4
        // give the devices 5, 4, 3 after the sort.
        if (std::find(set->devices.begin(), set->devices.end(), i.devnode) == set->devices.end())
            set->devices.push_back(i.devnode);
    }
    // The devices of a set do not come in the order of their interfaces.
    std::sort(set->devices.begin(), set->devices.end(), std::greater<DEVINST>());
    // Finding no match is not a failure: the set is still handed out, and its first enumeration
    // ends with ERROR_NO_MORE_ITEMS.
    HDEVINFO handle = reinterpret_cast<HDEVINFO>(nextSet_);
    nextSet_ += 4;
    sets_[handle] = std::move(set);
    ++setsMade_;
    return handle;
}

BOOL SimInterfaces::Destroy(HDEVINFO set, DWORD& error) {
    error = 0;
    if (!sets_.erase(set)) {
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    return TRUE;
}

BOOL SimInterfaces::EnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA data,
                                   DWORD& error) {
    error = 0;
    Set* set = FindSet(handle);
    if (!set) {
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        error = ERROR_INVALID_USER_BUFFER;
        return FALSE;
    }
    // Tested ahead of the range, so deviceInfoAt 2 on a set of two devices replaces the normal end
    // of the list with the chosen error.
    if (failures.deviceInfoAt >= 0 && index == static_cast<DWORD>(failures.deviceInfoAt)) {
        error = failures.error;
        return FALSE;
    }
    if (index >= set->devices.size()) {
        error = ERROR_NO_MORE_ITEMS;
        return FALSE;
    }
    data->ClassGuid = set->interfaceClass;
    data->DevInst = set->devices[index];
    data->Reserved = index + 1;
    return TRUE;
}

BOOL SimInterfaces::EnumInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA device,
                                   const GUID* interfaceClass, DWORD index,
                                   PSP_DEVICE_INTERFACE_DATA data, DWORD& error) {
    error = 0;
    Set* set = FindSet(handle);
    if (!set) {
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (!interfaceClass || !data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        error = ERROR_INVALID_USER_BUFFER;
        return FALSE;
    }
    if (failures.interfaceAt >= 0 && index == static_cast<DWORD>(failures.interfaceAt)) {
        error = failures.error;
        return FALSE;
    }
    // The index counts the interfaces of the class, of one device when one is given.
    DWORD seen = 0;
    for (size_t i = 0; i < set->interfaces.size(); ++i) {
        const Interface& it = set->interfaces[i];
        if (!IsEqualGUID(it.interfaceClass, *interfaceClass))
            continue;
        if (device && device->DevInst != it.devnode)
            continue;
        // seen advances on matches only, while Reserved holds the place in the whole set. If a
        // device's interfaces sit at places 0 and 3, index 1 stops at i = 3 and stores 4; adding 1
        // keeps 0 as the mark of a record not filled in.
        if (seen++ == index) {
            data->InterfaceClassGuid = it.interfaceClass;
            data->Flags = SPINT_ACTIVE;
            data->Reserved = i + 1;
            return TRUE;
        }
    }
    error = ERROR_NO_MORE_ITEMS;
    return FALSE;
}

// Meant to be called twice: with no buffer and size 0 it fails with ERROR_INSUFFICIENT_BUFFER but
// reports the size needed, and with a buffer of that size it copies the path.
BOOL SimInterfaces::GetInterfaceDetail(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                       PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                       PDWORD required, PSP_DEVINFO_DATA device, DWORD& error) {
    error = 0;
    Set* set = FindSet(handle);
    if (!set) {
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved == 0 ||
        data->Reserved > set->interfaces.size()) {
        error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    size_t index = data->Reserved - 1;
    const Interface& it = set->interfaces[index];
    // The path field starts at offset 4, so a path of 10 characters needs 15 bytes, or 14 when
    // registered as unterminated.
    DWORD textBytes = static_cast<DWORD>(it.path.size() + (it.terminated ? 1 : 0));
    DWORD needed =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath)) + textBytes;
    if (required)
        *required = needed;
    if (!detail) {
        if (size != 0) {
            error = ERROR_INVALID_USER_BUFFER;
            return FALSE;
        }
        error = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        error = ERROR_INVALID_USER_BUFFER;
        return FALSE;
    }
    if (size < needed) {
        error = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    if (device && device->cbSize != sizeof(SP_DEVINFO_DATA)) {
        error = ERROR_INVALID_USER_BUFFER;
        return FALSE;
    }
    // Comes after the size checks, so the sizing call still reports its size and only the full
    // read is hit. index is the place in the set, not the index given to EnumInterfaces.
    if (failures.detailAt >= 0 && index == static_cast<size_t>(failures.detailAt)) {
        error = failures.error;
        return FALSE;
    }
    std::memcpy(detail->DevicePath, it.path.c_str(), textBytes);
    if (device) {
        device->ClassGuid = it.interfaceClass;
        device->DevInst = it.devnode;
        device->Reserved = 0;
    }
    return TRUE;
}

} // namespace vexo::sim
