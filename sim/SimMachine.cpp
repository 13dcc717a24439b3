/*
 * Answers Windows device, SetupAPI, notification, registry, version and timing calls from
 * simulated state. A call usually goes to the member that holds that state, and for most of them a
 * failure ends up in lastError_. Paths, open handles and interfaces carry a devnode number, so
 * removing the devnode cuts off opens, transfers and control requests without a change to the
 * handle table. Time is the counter ticks_, which Sleep and waits that would block push forward
 * before they call clockHook_ to let due work happen.
 */
#include "sim/SimMachine.h"

#include <dbt.h>

#include <cstddef>
#include <cstring>

#include "sim/SimConfigManager.h"
#include "sim/SimSeekable.h"

namespace vexo::sim {

SimMachine::SimMachine() {
    modules_.Add(kConfigManagerNt, ConfigManagerEntryPoints());
    modules_.Add(kConfigManager9x, ConfigManagerEntryPoints());
    SetVersion(VER_PLATFORM_WIN32_NT, 5, 1);
}

// Puts back the implementation that was there before, so that no pointer to this object stays
// installed, and closes events the caller left open. Machines installed on top of each other must
// therefore be destroyed in reverse order.
SimMachine::~SimMachine() {
    if (installed_)
        InstallDevices(previous_);
    for (HANDLE event : events_)
        ::CloseHandle(event);
}

void SimMachine::Install() {
    // A second call would otherwise store this machine as its own previous_, and the destructor
    // would put it back while it is being destroyed.
    if (installed_)
        return;
    previous_ = InstallDevices(this);
    installed_ = true;
}

SimMachine* SimMachine::Installed() {
    return dynamic_cast<SimMachine*>(&Devices());
}

// error has to be a reference: in Finish(handles_.Close(handle, error), error) the arguments may
// be evaluated in either order, and a copy could be taken before Close has set it. Success leaves
// lastError_ as it was.
BOOL SimMachine::Finish(BOOL result, const DWORD& error) {
    if (!result)
        lastError_ = error;
    return result;
}

// Hardware

DEVINST SimMachine::AddDevnode(DEVINST parent, const std::string& deviceId) {
    return devnodes_.Add(parent, deviceId);
}

// Takes out only the devnode and what is below it. Paths and open handles keep the old number,
// which is not given out again, so they stay dead even when the same device is plugged in anew.
void SimMachine::Unplug(DEVINST devnode) {
    devnodes_.Remove(devnode);
}

void SimMachine::AddDevice(const std::string& path, SimDevice* device, DEVINST devnode) {
    handles_.AddDevice(path, device, devnode);
}

void SimMachine::AddDevice(const std::string& path, std::unique_ptr<SimDevice> device,
                           DEVINST devnode) {
    handles_.AddDevice(path, device.get(), devnode);
    ownedDevices_.push_back(std::move(device));
}

// Gives the interface and the path the same devnode, so one Unplug ends both. parent must exist,
// because Add returns 0 otherwise and a path with devnode 0 depends on no devnode. Without a
// device the interface is listed but its path is not registered here.
DEVINST SimMachine::Plug(DEVINST parent, const std::string& deviceId, const GUID& interfaceClass,
                         const std::string& path, SimDevice* device) {
    DEVINST devnode = devnodes_.Add(parent, deviceId);
    interfaces_.Add(interfaceClass, path, devnode);
    if (device)
        handles_.AddDevice(path, device, devnode);
    return devnode;
}

void SimMachine::SetVersion(DWORD platform, DWORD major, DWORD minor) {
    version_ = OSVERSIONINFOA{};
    version_.dwOSVersionInfoSize = sizeof(version_);
    version_.dwPlatformId = platform;
    version_.dwMajorVersion = major;
    version_.dwMinorVersion = minor;
    version_.dwBuildNumber = 2600;
}

// Device paths and handles

HANDLE SimMachine::CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                               DWORD disposition, DWORD, HANDLE) {
    if (!name) {
        lastError_ = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    if (disposition != OPEN_EXISTING) {
        lastError_ = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    DEVINST devnode = 0;
    if (!handles_.HasPath(name, &devnode) || (devnode && !devnodes_.Exists(devnode))) {
        lastError_ = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    // A device that refuses the open sets its own error; this one stands otherwise.
    lastError_ = ERROR_GEN_FAILURE;
    DWORD error = 0;
    HANDLE handle = handles_.Open(name, access, share, error);
    if (handle == INVALID_HANDLE_VALUE) {
        // error is still 0 when the device itself refused, so the device's own error is kept; it
        // is set when the path gave no device, as with a factory that returned null.
        if (error)
            lastError_ = error;
        return handle;
    }
    lastError_ = 0;
    return handle;
}

HANDLE SimMachine::CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                               DWORD disposition, DWORD flags, HANDLE templ) {
    if (!name) {
        lastError_ = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    // Device paths are plain ASCII; anything else names no simulated device.
    std::string narrow;
    for (const WCHAR* c = name; *c; ++c) {
        if (*c > 0x7F) {
            lastError_ = ERROR_FILE_NOT_FOUND;
            return INVALID_HANDLE_VALUE;
        }
        narrow.push_back(static_cast<char>(*c));
    }
    return CreateFileA(narrow.c_str(), access, share, sa, disposition, flags, templ);
}

// Separates a number that is not open from a handle whose device is gone. The devnode compared is
// the one stored at the open, so plugging the device in again does not revive an old handle.
SimHandles::Handle* SimMachine::LiveHandle(HANDLE value) {
    SimHandles::Handle* handle = handles_.Find(value);
    if (!handle) {
        lastError_ = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (handle->devnode && !devnodes_.Exists(handle->devnode)) {
        lastError_ = ERROR_DEVICE_NOT_CONNECTED;
        return nullptr;
    }
    return handle;
}

BOOL SimMachine::DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                 DWORD outSize, LPDWORD returned, LPOVERLAPPED) {
    if (returned)
        *returned = 0;
    // Looked up without the presence check first, so that a request to an unplugged device is
    // still logged. The input is copied before Control runs, since the caller may use one buffer
    // for input and output.
    SimHandles::Handle* handle = handles_.Find(device);
    if (handle) {
        ControlRecord record{handle->path, code, {}};
        if (in && inSize)
            record.input.assign(static_cast<BYTE*>(in), static_cast<BYTE*>(in) + inSize);
        controlLog_.push_back(std::move(record));
    }
    handle = LiveHandle(device);
    if (!handle)
        return FALSE;
    DWORD count = 0;
    lastError_ = ERROR_INVALID_FUNCTION;
    BOOL ok = handle->device->Control(code, in, inSize, out, outSize, &count);
    if (returned)
        *returned = count;
    if (ok)
        lastError_ = 0;
    return ok;
}

// A read or write at the handle's position, or at the OVERLAPPED offset; the
// position moves past what was transferred.
template <typename Op>
BOOL SimMachine::Transfer(HANDLE file, LPDWORD transferred, LPOVERLAPPED overlapped, Op op) {
    if (transferred)
        *transferred = 0;
    SimHandles::Handle* handle = LiveHandle(file);
    if (!handle)
        return FALSE;
    // With OVERLAPPED, OffsetHigh 1 and Offset 0x200 give 0x100000200; the cast comes before the
    // shift because a DWORD cannot be shifted by 32.
    ULONGLONG offset = handle->position;
    if (overlapped)
        offset = (ULONGLONG(overlapped->OffsetHigh) << 32) | overlapped->Offset;
    DWORD count = 0;
    lastError_ = ERROR_INVALID_FUNCTION;
    BOOL ok = op(handle->device, dynamic_cast<SimSeekable*>(handle->device), offset, &count);
    if (transferred)
        *transferred = count;
    if (ok) {
        // A read of 512 bytes at 1024 leaves the position at 1536, also when the offset came from
        // OVERLAPPED; a failed transfer leaves it where it was.
        handle->position = offset + count;
        lastError_ = 0;
    }
    return ok;
}

BOOL SimMachine::ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                          LPOVERLAPPED overlapped) {
    return Transfer(file, read, overlapped,
                    [&](SimDevice* device, SimSeekable* seekable, ULONGLONG offset, DWORD* count) {
                        return seekable ? seekable->ReadAt(offset, buffer, size, count)
                                        : device->Read(buffer, size, count);
                    });
}

BOOL SimMachine::WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                           LPOVERLAPPED overlapped) {
    return Transfer(file, written, overlapped,
                    [&](SimDevice* device, SimSeekable* seekable, ULONGLONG offset, DWORD* count) {
                        return seekable ? seekable->WriteAt(offset, buffer, size, count)
                                        : device->Write(buffer, size, count);
                    });
}

// The position lives in the handle and never reaches the device, so it moves
// also on a handle whose device was removed.
DWORD SimMachine::SetFilePointer(HANDLE file, LONG low, PLONG high, DWORD method) {
    SimHandles::Handle* handle = handles_.Find(file);
    if (!handle) {
        lastError_ = ERROR_INVALID_HANDLE;
        return INVALID_SET_FILE_POINTER;
    }
    // With high given, low is the unsigned lower half: high 1 and low -1 mean 0x1FFFFFFFF. Without
    // it low is signed, so -512 moves back.
    LONGLONG move = high ? ((LONGLONG(*high) << 32) | DWORD(low)) : LONGLONG(low);
    LONGLONG base = method == FILE_CURRENT ? LONGLONG(handle->position) : 0;
    // The handle does not know where a device ends, so FILE_END is refused with the same error as
    // a position below 0.
    if (method == FILE_END || base + move < 0) {
        lastError_ = ERROR_NEGATIVE_SEEK;
        return INVALID_SET_FILE_POINTER;
    }
    handle->position = ULONGLONG(base + move);
    if (high)
        *high = LONG(handle->position >> 32);
    // The low half can itself equal INVALID_SET_FILE_POINTER, as at position 0xFFFFFFFF, and the
    // cleared error is what tells that from a failure.
    lastError_ = 0;
    return DWORD(handle->position);
}

BOOL SimMachine::CloseHandle(HANDLE handle) {
    // An event made through the machine is a real one.
    if (events_.erase(handle) != 0)
        return ::CloseHandle(handle);
    DWORD error = 0;
    return Finish(handles_.Close(handle, error), error);
}

BOOL SimMachine::DeleteFileA(LPCSTR name) {
    if (!name)
        return Finish(FALSE, ERROR_INVALID_PARAMETER);
    std::string key = DevicePathKey(name);
    // Logged before the lookup, so deletes that find no handler are recorded too.
    deleteLog_.push_back(key);
    auto it = deleteHandlers_.find(key);
    if (it == deleteHandlers_.end())
        return Finish(FALSE, ERROR_FILE_NOT_FOUND);
    // The handler may register or remove handlers: call a copy.
    std::function<void()> handler = it->second;
    handler();
    return TRUE;
}

void SimMachine::OnDelete(const std::string& path, std::function<void()> handler) {
    if (handler)
        deleteHandlers_[DevicePathKey(path)] = std::move(handler);
    else
        deleteHandlers_.erase(DevicePathKey(path));
}

// SetupAPI

HDEVINFO SimMachine::SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND,
                                          DWORD flags) {
    DWORD error = 0;
    HDEVINFO set = interfaces_.GetClassDevs(classGuid, enumerator, flags, error);
    // Failure is INVALID_HANDLE_VALUE, not zero, so Finish would not recognise it.
    if (set == INVALID_HANDLE_VALUE)
        lastError_ = error;
    return set;
}

BOOL SimMachine::SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    DWORD error = 0;
    return Finish(interfaces_.Destroy(set, error), error);
}

BOOL SimMachine::SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    DWORD error = 0;
    return Finish(interfaces_.EnumDeviceInfo(set, index, data, error), error);
}

BOOL SimMachine::SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device,
                                             const GUID* classGuid, DWORD index,
                                             PSP_DEVICE_INTERFACE_DATA data) {
    DWORD error = 0;
    return Finish(interfaces_.EnumInterfaces(set, device, classGuid, index, data, error), error);
}

BOOL SimMachine::SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                  PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                  DWORD size, PDWORD required,
                                                  PSP_DEVINFO_DATA device) {
    DWORD error = 0;
    return Finish(interfaces_.GetInterfaceDetail(set, data, detail, size, required, device, error),
                  error);
}

// The device's registry properties, answered from its devnode.
BOOL SimMachine::SetupDiGetDeviceRegistryPropertyA(HDEVINFO, PSP_DEVINFO_DATA device,
                                                   DWORD property, PDWORD type, PBYTE buffer,
                                                   DWORD size, PDWORD required) {
    if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA))
        return Finish(FALSE, ERROR_INVALID_USER_BUFFER);
    // length goes in as the capacity and comes back as the value's size. A 6-byte value with size
    // 4 ends with required 6 and ERROR_INSUFFICIENT_BUFFER; a null buffer counts as capacity 0
    // whatever size says.
    ULONG length = buffer ? size : 0;
    CONFIGRET result =
        devnodes_.GetRegistryProperty(device->DevInst, property, type, buffer, &length);
    if (required)
        *required = length;
    switch (result) {
    case CR_SUCCESS:
        return TRUE;
    case CR_BUFFER_SMALL:
        return Finish(FALSE, ERROR_INSUFFICIENT_BUFFER);
    case CR_NO_SUCH_VALUE:
        return Finish(FALSE, ERROR_INVALID_DATA);
    // What remains is CR_INVALID_DEVNODE, as after an unplug.
    default:
        return Finish(FALSE, ERROR_NO_SUCH_DEVINST);
    }
}

// Libraries

HMODULE SimMachine::LoadLibraryA(LPCSTR name) {
    DWORD error = 0;
    HMODULE module = modules_.Load(name, error);
    if (!module)
        lastError_ = error;
    return module;
}

FARPROC SimMachine::GetProcAddress(HMODULE module, LPCSTR name) {
    DWORD error = 0;
    FARPROC entry = modules_.Find(module, name, error);
    if (!entry)
        lastError_ = error;
    return entry;
}

BOOL SimMachine::FreeLibrary(HMODULE module) {
    DWORD error = 0;
    return Finish(modules_.Free(module, error), error);
}

// Notifications

HDEVNOTIFY SimMachine::RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
    if (failNotifications_ || !recipient || !filter) {
        lastError_ = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto* header = static_cast<DEV_BROADCAST_HDR*>(filter);
    // dbch_size decides how many bytes are copied from the caller, so it is checked first. The
    // copy lets the caller free the filter after this call.
    if (header->dbch_size < sizeof(DEV_BROADCAST_HDR) || header->dbch_size > 4096) {
        lastError_ = ERROR_INVALID_DATA;
        return nullptr;
    }
    Notification notification{recipient, flags, {}};
    notification.filter.assign(static_cast<BYTE*>(filter),
                               static_cast<BYTE*>(filter) + header->dbch_size);
    HDEVNOTIFY handle = reinterpret_cast<HDEVNOTIFY>(nextNotification_);
    nextNotification_ += 4;
    notifications_[handle] = std::move(notification);
    return handle;
}

// Sends WM_DEVICECHANGE to each window registered for the class and returns the number of messages
// sent. A window registered twice gets the message twice and is counted twice.
int SimMachine::NotifyInterface(DWORD event, const GUID& interfaceClass, const std::string& path) {
    // The name starts at offset 28, so a path of 10 characters makes a record of 39 bytes. The
    // vector starts zeroed, which leaves the reserved field 0.
    std::vector<BYTE> record(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + path.size() +
                             1);
    auto* message = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(record.data());
    message->dbcc_size = DWORD(record.size());
    message->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    message->dbcc_classguid = interfaceClass;
    std::memcpy(message->dbcc_name, path.c_str(), path.size() + 1);
    // The recipients first: a window may register or unregister while it handles the message.
    std::vector<HWND> recipients;
    for (const auto& entry : notifications_) {
        const Notification& notification = entry.second;
        // The mask looks at the kind of recipient alone, without the flag for all classes. The
        // size test must come before the class GUID is read, as registration also accepts a bare
        // header.
        if ((notification.flags & 0x3) != DEVICE_NOTIFY_WINDOW_HANDLE ||
            notification.filter.size() < sizeof(DEV_BROADCAST_DEVICEINTERFACE_A))
            continue;
        const auto* filter =
            reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(notification.filter.data());
        if (filter->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
            continue;
        if ((notification.flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) ||
            IsEqualGUID(filter->dbcc_classguid, interfaceClass))
            recipients.push_back(static_cast<HWND>(notification.recipient));
    }
    for (HWND window : recipients)
        SendMessageA(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(message));
    return int(recipients.size());
}

BOOL SimMachine::UnregisterDeviceNotification(HDEVNOTIFY handle) {
    return Finish(notifications_.erase(handle) ? TRUE : FALSE, ERROR_INVALID_HANDLE);
}

// Registry

LONG SimMachine::RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    // The registry calls return their error code as the result and leave lastError_ alone.
    return registry_.OpenKey(key, subKey, result);
}

LONG SimMachine::RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                                  LPDWORD size) {
    return registry_.QueryValue(key, name, type, data, size);
}

LONG SimMachine::RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD,
                               LPSTR className, LPDWORD classSize, PFILETIME lastWrite) {
    if (className && classSize && *classSize)
        className[0] = 0;
    if (classSize)
        *classSize = 0;
    if (lastWrite)
        *lastWrite = FILETIME{};
    return registry_.EnumKey(key, index, name, nameSize);
}

LONG SimMachine::RegCloseKey(HKEY key) {
    return registry_.CloseKey(key);
}

// Version and time

BOOL SimMachine::GetVersionExA(LPOSVERSIONINFOA info) {
    if (!info)
        return Finish(FALSE, ERROR_INVALID_PARAMETER);
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
        info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))
        return Finish(FALSE, ERROR_INSUFFICIENT_BUFFER);
    if (failVersion_)
        return Finish(FALSE, ERROR_INVALID_FUNCTION);
    // version_ holds the smaller record's size, so the copy overwrites the caller's; it is saved
    // and put back. With the EX record the fields after the common part stay as the caller left
    // them.
    DWORD size = info->dwOSVersionInfoSize;
    std::memcpy(info, &version_, sizeof(OSVERSIONINFOA));
    info->dwOSVersionInfoSize = size;
    return TRUE;
}

void SimMachine::Sleep(DWORD milliseconds) {
    // No real time passes: at 1000 ticks, Sleep(250) calls the hook with 1250.
    ticks_ += milliseconds;
    if (clockHook_)
        clockHook_(ticks_);
}

// Waits on objects of Windows (events of the run-time): a wait that would
// block moves the clock by its time-out instead of sleeping, lets the clock
// hook complete what is due by then, and looks again.
DWORD SimMachine::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // Polls the real object. A successful result must be returned at once, because the poll has
    // already reset an auto-reset event.
    DWORD result = ::WaitForSingleObject(handle, 0);
    if (result != WAIT_TIMEOUT)
        return result;
    // INFINITE is no amount to add, so the clock stays put. The hook gets one chance, and if it
    // does not signal the object, even an INFINITE wait returns WAIT_TIMEOUT.
    if (milliseconds != INFINITE)
        ticks_ += milliseconds;
    if (!clockHook_)
        return result;
    clockHook_(ticks_);
    return ::WaitForSingleObject(handle, 0);
}

// The event is a real Windows one. events_ remembers it so that CloseHandle can tell it from a
// simulated handle and the destructor can close a leftover.
HANDLE SimMachine::CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState,
                                LPCSTR name) {
    HANDLE event = ::CreateEventA(sa, manualReset, initialState, name);
    if (event)
        events_.insert(event);
    else
        lastError_ = ::GetLastError();
    return event;
}

} // namespace vexo::sim
