/*
 * Builds the Windows USB tree: controllers come from the names HCD0 to HCD31 and the
 * host-controller interface class, hubs and devices from their own classes. A root hub is matched
 * to its controller by name; other hubs and devices are placed through their parent devnode and
 * then the port with the same driver key. Parents must therefore be in the tree before children:
 * controllers with their root hub names read, then hubs, then devices. Controller and hub handles
 * are opened from the object's path on first use, so the path has to be set before ReadInfo.
 */
#include "library/usb/WinUsbHub.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "library/maps/WinMessage.h"
#include "library/objects/ConfigManager.h"
#include "library/objects/DevicePaths.h"
#include "library/usb/UsbRequests.h"
#include "library/usb/WinUsbPort.h"
#include "library/util/RegistryUtil.h"
#include "library/util/TextHelpers.h"
#include "platform/seam/DeviceSeam.h"

const GUID kUsbHostControllerClass = {
    0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};
const GUID kUsbHubClass = {
    0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
const GUID kUsbDeviceClass = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

namespace {

// Looked for in the root hub's interface path, both by the controller (in the name it read) and by
// the root hub (in its own path), to tell USB 2.0 from 1.x.
constexpr char kRootHub20[] = "#ROOT_HUB20#";

// The call is synchronous (no OVERLAPPED). The byte count is cleared first, so a stale count from
// an earlier request cannot be taken for this one's.
bool Control(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
             DWORD* returned) {
    *returned = 0;
    return vexo::Devices().DeviceIoControl(handle, code, in, inSize, out, outSize, returned,
                                           nullptr) != FALSE;
}

// A name request whose reply starts with the length the complete reply
// needs: sent with `first` bytes, and again with that length when it is
// larger (always, with `always`).
char* ReadNameReply(HANDLE handle, DWORD code, DWORD first, bool sendInput, bool always) {
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    auto* block = static_cast<uint8_t*>(AllocZeroed(int32_t(first)));
    if (block == nullptr)
        return nullptr;
    DWORD returned = 0;
    // Fewer than 4 bytes means that even the length field is incomplete, so it must not be read.
    if (!Control(handle, code, sendInput ? block : nullptr, sendInput ? first : 0, block, first,
                 &returned) ||
        returned < 4) {
        FreeBlock(block);
        return nullptr;
    }
    // With first = 512 and a reported length of 120 the block in hand is already complete and is
    // used as it is. With first = 6 there is room for the length and one UTF-16 unit only, so a
    // reported 120 leads to a second request with 120 bytes.
    const uint32_t actual = ReadUint32(block);
    if (!always && actual <= first) {
        char* name = NameFromReply(block, first, 4, returned);
        FreeBlock(block);
        return name;
    }
    FreeBlock(block);
    // The length comes from the driver, so it is bounded before it becomes an allocation size.
    // With `always` set, a length that does not exceed the first block also ends here, as there is
    // no longer name to fetch.
    if (actual <= first || actual > kMaxNameReply)
        return nullptr;
    block = static_cast<uint8_t*>(AllocZeroed(int32_t(actual)));
    if (block == nullptr)
        return nullptr;
    char* name = nullptr;
    // The second request can still fail, for instance when the device has gone in between; the
    // name then stays null and the block is freed all the same.
    if (Control(handle, code, sendInput ? block : nullptr, sendInput ? actual : 0, block, actual,
                &returned))
        name = NameFromReply(block, actual, 4, returned);
    FreeBlock(block);
    return name;
}

// Null is accepted, so the result of a lookup can be passed in directly.
clWinUsbHub* AsWinHub(clDevice* device) {
    if (device == nullptr || device->Type() != DeviceType::UsbHub)
        return nullptr;
    return dynamic_cast<clWinUsbHub*>(device);
}

} // namespace

char* GetHcdDriverKeyName(HANDLE handle) {
    return ReadNameReply(handle, kIoctlGetHcdDriverKeyName, 512, true, false);
}

char* GetRootHubName(HANDLE handle) {
    return ReadNameReply(handle, kIoctlGetRootHubName, 6, false, true);
}

uint8_t* GetHubNodeDescriptor(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    uint8_t node[kNodeInformationSize] = {}; // node type 0: a hub
    DWORD returned = 0;
    // The descriptor's first three bytes (length, type, ports) must have come back.
    if (!Control(handle, kIoctlGetNodeInformation, node, sizeof(node), node, sizeof(node),
                 &returned) ||
        returned < 4 + 3)
        return nullptr;
    auto* descriptor = static_cast<uint8_t*>(AllocZeroed(kUsbHubDescriptorSize));
    if (descriptor == nullptr)
        return nullptr;
    // The first 4 bytes are the node type, the descriptor follows. A reply of 13 bytes gives 9
    // descriptor bytes, and the other 62 of the 71 stay zero; a longer reply is cut to 71 so the
    // copy stays inside the block.
    DWORD count = returned - 4;
    if (count > DWORD(kUsbHubDescriptorSize))
        count = kUsbHubDescriptorSize;
    std::memcpy(descriptor, node + 4, count);
    return descriptor;
}

// clWinUsbHci

clWinUsbHci::clWinUsbHci()
    : handle(INVALID_HANDLE_VALUE), rootHubName(nullptr), driverDescription(nullptr) {}

clWinUsbHci::~clWinUsbHci() {
    // The root hub can still be reached here: the base destructor, which deletes it, runs after
    // this body. The qualified call states that no further override is involved.
    clWinUsbHci::CloseHandles();
    FreeBlock(rootHubName);
    FreeBlock(driverDescription);
}

// A failed open leaves the invalid value in place, so the next call tries again.
HANDLE clWinUsbHci::HcdHandle() {
    if (handle == INVALID_HANDLE_VALUE && path != nullptr)
        handle = OpenDevicePath(path);
    return handle;
}

// A failed read keeps the earlier root hub name. CreateRootHub, UsbVersion and the list's
// FindByRootHubName all depend on this name.
void clWinUsbHci::ReadInfo() {
    char* name = GetRootHubName(HcdHandle());
    if (name != nullptr) {
        FreeBlock(rootHubName);
        rootHubName = name;
    }
    CloseHandles();
}

// Closes the root hub's handle along with its own. Resetting the member makes repeated calls
// harmless and lets HcdHandle open it again.
void clWinUsbHci::CloseHandles() {
    if (rootHub != nullptr)
        rootHub->CloseHandles();
    CloseHandleIfValid(handle);
    handle = INVALID_HANDLE_VALUE;
}

bool clWinUsbHci::CreateRootHub() {
    // Without a name there is nothing to match a hub interface against, so no root hub is made.
    if (rootHubName == nullptr)
        return false;
    auto* hub = new (std::nothrow) clWinUsbRootHub;
    if (hub == nullptr)
        return false;
    // From here on the controller owns the hub; the caller still has to give it devnode and path
    // before it can be read.
    SetRootHub(hub);
    hub->SetRemoved(0);
    return true;
}

// The version is in BCD form, 0x200 for 2.0, and 0 while the root hub name is unknown.
uint16_t clWinUsbHci::UsbVersion() {
    if (rootHubName == nullptr)
        return 0;
    return std::strstr(rootHubName, kRootHub20) != nullptr ? 0x200 : 0x100;
}

// The devnode's text is kept once found. The driver's text is not: each call that gets that far
// frees the previous string, so a pointer from an earlier call must not be used after the next
// one.
const char* clWinUsbHci::Description() {
    if (description != nullptr)
        return description;
    if (devinst != 0)
        if (char* text = DeviceDescriptionOf(devinst)) {
            SetDescription(text);
            return description;
        }
    FreeBlock(driverDescription);
    driverDescription = DriverDescription(DriverKey());
    return driverDescription;
}

const char* clWinUsbHci::DriverKey() {
    if (driverKey == nullptr && devinst != 0)
        SetDriverKey(DriverKeyOf(devinst));
    return driverKey;
}

// Only ever sets the mark; a controller that can be opened keeps whatever mark it has.
void clWinUsbHci::CheckPresence() {
    if (!CanOpen(path))
        SetRemoved(1);
}

// The object itself is tested first, then the search goes down through the root hub, whose own
// override continues into the ports.
clDevice* clWinUsbHci::FindByPath(const char* text) {
    if (clDevice* found = clDevice::FindByPath(text))
        return found;
    return rootHub != nullptr ? rootHub->FindByPath(text) : nullptr;
}

clDevice* clWinUsbHci::FindByDevinst(uint32_t value) {
    if (clDevice* found = clDevice::FindByDevinst(value))
        return found;
    return rootHub != nullptr ? rootHub->FindByDevinst(value) : nullptr;
}

// clWinUsbHub

clWinUsbHub::clWinUsbHub() : hubHandle(INVALID_HANDLE_VALUE) {}

clWinUsbHub::~clWinUsbHub() {
    clWinUsbHub::CloseHandles();
}

HANDLE clWinUsbHub::HubHandle() {
    if (hubHandle == INVALID_HANDLE_VALUE && path != nullptr)
        hubHandle = OpenDevicePath(path);
    return hubHandle;
}

void clWinUsbHub::CloseHandles() {
    CloseHandleIfValid(hubHandle);
    hubHandle = INVALID_HANDLE_VALUE;
}

// A descriptor already held is returned without a new request. A reply whose type byte is not the
// hub type is dropped, and the next call asks again. The handle is closed on success and failure
// alike.
bool clWinUsbHub::ReadHubDescriptor() {
    if (hubDescriptor != nullptr)
        return true;
    uint8_t* descriptor = GetHubNodeDescriptor(HubHandle());
    CloseHandles();
    if (descriptor == nullptr || descriptor[1] != kUsbHubDescriptorType) {
        FreeBlock(descriptor);
        return false;
    }
    SetHubDescriptor(descriptor);
    return true;
}

void clWinUsbHub::OnIdle() {
    clUsbHub::OnIdle();
    CloseHandles();
}

clUsbPort* clWinUsbHub::CreatePort() {
    return new (std::nothrow) clWinUsbPort;
}

// The connection record starts with a 4-byte port index and the device descriptor follows, hence
// the offset. The result points into the parent port's record and must not be freed. A root hub
// has no parent port and gets null.
const uint8_t* clWinUsbHub::DeviceDescriptor() {
    auto* port = dynamic_cast<clWinUsbPort*>(ParentPort());
    const uint8_t* info = port != nullptr ? port->ConnectionInfo() : nullptr;
    return info != nullptr ? info + 4 : nullptr;
}

const char* clWinUsbHub::Description() {
    if (description == nullptr && devinst != 0)
        SetDescription(DeviceDescriptionOf(devinst));
    return description;
}

const char* clWinUsbHub::DriverKey() {
    if (driverKey == nullptr && devinst != 0)
        SetDriverKey(DriverKeyOf(devinst));
    return driverKey;
}

void clWinUsbHub::CheckPresence() {
    if (!CanOpen(path))
        SetRemoved(1);
}

// FindByPath is virtual, so a hub found on a port searches its own ports in turn and the whole
// subtree is covered. Objects marked removed are passed over together with everything below them.
clDevice* clWinUsbHub::FindByPath(const char* text) {
    if (clDevice* found = clDevice::FindByPath(text))
        return found;
    // Every present object on a port, not only the first: a device found
    // without a path and its later object with the path share a port.
    for (clUsbPort* port = FirstPort(); port != nullptr; port = port->NextPort())
        for (clDevice* device = port->First(); device != nullptr; device = device->Next())
            if (!device->IsRemoved())
                if (clDevice* found = device->FindByPath(text))
                    return found;
    return nullptr;
}

// Walks the subtree as FindByPath does; ParentHubOf relies on it to find hubs at any depth.
clDevice* clWinUsbHub::FindByDevinst(uint32_t value) {
    if (clDevice* found = clDevice::FindByDevinst(value))
        return found;
    for (clUsbPort* port = FirstPort(); port != nullptr; port = port->NextPort())
        for (clDevice* device = port->First(); device != nullptr; device = device->Next())
            if (!device->IsRemoved())
                if (clDevice* found = device->FindByDevinst(value))
                    return found;
    return nullptr;
}

bool clWinUsbHub::Eject() {
    if (devinst == 0)
        return false;
    // An open handle of our own could make Windows refuse the removal.
    CloseHandles();
    return EjectDevnode(devinst);
}

clWinUsbPort* clWinUsbHub::FirstWinPort() const {
    return dynamic_cast<clWinUsbPort*>(FirstPort());
}

// Two connected ports make the answer ambiguous and give null: with ports 1 and 4 connected, the
// walk stops at port 4.
clWinUsbPort* clWinUsbHub::SoleConnectedPort() {
    clWinUsbPort* found = nullptr;
    for (clUsbPort* port = FirstPort(); port != nullptr; port = port->NextPort()) {
        auto* winPort = dynamic_cast<clWinUsbPort*>(port);
        if (winPort == nullptr || winPort->ConnectionStatus() != 1)
            continue;
        if (found != nullptr)
            return nullptr;
        found = winPort;
    }
    return found;
}

clWinUsbPort* clWinUsbHub::PortByDriverKey(const char* key) {
    // PlaceHub and PlaceDevice return before this call when they have no key, so they never get
    // the fallback.
    if (key == nullptr)
        return SoleConnectedPort();
    for (clUsbPort* port = FirstPort(); port != nullptr; port = port->NextPort()) {
        auto* winPort = dynamic_cast<clWinUsbPort*>(port);
        if (winPort == nullptr)
            continue;
        // Called for its effect, not its result: the port's record is asked for before the driver
        // key is compared.
        winPort->ConnectionInfo();
        if (SameDeviceText(winPort->AttachedDriverKey(), key))
            return winPort;
    }
    return nullptr;
}

// Ports of a removed hub are left alone, so no new objects appear below hardware that is gone.
void clWinUsbHub::CreateAttachedDevices() {
    if (removed)
        return;
    for (clUsbPort* port = FirstPort(); port != nullptr; port = port->NextPort())
        if (auto* winPort = dynamic_cast<clWinUsbPort*>(port))
            winPort->CreateAttachedDevice();
}

// clWinUsbRootHub

uint16_t clWinUsbRootHub::UsbVersion() {
    if (path == nullptr)
        return 0;
    return std::strstr(path, kRootHub20) != nullptr ? 0x200 : 0x100;
}

// Gives the first part of every location below: controller number 1 yields "1", and its port 3
// then becomes "1-3".
char* clWinUsbRootHub::LocationName() {
    clUsbHci* controller = HostController();
    if (controller == nullptr)
        return nullptr;
    constexpr int32_t kSize = 2048;
    char* text = ScratchBuffer(kSize);
    if (text == nullptr)
        return nullptr;
    std::snprintf(text, kSize, "%i", int(controller->Number()));
    return text;
}

// Null marks the top of the hub chain; a root hub hangs on a controller, not on a port.
clUsbPort* clWinUsbRootHub::ParentPort() {
    return nullptr;
}

clUsbHci* clWinUsbRootHub::HostController() {
    return dynamic_cast<clUsbHci*>(Owner());
}

// Unlike the version for other hubs, the descriptor's type byte is not checked here.
bool clWinUsbRootHub::ReadHubDescriptor() {
    if (hubDescriptor != nullptr)
        return true;
    uint8_t* descriptor = GetHubNodeDescriptor(HubHandle());
    CloseHandles();
    if (descriptor == nullptr)
        return false;
    SetHubDescriptor(descriptor);
    return true;
}

// clWinUsbHciList

clWinUsbHciList::clWinUsbHciList()
    : hciNotification(nullptr), hubNotification(nullptr), deviceNotification(nullptr) {}

clWinUsbHciList::~clWinUsbHciList() {
    UnregisterNotification(deviceNotification);
    UnregisterNotification(hubNotification);
    UnregisterNotification(hciNotification);
}

void clWinUsbHciList::ListReserved() {}

// Meant to be called once per list: the members are overwritten, and the destructor unregisters
// only the handles they hold at that time.
void clWinUsbHciList::RegisterUsbNotifications(HWND window) {
    hciNotification = RegisterInterfaceNotification(window, kUsbHostControllerClass);
    hubNotification = RegisterInterfaceNotification(window, kUsbHubClass);
    deviceNotification = RegisterInterfaceNotification(window, kUsbDeviceClass);
}

clWinUsbHci* clWinUsbHciList::FindByRootHubName(const char* text) {
    if (text == nullptr)
        return nullptr;
    for (clDevice* device = clDeviceList::First(); device != nullptr; device = device->Next()) {
        auto* controller = dynamic_cast<clWinUsbHci*>(device);
        if (controller != nullptr && SameDeviceText(controller->RootHubName(), text))
            return controller;
    }
    return nullptr;
}

// The parent devnode may belong to a controller or another object, so the type is checked before
// the cast. Null means that the parent hub is not in the tree.
clUsbHub* clWinUsbHciList::ParentHubOf(uint32_t devnode) {
    clDevice* device = FindByDevinst(ParentOf(devnode));
    if (device == nullptr || device->Type() != DeviceType::UsbHub)
        return nullptr;
    return dynamic_cast<clUsbHub*>(device);
}

// Adds a controller only if the name opens and its driver key is not yet known. On success the
// controller takes over key and copy; on the other paths they are freed here. The name serves as
// the path until the interface class supplies the real one.
void clWinUsbHciList::AddHcdByName(const char* name, int32_t number) {
    HANDLE handle = OpenDevicePath(name);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    char* key = GetHcdDriverKeyName(handle);
    if (key != nullptr && FindByDriverKey(key) == nullptr) {
        auto* controller = new (std::nothrow) clWinUsbHci;
        char* copy = DuplicateText(name);
        if (controller == nullptr || copy == nullptr) {
            delete controller;
            FreeBlock(copy);
            FreeBlock(key);
        } else {
            controller->SetDriverKey(key);
            controller->SetPath(copy);
            controller->SetNumber(number);
            AddHostController(controller);
        }
    } else {
        FreeBlock(key);
    }
    CloseHandleIfValid(handle);
}

void clWinUsbHciList::EnumerateHostControllers() {
    // The names count from 0 but the numbers shown to users from 1: HCD0 becomes controller 1,
    // HCD31 controller 32.
    for (unsigned n = 0; n < 32; ++n) {
        char name[16];
        std::snprintf(name, sizeof(name), "HCD%u", n);
        AddHcdByName(name, int32_t(n + 1));
    }
    HDEVINFO set = GetClassDevices(&kUsbHostControllerClass, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVICE_INTERFACE_DATA record;
    for (DWORD index = 0; EnumInterface(set, &kUsbHostControllerClass, index, &record) == 0;
         ++index) {
        uint32_t devnode = 0;
        char* path = ReadInterfacePath(set, &record, true, &devnode);
        if (path == nullptr)
            continue;
        // Null covers two cases that are both skipped: a path already in the tree, and a devnode
        // without a driver key.
        char* key = FindByPath(path) == nullptr ? DriverKeyOf(devnode) : nullptr;
        if (key == nullptr) {
            FreeBlock(path);
            continue;
        }
        // The driver key is what both passes have in common; without this test a controller found
        // by name would appear twice.
        if (clDevice* known = FindByDriverKey(key)) {
            // Found by name before: the interface gives it its path and devnode.
            known->SetPath(path);
            known->SetDevinst(devnode);
            FreeBlock(key);
            continue;
        }
        auto* controller = new (std::nothrow) clWinUsbHci;
        if (controller == nullptr) {
            FreeBlock(path);
            FreeBlock(key);
            continue;
        }
        controller->SetDevinst(devnode);
        controller->SetDriverKey(key);
        controller->SetPath(path);
        AddHostController(controller);
    }
    FreeClassDevices(set);
}

// Takes over the path in every case: it goes to the new root hub or is freed. A controller that
// already has a root hub keeps it.
void clWinUsbHciList::PlaceRootHub(clWinUsbHci* controller, uint32_t devnode, char* path) {
    if (controller->RootHub() != nullptr || !controller->CreateRootHub()) {
        FreeBlock(path);
        return;
    }
    clUsbHub* root = controller->RootHub();
    root->SetDevinst(devnode);
    root->SetPath(path);
    // A controller known only by its HCD name has no devnode yet; the root hub's parent devnode
    // supplies it.
    if (controller->Devinst() == 0)
        controller->SetDevinst(ParentOf(devnode));
    // Comes last because it opens the hub by the path just set, to read the descriptor and create
    // the ports.
    root->ReadInfo();
}

void clWinUsbHciList::PlaceHub(uint32_t devnode, char* path) {
    // A hub whose parent is not in the tree is dropped for this pass. Since no object then holds
    // its path, a later enumeration treats it as new.
    clWinUsbHub* parent = AsWinHub(ParentHubOf(devnode));
    char* key = parent != nullptr ? DriverKeyOf(devnode) : nullptr;
    if (key == nullptr) {
        FreeBlock(path);
        return;
    }
    // The ports must be up to date before matching, as the new hub's driver key has to show up on
    // one of them. The handle opened by these reads is closed right after.
    parent->RefreshPorts();
    parent->CloseHandles();
    clWinUsbPort* port = parent->PortByDriverKey(key);
    auto* hub = port != nullptr ? new (std::nothrow) clWinUsbHub : nullptr;
    if (hub == nullptr) {
        FreeBlock(path);
        FreeBlock(key);
        return;
    }
    // Done before Attach, while the port still holds only its earlier objects.
    port->GiveWayTo(devnode);
    port->Attach(hub);
    hub->SetAddress(port->DeviceAddress());
    hub->SetDevinst(devnode);
    hub->SetPath(path);
    hub->SetDriverKey(key);
    hub->ReadInfo();
    changed = 1;
}

void clWinUsbHciList::EnumerateHubs() {
    HDEVINFO set = GetClassDevices(&kUsbHubClass, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVICE_INTERFACE_DATA record;
    for (DWORD index = 0; EnumInterface(set, &kUsbHubClass, index, &record) == 0; ++index) {
        uint32_t devnode = 0;
        char* path = ReadInterfacePath(set, &record, true, &devnode);
        if (path == nullptr)
            continue;
        if (FindByPath(path) != nullptr) {
            FreeBlock(path);
            continue;
        }
        // The match by root hub name decides the kind of hub: a path that equals a controller's
        // root hub name belongs to that controller, any other path is an external hub.
        if (clWinUsbHci* controller = FindByRootHubName(path))
            PlaceRootHub(controller, devnode, path);
        else
            PlaceHub(devnode, path);
    }
    FreeClassDevices(set);
}

void clWinUsbHciList::PlaceDevice(uint32_t devnode, char* path, bool refreshParentPorts) {
    // An external hub carries the USB device interface too; its devnode stays
    // with the hub object.
    clDevice* holder = FindByDevinst(devnode);
    if (holder != nullptr && holder->Type() == DeviceType::UsbHub) {
        FreeBlock(path);
        return;
    }
    clWinUsbHub* parent = AsWinHub(ParentHubOf(devnode));
    char* key = parent != nullptr ? DriverKeyOf(devnode) : nullptr;
    if (key == nullptr) {
        FreeBlock(path);
        return;
    }
    // Without the refresh, the key is matched against the ports as PortByDriverKey finds them.
    if (refreshParentPorts) {
        parent->RefreshPorts();
        parent->CloseHandles();
    }
    clWinUsbPort* port = parent->PortByDriverKey(key);
    auto* device = port != nullptr ? new (std::nothrow) clWinUsbDevice : nullptr;
    if (device == nullptr) {
        FreeBlock(path);
        FreeBlock(key);
        return;
    }
    // The port takes over the device here; path and key pass to the device below, so nothing is
    // freed after this point.
    port->Attach(device);
    device->SetDevinst(devnode);
    device->SetAddress(port->DeviceAddress());
    device->SetPath(path);
    device->SetDriverKey(key);
    device->ReadInfo();
    changed = 1;
}

void clWinUsbHciList::EnumerateDevices(bool refreshParentPorts) {
    HDEVINFO set = GetClassDevices(&kUsbDeviceClass, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set != INVALID_HANDLE_VALUE) {
        SP_DEVICE_INTERFACE_DATA record;
        for (DWORD index = 0; EnumInterface(set, &kUsbDeviceClass, index, &record) == 0; ++index) {
            uint32_t devnode = 0;
            char* path = ReadInterfacePath(set, &record, false, &devnode);
            if (path == nullptr)
                continue;
            if (FindByPath(path) != nullptr) {
                FreeBlock(path);
                continue;
            }
            PlaceDevice(devnode, path, refreshParentPorts);
        }
        FreeClassDevices(set);
    }
    // Runs even when the device class could not be opened. It follows the loop so that devices
    // with an interface path are placed first.
    if (!refreshParentPorts)
        CreateRootPortDevices();
}

// Covers the ports of root hubs only, not those of external hubs, and skips removed controllers. A
// controller without a root hub falls out through AsWinHub's null.
void clWinUsbHciList::CreateRootPortDevices() {
    for (clDevice* device = clDeviceList::First(); device != nullptr; device = device->Next()) {
        auto* controller = dynamic_cast<clUsbHci*>(device);
        if (controller == nullptr || controller->IsRemoved())
            continue;
        if (clWinUsbHub* root = AsWinHub(controller->RootHub()))
            root->CreateAttachedDevices();
    }
}
