/*
 * Holds the USB topology as a tree: a list of host controllers, each with a root hub, whose ports
 * hold the attached devices and further hubs. Presence checks, idle calls and linking walk down
 * the tree, while queries for version, location and host controller climb it through the owner
 * links. Refresh marks what has gone before it rescans controllers, hubs and ports. Other device
 * lists can hold plain pointers into the tree, so DeleteRootHub and DeleteDevices announce a
 * subtree through ForgetUsbObject before deleting it. Many methods here are empty defaults that
 * report nothing, for derived classes to override.
 */
#include "library/usb/UsbTree.h"

#include <cstdio>
#include <cstring>

#include "library/util/TextHelpers.h"

namespace {

// Low byte first, at any alignment: bytes 34 12 give 0x1234.
uint16_t Word(const uint8_t* bytes, int offset) {
    return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

void PutWord(uint8_t* bytes, int offset, uint16_t value) {
    bytes[offset] = uint8_t(value & 0xFF);
    bytes[offset + 1] = uint8_t(value >> 8);
}

// ForgetDevice(device) on every device list of the tree that holds `top`.
void ForgetInTree(clVexoObjectList* top, clDevice* device) {
    // When the top is itself a device list, it is the only one told. Otherwise the device lists
    // are looked for among its direct children, one level down.
    if (clDeviceList* list = dynamic_cast<clDeviceList*>(top)) {
        list->ForgetDevice(device);
        return;
    }
    for (clVexoObject* child = top->First(); child != nullptr; child = child->Next())
        if (clDeviceList* list = dynamic_cast<clDeviceList*>(child))
            list->ForgetDevice(device);
}

void ForgetSubtree(clVexoObjectList* top, clVexoObject* object) {
    if (clDevice* device = AsDevice(object))
        ForgetInTree(top, device);
    // The root hub hangs on the controller as a field, not in its child chain, so the loop over
    // children below would miss it.
    if (clUsbHci* controller = dynamic_cast<clUsbHci*>(object))
        if (controller->RootHub() != nullptr)
            ForgetSubtree(top, controller->RootHub());
    if (object->Kind() == 1)
        for (clVexoObject* child = static_cast<clVexoObjectList*>(object)->First();
             child != nullptr; child = child->Next())
            ForgetSubtree(top, child);
}

// Null for anything that is not a hub, which lets callers use the result as the test for
// descending further.
clUsbHub* AsHub(clVexoObject* object) {
    clDevice* device = AsDevice(object);
    if (device == nullptr || device->Type() != DeviceType::UsbHub)
        return nullptr;
    return dynamic_cast<clUsbHub*>(device);
}

} // namespace

void ForgetUsbObject(clVexoObject* within, clVexoObject* object) {
    if (within == nullptr || object == nullptr)
        return;
    // The climb starts from `within`, or from its owner when it is not a list, and goes on to the
    // list that has no owner. The object's own owner link plays no part.
    clVexoObjectList* top =
        within->Kind() == 1 ? static_cast<clVexoObjectList*>(within) : within->Owner();
    if (top == nullptr)
        return;
    while (top->Owner() != nullptr)
        top = top->Owner();
    ForgetSubtree(top, object);
}

// clUsbHci

clUsbHci::clUsbHci() : rootHub(nullptr) {
    type = DeviceType::UsbHostController;
}

clUsbHci::~clUsbHci() {
    // The root hub is not in the child chain, so the base list would not delete it.
    delete rootHub;
    rootHub = nullptr;
}

void clUsbHci::SetRemoved(uint8_t mark) {
    removed = mark;
    // Only a mark of 1 is passed down; clearing the controller's mark leaves the root hub's as it
    // was.
    if (mark == 1 && rootHub != nullptr)
        rootHub->SetRemoved(1);
}

void clUsbHci::OnIdle() {
    if (rootHub != nullptr)
        rootHub->OnIdle();
}

bool clUsbHci::CreateRootHub() {
    return false;
}

uint16_t clUsbHci::UsbVersion() {
    return 0;
}

void clUsbHci::DeleteRootHub() {
    if (rootHub == nullptr)
        return;
    // Must precede the delete, because the walk reads the hub and everything below it.
    ForgetUsbObject(this, rootHub);
    delete rootHub;
    rootHub = nullptr;
}

void clUsbHci::SetRootHub(clUsbHub* hub) {
    // Without this test, setting the same hub again would delete it and then store the dangling
    // pointer.
    if (hub == rootHub)
        return;
    DeleteRootHub();
    // The controller now owns the hub. The owner link also lets ForgetUsbObject climb from the
    // hub's ports up through the controller.
    rootHub = hub;
    if (hub != nullptr)
        hub->SetOwner(this);
}

// clUsbHciList

clUsbHciList::clUsbHciList() : walks(0) {
    listType = DeviceType::UsbHostController;
}

const char* clUsbHciList::Name() const {
    return "USB Hci List";
}

clUsbHci* clUsbHciList::First() const {
    return dynamic_cast<clUsbHci*>(clDeviceList::First());
}

void clUsbHciList::CheckAllPresent() {
    for (clDevice* device = clDeviceList::First(); device != nullptr; device = device->Next()) {
        device->CheckPresence();
        // A removed controller needs no look at its hubs. It stays in the list here; only the
        // change is recorded.
        if (device->IsRemoved()) {
            changed = 1;
            continue;
        }
        clUsbHci* controller = dynamic_cast<clUsbHci*>(device);
        if (controller != nullptr && controller->RootHub() != nullptr &&
            controller->RootHub()->DeepCheckPresence())
            changed = 1;
    }
}

// Goes from the top of the tree downwards, so controllers are in place before their hubs and hubs
// before the devices on them.
void clUsbHciList::Enumerate() {
    EnumerateHostControllers();
    EnumerateHubs();
    EnumerateDevices(true);
}

void clUsbHciList::Refresh() {
    // Counted before the rescans, so a port that calls ListWalks during them already sees the
    // number of this walk.
    ++walks;
    CheckAllPresent();
    EnumerateHostControllers();
    EnumerateHubs();
    RefreshRootHubPorts();
    EnumerateDevices(false);
}

void clUsbHciList::LinkChildren(clDeviceList* other) {
    // Links are worked out again only if at least one of the two lists has changed.
    if (other == nullptr || (!changed && !other->Changed()))
        return;
    for (clDevice* device = clDeviceList::First(); device != nullptr; device = device->Next()) {
        LinkDevice(device, other);
        clUsbHci* controller = dynamic_cast<clUsbHci*>(device);
        if (controller != nullptr && controller->RootHub() != nullptr)
            controller->RootHub()->LinkSubtree(other);
    }
}

void clUsbHciList::Remove(clDevice* device) {
    if (device == nullptr || IndexOf(device) < 0)
        return;
    // Done while the controller is still in the list, since DeleteRootHub climbs from it to the
    // top to tell the other lists.
    if (clUsbHci* controller = dynamic_cast<clUsbHci*>(device))
        controller->DeleteRootHub();
    clDeviceList::Remove(device);
}

void clUsbHciList::EnumerateHubs() {}

void clUsbHciList::EnumerateDevices(bool) {}

void clUsbHciList::EnumerateHostControllers() {}

bool clUsbHciList::AddHostController(clUsbHci* controller) {
    if (controller == nullptr)
        return false;
    Append(controller);
    // Ownership and the cleared mark come before ReadInfo, so that the controller reads its data
    // as a full member of the tree.
    controller->SetOwner(this);
    controller->SetRemoved(0);
    changed = 1;
    controller->ReadInfo();
    OnListChanged();
    return true;
}

void clUsbHciList::RefreshRootHubPorts() {
    // Covers the ports of the root hubs only; this loop does not itself descend to hubs further
    // down.
    for (clDevice* device = clDeviceList::First(); device != nullptr; device = device->Next()) {
        clUsbHci* controller = dynamic_cast<clUsbHci*>(device);
        if (controller == nullptr || controller->IsRemoved() || controller->RootHub() == nullptr)
            continue;
        if (controller->RootHub()->RefreshPorts())
            changed = 1;
    }
}

// clUsbDevice

clUsbDevice::clUsbDevice() : manufacturer(nullptr), product(nullptr), address(0) {
    type = DeviceType::UsbDevice;
}

clUsbDevice::~clUsbDevice() {
    FreeBlock(manufacturer);
    FreeBlock(product);
}

// The mark is stored before the port is called, so AttachedDevice, which skips removed devices, no
// longer finds this one during the refresh. Clearing the mark does not call the port.
void clUsbDevice::SetRemoved(uint8_t mark) {
    removed = mark;
    if (mark == 1 && Port() != nullptr)
        Port()->RefreshConnection();
}

// With no descriptor, the identifiers read as 0 and the manufacturer and product texts as null.
const uint8_t* clUsbDevice::DeviceDescriptor() {
    return nullptr;
}

// Asks the hub the device is plugged into, not the device's own descriptor; 0 when it hangs on no
// port.
uint16_t clUsbDevice::UsbVersion() {
    clUsbPort* port = Port();
    clUsbHub* hub = port != nullptr ? port->Hub() : nullptr;
    return hub != nullptr ? hub->UsbVersion() : 0;
}

bool clUsbDevice::MatchProduct(const char* text) {
    const char* own = Product();
    return own != nullptr && text != nullptr && std::strcmp(own, text) == 0;
}

bool clUsbDevice::MatchManufacturer(const char* text) {
    const char* own = Manufacturer();
    return own != nullptr && text != nullptr && std::strcmp(own, text) == 0;
}

bool clUsbDevice::Eject() {
    return false;
}

clUsbPort* clUsbDevice::Port() const {
    return dynamic_cast<clUsbPort*>(Owner());
}

uint16_t clUsbDevice::UsbVendorId() {
    const uint8_t* descriptor = DeviceDescriptor();
    // In the standard USB device descriptor the vendor identifier is at bytes 8 and 9 and the
    // product identifier at 10 and 11.
    return descriptor != nullptr ? Word(descriptor, 8) : 0;
}

uint16_t clUsbDevice::UsbProductId() {
    const uint8_t* descriptor = DeviceDescriptor();
    return descriptor != nullptr ? Word(descriptor, 10) : 0;
}

const char* clUsbDevice::Manufacturer() {
    if (manufacturer != nullptr)
        return manufacturer;
    const uint8_t* descriptor = DeviceDescriptor();
    if (descriptor == nullptr)
        return nullptr;
    // Byte 14 is the string index of the manufacturer, byte 15 that of the product. A text once
    // read is kept until the destructor frees it; after a failure the field stays null and the
    // next call asks the device again.
    manufacturer = GetStringText(Port(), descriptor[14]);
    return manufacturer;
}

const char* clUsbDevice::Product() {
    if (product != nullptr)
        return product;
    const uint8_t* descriptor = DeviceDescriptor();
    if (descriptor == nullptr)
        return nullptr;
    product = GetStringText(Port(), descriptor[15]);
    return product;
}

// clUsbHub

clUsbHub::clUsbHub() {
    type = DeviceType::UsbHub;
}

clUsbPort* clUsbHub::FirstPort() const {
    return dynamic_cast<clUsbPort*>(clVexoObjectList::First());
}

// Matches the number given by SetPortNumber, which ReadInfo counts from 1, and not the position in
// the chain, which starts at 0.
clUsbPort* clUsbHub::PortAt(uint32_t number) const {
    for (clUsbPort* port = FirstPort(); port != nullptr; port = port->NextPort())
        if (port->PortNumber() == number)
            return port;
    return nullptr;
}

void clUsbHub::SetRemoved(uint8_t mark) {
    removed = mark;
    // The port above is refreshed for either value of the mark. Only a mark of 1 goes down to the
    // devices on this hub's ports, and through nested hubs to theirs.
    if (clUsbPort* parent = ParentPort())
        parent->RefreshConnection();
    if (mark == 1)
        for (clUsbPort* port = FirstPort(); port != nullptr; port = port->NextPort())
            port->MarkDevicesRemoved();
}

void clUsbHub::OnIdle() {
    if (removed)
        return;
    for (clUsbPort* port = FirstPort(); port != nullptr; port = port->NextPort())
        port->IdleDevices();
}

clUsbPort* clUsbHub::CreatePort() {
    return nullptr;
}

bool clUsbHub::RefreshPorts() {
    if (removed)
        return false;
    bool anyChanged = false;
    for (clUsbPort* port = FirstPort(); port != nullptr; port = port->NextPort()) {
        // The loop does not stop at the first change, since each port has to be refreshed. The
        // outcome is taken from the port's changed flag, not from the value returned here.
        port->RefreshConnection();
        if (port->Changed())
            anyChanged = true;
    }
    return anyChanged;
}

uint16_t clUsbHub::UsbVersion() {
    return 0;
}

char* clUsbHub::LocationName() {
    clUsbPort* parent = ParentPort();
    return parent != nullptr ? parent->PortLocation() : nullptr;
}

clUsbPort* clUsbHub::ParentPort() {
    return dynamic_cast<clUsbPort*>(Owner());
}

clUsbHci* clUsbHub::HostController() {
    // Climbs hub by hub and gives null at a hub that no port owns, so a controller is found only
    // if the class of the topmost hub overrides this.
    clUsbPort* parent = ParentPort();
    clUsbHub* hub = parent != nullptr ? parent->Hub() : nullptr;
    return hub != nullptr ? hub->HostController() : nullptr;
}

// Works in turn with clUsbPort::LinkChildren, which calls back here for each hub on a port, so the
// whole branch is covered.
void clUsbHub::LinkSubtree(clDeviceList* list) {
    LinkDevice(this, list);
    for (clUsbPort* port = FirstPort(); port != nullptr; port = port->NextPort())
        port->LinkChildren(list);
}

bool clUsbHub::Eject() {
    return false;
}

clUsbPort* clUsbHub::AddPort() {
    clUsbPort* port = CreatePort();
    if (port == nullptr)
        return nullptr;
    // Appending alone would not transfer ownership: the list deletes only children whose owner
    // link names it.
    Append(port);
    port->SetOwner(this);
    return port;
}

// True when this hub or something below it is gone. A removed hub ends the descent; otherwise the
// loop visits all ports even after a loss, so that each missing device gets its mark.
bool clUsbHub::DeepCheckPresence() {
    CheckPresence();
    if (removed)
        return true;
    bool gone = false;
    for (clUsbPort* port = FirstPort(); port != nullptr; port = port->NextPort()) {
        // Devices already marked removed are skipped, so an old loss is not reported again.
        clDevice* device = port->AttachedDevice();
        if (device == nullptr)
            continue;
        if (clUsbHub* hub = AsHub(device)) {
            if (hub->DeepCheckPresence())
                gone = true;
        } else {
            device->CheckPresence();
            if (device->IsRemoved())
                gone = true;
        }
    }
    return gone;
}

// clUsbGenHub

clUsbGenHub::clUsbGenHub() : hubDescriptor(nullptr), address(0) {}

clUsbGenHub::~clUsbGenHub() {
    FreeBlock(hubDescriptor);
}

void clUsbGenHub::SetHubDescriptor(uint8_t* block) {
    // The hub owns the block; the test keeps it from freeing the one it is about to keep.
    if (block == hubDescriptor)
        return;
    FreeBlock(hubDescriptor);
    hubDescriptor = block;
}

bool clUsbGenHub::ReadHubDescriptor() {
    if (hubDescriptor != nullptr)
        return true;
    SetHubDescriptor(GetHubDescriptor(ParentPort()));
    // Closes the handles whether or not the request succeeded. A failure leaves the descriptor
    // null, so the next call tries again.
    CloseHandles();
    return hubDescriptor != nullptr;
}

void clUsbGenHub::ReadInfo() {
    if (!ReadHubDescriptor() || hubDescriptor == nullptr)
        return;
    // Byte 2 of a hub descriptor is the port count, and USB numbers ports from 1: a count of 4
    // gives ports 1 to 4. If a port cannot be created, the later ones still keep their own
    // numbers.
    const uint32_t count = hubDescriptor[2];
    for (uint32_t i = 1; i <= count; ++i)
        if (clUsbPort* port = AddPort())
            port->SetPortNumber(i);
}

uint16_t clUsbGenHub::UsbVersion() {
    clUsbPort* parent = ParentPort();
    if (parent == nullptr)
        return 0;
    const uint8_t* descriptor = DeviceDescriptor();
    // Bytes 2 and 3 hold the USB version as BCD. 0x0110 is returned as it stands, while 0x0200
    // defers to the hub above: behind a hub that reports 0x0110, the answer is 0x0110.
    if (descriptor != nullptr && Word(descriptor, 2) != 0x200)
        return Word(descriptor, 2);
    clUsbHub* above = parent->Hub();
    return above != nullptr ? above->UsbVersion() : 0;
}

const uint8_t* clUsbGenHub::DeviceDescriptor() {
    return nullptr;
}

// clUsbPort

clUsbPort::clUsbPort() : portNumber(0) {
    changed = 1;
}

clUsbPort* clUsbPort::NextPort() const {
    return dynamic_cast<clUsbPort*>(Next());
}

clUsbHub* clUsbPort::Hub() const {
    return dynamic_cast<clUsbHub*>(Owner());
}

void clUsbPort::IdleDevices() {}

void clUsbPort::LinkChildren(clDeviceList* other) {
    if (other == nullptr)
        return;
    for (clVexoObject* child = clVexoObjectList::First(); child != nullptr; child = child->Next()) {
        clDevice* device = AsDevice(child);
        if (device == nullptr)
            continue;
        LinkDevice(device, other);
        if (clUsbHub* hub = AsHub(device))
            hub->LinkSubtree(other);
    }
}

int32_t clUsbPort::PortReserved14() {
    return 0;
}

const char* clUsbPort::ConnectionStatusName(uint32_t) {
    return nullptr;
}

bool clUsbPort::IsConnected() {
    return false;
}

int32_t clUsbPort::PortReserved17() {
    return 0;
}

bool clUsbPort::RefreshConnection() {
    return false;
}

// Reports failure with zero bytes, so the string and hub descriptor readers give null on such a
// port.
bool clUsbPort::GetDescriptor(const uint8_t*, uint8_t*, uint16_t* returned) {
    if (returned != nullptr)
        *returned = 0;
    return false;
}

// Removed devices can stay in the chain beside their successor, so the first child is not
// necessarily the attached one.
clDevice* clUsbPort::AttachedDevice() const {
    for (clVexoObject* child = clVexoObjectList::First(); child != nullptr; child = child->Next()) {
        clDevice* device = AsDevice(child);
        if (device != nullptr && !device->IsRemoved())
            return device;
    }
    return nullptr;
}

void clUsbPort::MarkDevicesRemoved() {
    // SetRemoved on a USB device or hub calls this port's RefreshConnection in the middle of the
    // walk; an override that deleted children there would break the step to the next child.
    for (clVexoObject* child = clVexoObjectList::First(); child != nullptr; child = child->Next())
        if (clDevice* device = AsDevice(child))
            device->SetRemoved(1);
}

// Gives 0 as soon as one link on the way up from port to hub, controller and list is absent.
uint32_t clUsbPort::ListWalks() const {
    clUsbHub* hub = Hub();
    clUsbHci* controller = hub != nullptr ? hub->HostController() : nullptr;
    auto* list = controller != nullptr ? dynamic_cast<clUsbHciList*>(controller->Owner()) : nullptr;
    return list != nullptr ? list->Walks() : 0;
}

void clUsbPort::MarkPortChanged() {
    changed = 1;
    clUsbHub* hub = Hub();
    clUsbHci* controller = hub != nullptr ? hub->HostController() : nullptr;
    if (controller == nullptr)
        return;
    // The list's flag is what lets LinkChildren run; the port's own flag is set even when no
    // controller is found.
    if (clDeviceList* list = dynamic_cast<clDeviceList*>(controller->Owner()))
        list->SetChanged(1);
}

void clUsbPort::Attach(clDevice* device) {
    if (device == nullptr)
        return;
    // Must come before the append, or the new device would be marked removed along with the old
    // ones.
    MarkDevicesRemoved();
    Append(device);
    device->SetOwner(this);
    device->SetRemoved(0);
    MarkPortChanged();
}

void clUsbPort::DeleteDevices() {
    // The lists are told about all children while the chain is still whole; deletion follows as a
    // separate step.
    for (clVexoObject* child = clVexoObjectList::First(); child != nullptr; child = child->Next())
        ForgetUsbObject(this, child);
    DeleteChildren();
}

char* clUsbPort::PortLocation() {
    clUsbHub* hub = Hub();
    if (hub == nullptr)
        return nullptr;
    // The hub's text comes from the port above it, so each level adds its number to the same
    // buffer: a root hub text of "1", then port 2 and port 3, gives "1-2-3".
    char* text = hub->LocationName();
    if (text == nullptr)
        return nullptr;
    const int32_t size = ScratchSize();
    const size_t length = strnlen(text, size_t(size));
    // Leaves room for at least one character and the NUL: with a size of 16, a length of 14 passes
    // and 15 is refused. A longer suffix is cut off by snprintf.
    if (length + 1 >= size_t(size))
        return nullptr;
    std::snprintf(text + length, size_t(size) - length, "-%i", int(portNumber));
    return text;
}

// Descriptor requests

void SetStringDescriptorRequest(uint8_t* packet, uint8_t index, uint16_t language,
                                uint16_t length) {
    if (packet == nullptr)
        return;
    // Standard GET_DESCRIPTOR request, device to host. The value word carries the descriptor type
    // 3 above the string index: index 2 gives 0x0302, stored as 02 03.
    packet[0] = 0x80;
    packet[1] = 6;
    PutWord(packet, 2, uint16_t(0x0300 | index));
    PutWord(packet, 4, language);
    PutWord(packet, 6, length);
}

void SetHubDescriptorRequest(uint8_t* packet, uint16_t length) {
    if (packet == nullptr)
        return;
    // Same request as for strings, but with the class bit set, as hub descriptors are
    // class-specific; their type 0x29 is the high byte of the value word.
    packet[0] = 0xA0;
    packet[1] = 6;
    PutWord(packet, 2, 0x2900);
    PutWord(packet, 4, 0);
    PutWord(packet, 6, length);
}

uint8_t* GetStringDescriptor(clUsbPort* port, uint8_t index, uint16_t language) {
    // In USB, string index 0 means that the device has no such text, so nothing is requested.
    if (port == nullptr || index == 0)
        return nullptr;
    constexpr uint16_t kSize = 255;
    auto* block = static_cast<uint8_t*>(AllocZeroed(kSize));
    if (block == nullptr)
        return nullptr;
    uint8_t setup[kUsbSetupPacketSize] = {};
    SetStringDescriptorRequest(setup, index, language, kSize);
    // A string descriptor is a two-byte header and two-byte units, so an odd length is rejected.
    // The caller frees the block returned.
    uint16_t returned = 0;
    // The descriptor must lie within what came back.
    if (port->GetDescriptor(setup, block, &returned) && returned >= 2 && returned <= kSize &&
        block[1] == kUsbStringDescriptorType && block[0] % 2 == 0 && block[0] <= returned)
        return block;
    FreeBlock(block);
    return nullptr;
}

char* GetStringText(clUsbPort* port, uint8_t index) {
    uint8_t* descriptor = GetStringDescriptor(port, index, 0x0409);
    if (descriptor == nullptr)
        return nullptr;
    const int32_t length = descriptor[0];
    // Leaves out the two header bytes: a length of 12 gives 5 characters. A length of 0 or 2 gives
    // an empty text, not null.
    const int32_t count = length < 2 ? 0 : (length - 2) / 2;
    auto* text = static_cast<char*>(AllocZeroed(count + 1));
    if (text != nullptr)
        for (int32_t i = 0; i < count; ++i)
            text[i] = char(descriptor[2 + 2 * i]);
    FreeBlock(descriptor);
    return text;
}

uint8_t* GetHubDescriptor(clUsbPort* port) {
    if (port == nullptr)
        return nullptr;
    auto* block = static_cast<uint8_t*>(AllocZeroed(kUsbHubDescriptorSize));
    if (block == nullptr)
        return nullptr;
    uint8_t setup[kUsbSetupPacketSize] = {};
    SetHubDescriptorRequest(setup, kUsbHubDescriptorSize);
    uint16_t returned = 0;
    // The length byte must equal the number of bytes returned, so a truncated reply is refused. On
    // success the block passes to the caller, here the hub, which frees it.
    if (port->GetDescriptor(setup, block, &returned) && block[1] == kUsbHubDescriptorType &&
        block[0] == returned)
        return block;
    FreeBlock(block);
    return nullptr;
}
