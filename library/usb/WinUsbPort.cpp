/*
 * Asks a USB hub's driver about one port through device-control requests on the hub handle, and
 * builds or retires the device object that stands for what is plugged in. The three free functions
 * each send their requests and check the sizes that come back. The port keeps the last differing
 * reply in currentInfo, and its devices read their descriptor out of that same block.
 * RefreshConnection takes in new replies; a changed status either fetches a driver key, from which
 * CreateAttachedDevice later makes an object, or asks the attached device to mark itself removed.
 * That device in turn refreshes the port before it gives in.
 */
#include "library/usb/WinUsbPort.h"

#include <cstring>
#include <new>

#include "library/objects/ConfigManager.h"
#include "library/objects/DevicePaths.h"
#include "library/usb/UsbRequests.h"
#include "library/usb/WinUsbHub.h"
#include "library/util/TextHelpers.h"
#include "library/util/WinShortcutUtil.h"
#include "platform/seam/DeviceSeam.h"

namespace {

// Byte offsets into the packed connection reply: port number at 0, the 18-byte device descriptor
// at 4, the address at 25 and the 32-bit status at 31. The status ends at byte 35, which is why 35
// bytes are the least that is accepted.
constexpr DWORD kStatusOffset = 31;
constexpr DWORD kAddressOffset = 25;
constexpr DWORD kDescriptorOffset = 4;
// Four bytes of port number, four of total length and one UTF-16 unit; the name itself starts at
// byte 8.
constexpr DWORD kDriverKeyHeader = 10;

// One block serves as input and output, so the reply overwrites the request. The count is cleared
// first and reads 0 if the call fails without setting it.
bool Control(HANDLE handle, DWORD code, void* block, DWORD size, DWORD* returned) {
    *returned = 0;
    return vexo::Devices().DeviceIoControl(handle, code, block, size, block, size, returned,
                                           nullptr) != FALSE;
}

} // namespace

bool GetNodeConnectionInfo(HANDLE handle, uint32_t port, uint8_t* block, DWORD size) {
    if (handle == INVALID_HANDLE_VALUE || block == nullptr || size < kConnectionInfoFixedSize)
        return false;
    // The port number must go in after the clearing, since it selects the port the driver reports
    // on.
    std::memset(block, 0, size);
    WriteUint32(block, port);
    DWORD returned = 0;
    return Control(handle, kIoctlGetNodeConnectionInformation, block, size, &returned) &&
           returned >= kConnectionInfoFixedSize;
}

// Asks twice: a 10-byte request learns the full length, then a block of that length receives the
// name. The caller frees the result.
char* GetConnectionDriverKeyName(HANDLE handle, uint32_t port) {
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    uint8_t head[kDriverKeyHeader] = {};
    WriteUint32(head, port);
    DWORD returned = 0;
    // The length sits in bytes 4 to 7, so fewer than 8 returned bytes leave it unknown.
    if (!Control(handle, kIoctlGetNodeConnectionDriverKeyName, head, sizeof(head), &returned) ||
        returned < 8)
        return nullptr;
    const uint32_t actual = ReadUint32(head + 4);
    // A length of 10 or less has room for one UTF-16 unit at most, which is no usable key. The
    // upper limit bounds the allocation by what the driver claims.
    if (actual <= kDriverKeyHeader || actual > kMaxNameReply)
        return nullptr;
    auto* block = static_cast<uint8_t*>(AllocZeroed(int32_t(actual)));
    if (block == nullptr)
        return nullptr;
    WriteUint32(block, port);
    char* name = nullptr;
    if (Control(handle, kIoctlGetNodeConnectionDriverKeyName, block, actual, &returned))
        name = NameFromReply(block, actual, 8, returned);
    FreeBlock(block);
    return name;
}

bool GetDescriptorFromConnection(HANDLE handle, uint32_t port, const uint8_t* setup,
                                 uint8_t* buffer, uint16_t* returned) {
    // Cleared before any check, so that every failure reports 0 bytes.
    if (returned != nullptr)
        *returned = 0;
    if (setup == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    // The last two bytes of a setup packet hold the wanted length, low byte first: 0x12, 0x00 asks
    // for 18 bytes. The caller's buffer must have room for that many.
    const uint32_t length = uint32_t(setup[6] | (setup[7] << 8));
    // Sized in 32 bits: a long request cannot wrap the block below its header.
    const uint32_t size = kDescriptorRequestHeader + length;
    auto* block = static_cast<uint8_t*>(AllocZeroed(int32_t(size)));
    if (block == nullptr)
        return false;
    WriteUint32(block, port);
    std::memcpy(block + 4, setup, kUsbSetupPacketSize);
    DWORD count = 0;
    // The lower bound comes first because the subtraction is unsigned and would wrap. The upper
    // bound keeps the copy inside both the block and the caller's buffer.
    bool ok = Control(handle, kIoctlGetDescriptorFromNodeConnection, block, size, &count) &&
              count >= kDescriptorRequestHeader && count - kDescriptorRequestHeader <= length;
    if (ok) {
        const uint32_t data = count - kDescriptorRequestHeader;
        // With a null buffer the call still succeeds and reports the size.
        if (data > 0 && buffer != nullptr)
            std::memcpy(buffer, block + kDescriptorRequestHeader, data);
        if (returned != nullptr)
            *returned = uint16_t(data);
    }
    FreeBlock(block);
    return ok;
}

// clWinUsbPort

clWinUsbPort::clWinUsbPort()
    : newInfo(nullptr), currentInfo(nullptr), haveInfo(false), asked(false), askedInWalk(0),
      attachedDriverKey(nullptr) {}

clWinUsbPort::~clWinUsbPort() {
    FreeBlock(newInfo);
    FreeBlock(currentInfo);
    FreeBlock(attachedDriverKey);
}

// A missing hub, or one that is not a clWinUsbHub, gives INVALID_HANDLE_VALUE, which the request
// functions above turn down.
HANDLE clWinUsbPort::OwnerHubHandle() {
    auto* hub = dynamic_cast<clWinUsbHub*>(Hub());
    return hub != nullptr ? hub->HubHandle() : INVALID_HANDLE_VALUE;
}

// Once a reply has been taken, this returns the kept block without asking again, so a caller that
// needs the present state must call RefreshConnection first.
const uint8_t* clWinUsbPort::ConnectionInfo() {
    if (!haveInfo && (!asked || askedInWalk != ListWalks()))
        RefreshConnection();
    return haveInfo ? currentInfo : nullptr;
}

uint32_t clWinUsbPort::ConnectionStatus() {
    const uint8_t* info = ConnectionInfo();
    return info != nullptr ? ReadUint32(info + kStatusOffset) : 0;
}

// Does not ask the hub, unlike ConnectionStatus; 0 until a reply has been taken.
uint8_t clWinUsbPort::DeviceAddress() {
    return haveInfo ? currentInfo[kAddressOffset] : 0;
}

// True means the port could be read, whether or not anything changed. On failure the previous
// information stays in place.
bool clWinUsbPort::RefreshConnection() {
    // Noted before the attempt, so that a failed one also counts and ConnectionInfo does not
    // repeat it within the same walk.
    asked = true;
    askedInWalk = ListWalks();
    HANDLE hub = OwnerHubHandle();
    if (hub == INVALID_HANDLE_VALUE)
        return false;
    if (newInfo == nullptr)
        newInfo = static_cast<uint8_t*>(AllocZeroed(kConnectionInfoSize));
    if (currentInfo == nullptr)
        currentInfo = static_cast<uint8_t*>(AllocZeroed(kConnectionInfoSize));
    if (newInfo == nullptr || currentInfo == nullptr)
        return false;
    if (!GetNodeConnectionInfo(hub, portNumber, newInfo, kConnectionInfoSize))
        return false;
    // Compares the fixed part alone: a difference only in the bytes after it is neither copied nor
    // reported as a change.
    if (haveInfo && std::memcmp(newInfo, currentInfo, kConnectionInfoFixedSize) == 0)
        return true;
    std::memcpy(currentInfo, newInfo, kConnectionInfoSize);
    // Must be set before the device is told below: its SetRemoved calls back into this method, and
    // that inner call ends at the comparison above when the port still answers the same.
    haveInfo = true;
    // The old key belongs to the previous connection. It stays null if the new status is not 1 or
    // the key cannot be read.
    FreeBlock(attachedDriverKey);
    attachedDriverKey = nullptr;
    if (ReadUint32(currentInfo + kStatusOffset) == 1) {
        attachedDriverKey = GetConnectionDriverKeyName(hub, portNumber);
    } else if (clDevice* device = AttachedDevice()) {
        device->SetRemoved(1);
    }
    MarkPortChanged();
    return true;
}

const char* clWinUsbPort::ConnectionStatusName(uint32_t status) {
    static const char* const kNames[] = {"NoDeviceConnected",       "DeviceConnected",
                                         "DeviceFailedEnumeration", "DeviceGeneralFailure",
                                         "DeviceCausedOvercurrent", "DeviceNotEnoughPower",
                                         "DeviceNotEnoughBandwidth"};
    // The status is the index, 0 to 6; 7 and above give an empty text.
    return status < sizeof(kNames) / sizeof(kNames[0]) ? kNames[status] : "";
}

// Any status but 0 counts, including failures such as 2, DeviceFailedEnumeration. Creating a
// device object asks for exactly 1.
bool clWinUsbPort::IsConnected() {
    return ConnectionStatus() != 0;
}

bool clWinUsbPort::GetDescriptor(const uint8_t* setup, uint8_t* buffer, uint16_t* returned) {
    return GetDescriptorFromConnection(OwnerHubHandle(), portNumber, setup, buffer, returned);
}

// An attached device stops the port from polling, and only a hub gets the idle call passed on. A
// port that reports a device but has no object for it is read again.
void clWinUsbPort::IdleDevices() {
    if (clDevice* device = AttachedDevice()) {
        if (device->Type() == DeviceType::UsbHub)
            device->OnIdle();
        return;
    }
    // A port never read sends nothing here; the next Refresh asks it.
    if (haveInfo && ConnectionStatus() == 1)
        RefreshConnection();
}

// Works from the kept reply and key without asking the hub, so RefreshConnection must have run.
// Does nothing if the port already has a device.
void clWinUsbPort::CreateAttachedDevice() {
    clUsbHub* hub = Hub();
    if (!haveInfo || ReadUint32(currentInfo + kStatusOffset) != 1 || attachedDriverKey == nullptr ||
        AttachedDevice() != nullptr || hub == nullptr)
        return;
    const DEVINST devnode = FindChildByDriverKey(hub->Devinst(), attachedDriverKey);
    if (devnode == 0)
        return;
    auto* device = new (std::nothrow) clWinUsbDevice;
    // The device gets a copy of its own, because the port frees attachedDriverKey at the next
    // change.
    char* key = DuplicateText(attachedDriverKey);
    if (device == nullptr || key == nullptr) {
        delete device;
        FreeBlock(key);
        return;
    }
    // Joined to the port before it is filled in, as DeviceDescriptor finds the reply through
    // Port().
    Attach(device);
    device->SetAddress(currentInfo[kAddressOffset]);
    device->SetDevinst(devnode);
    device->SetDriverKey(key);
    device->ReadInfo();
}

// A devnode of 0 is refused, since it would match objects that have no devnode.
void clWinUsbPort::GiveWayTo(uint32_t devnode) {
    if (devnode == 0)
        return;
    for (clDevice* child = First(); child != nullptr; child = child->Next()) {
        if (child->IsRemoved() || child->Type() == DeviceType::UsbHub ||
            child->Devinst() != devnode)
            continue;
        ForgetUsbObject(this, child);
        // The plain mark: the device is still connected, it is only not this object.
        child->clDevice::SetRemoved(1);
    }
}

// clWinUsbDevice

const char* clWinUsbDevice::Description() {
    // Looked up on first use; while the lookup yields nothing, each call tries again.
    if (description == nullptr && devinst != 0)
        SetDescription(DeviceDescriptionOf(devinst));
    return description;
}

const char* clWinUsbDevice::DriverKey() {
    if (driverKey == nullptr && devinst != 0)
        SetDriverKey(DriverKeyOf(devinst));
    return driverKey;
}

// A nonzero mark is a request that the port can overrule; 0 takes effect at once.
void clWinUsbDevice::SetRemoved(uint8_t mark) {
    if (mark == 0) {
        removed = 0;
        return;
    }
    auto* port = dynamic_cast<clWinUsbPort*>(Port());
    if (port == nullptr) {
        removed = 1;
        return;
    }
    // Present only while the port could be read just now, its hub is still
    // there and it reports a connected device.
    const bool read = port->RefreshConnection();
    clUsbHub* hub = port->Hub();
    // The result of the read has to be tested too: after a failed one, ConnectionStatus still
    // gives the old status, which may be 1.
    if (read && hub != nullptr && !hub->IsRemoved() && port->ConnectionStatus() == 1)
        return;
    removed = 1;
}

// Points into the port's own block, so the caller must not free it, and a later refresh can change
// the bytes under it.
const uint8_t* clWinUsbDevice::DeviceDescriptor() {
    auto* port = dynamic_cast<clWinUsbPort*>(Port());
    const uint8_t* info = port != nullptr ? port->ConnectionInfo() : nullptr;
    return info != nullptr ? info + kDescriptorOffset : nullptr;
}

bool clWinUsbDevice::MatchText(const char* own, const char* text) {
    const int32_t code = OsCode();
    if (code == OS_UNKNOWN || text == nullptr)
        return false;
    // A device without a text of its own matches any wanted text on Windows 9x and none on the NT
    // family.
    if (own == nullptr)
        return IsWin9xFamily(code);
    return std::strcmp(own, text) == 0;
}

bool clWinUsbDevice::MatchProduct(const char* text) {
    return MatchText(Product(), text);
}

bool clWinUsbDevice::MatchManufacturer(const char* text) {
    return MatchText(Manufacturer(), text);
}

bool clWinUsbDevice::Eject() {
    if (devinst == 0)
        return false;
    return EjectDevnode(devinst);
}
