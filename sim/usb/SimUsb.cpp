/*
 * Answers the control codes of simulated USB host controllers and hubs, and builds that hardware
 * into a machine. A request enters through SimUsbDriver::Control, where a hook may take it over,
 * and otherwise goes to the Answer of the controller or hub, which writes its reply byte by byte.
 * SimUsbBus creates the devnodes, driver keys, interfaces and paths, and owns the driver objects,
 * while the ports of a hub hold the device records. A controller has to be added first, because
 * its root hub is where devices and further hubs are plugged in.
 */
#include "sim/usb/SimUsb.h"

#include <cstdio>
#include <cstring>

#include "sim/SimMachine.h"

namespace vexo::sim {

namespace {

// Control codes of the USB host-controller and hub drivers.
constexpr DWORD kGetHcdDriverKeyName = 0x220424;
// This code and the next share one value. The kind of driver behind the handle decides which
// request is meant, so each Answer tests only the name that belongs to it.
constexpr DWORD kGetRootHubName = 0x220408;     // to a host controller
constexpr DWORD kGetNodeInformation = 0x220408; // to a hub
constexpr DWORD kGetNodeConnectionInformation = 0x22040C;
constexpr DWORD kGetDescriptorFromNodeConnection = 0x220410;
constexpr DWORD kGetNodeConnectionName = 0x220414;
constexpr DWORD kGetNodeConnectionDriverKeyName = 0x220420;
constexpr DWORD kGetNodeConnectionInformationEx = 0x220448;

// The record is packed, so its size and offsets are written as numbers: port 4, device descriptor
// 18, configuration 1, speed 1, hub flag 1, address 2, pipe count 4 and status 4 make 35. Each
// pipe adds a 7-byte endpoint descriptor and a 4-byte offset.
constexpr DWORD kConnectionInfoSize = 35;
constexpr DWORD kPipeInfoSize = 11;
constexpr DWORD kNodeInformationSize = 76;
constexpr DWORD kDescriptorRequestHeader = 12;

const GUID kHostControllerClass = {
    0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};
const GUID kHubClass = {
    0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
const GUID kDeviceClass = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// These texts end the interface paths and must name the same classes as the binary GUIDs above.
constexpr char kHubGuid[] = "{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr char kDeviceGuid[] = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
constexpr char kHostControllerGuid[] = "{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";

void Put16(BYTE* bytes, uint16_t value) {
    bytes[0] = BYTE(value);
    bytes[1] = BYTE(value >> 8);
}

void Put32(BYTE* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = BYTE(value >> (8 * i));
}

uint32_t Get32(const void* in) {
    const auto* bytes = static_cast<const BYTE*>(in);
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04X", value);
    return text;
}

// Descriptor bytes for a setup packet to the device on a port; false when
// the device has no such descriptor.
bool DescriptorFor(const SimUsbDeviceInfo& device, const BYTE* setup, std::vector<BYTE>& data) {
    // The setup packet stores this value low byte first, with the descriptor type in the high byte
    // and the index in the low one. Bytes 02 03 give 0x0302, which is string descriptor 2, the
    // product.
    const uint16_t value = uint16_t(setup[2] | (setup[3] << 8));
    const BYTE kind = BYTE(value >> 8);
    const BYTE index = BYTE(value);
    if (setup[1] != 6)
        return false;
    if (kind == 1) {
        data = device.DeviceDescriptor();
        return true;
    }
    if (kind == 3) {
        if (index == 0) {
            // String 0 is the list of languages, here the single id 0x0409. The language named in
            // a request for another string is not looked at.
            data = {4, 3, 0x09, 0x04};
            return true;
        }
        const std::string* text = index == 1   ? &device.manufacturer
                                  : index == 2 ? &device.product
                                               : nullptr;
        if (text == nullptr || text->empty())
            return false;
        // A length byte and a type byte come before two bytes per character, so "USB" takes 2 + 2
        // * 3 = 8 bytes. The high bytes keep the 0 from assign, and the one-byte length holds for
        // texts of up to 126 characters.
        data.assign(2 + 2 * text->size(), 0);
        data[0] = BYTE(data.size());
        data[1] = 3;
        for (size_t i = 0; i < text->size(); ++i)
            data[2 + 2 * i] = BYTE((*text)[i]);
        return true;
    }
    if (value == 0x2900 && device.hub != nullptr) {
        // SimUsbHub::Answer puts the same nine bytes into the node information, so the two must be
        // changed together.
        data = {9, 0x29, BYTE(device.hub->PortCount()), 0, 0, 50, 100, 0, 0xFF};
        return true;
    }
    return false;
}

} // namespace

std::vector<BYTE> SimUsbDeviceInfo::DeviceDescriptor() const {
    std::vector<BYTE> bytes(18, 0);
    bytes[0] = 18;
    bytes[1] = 1;
    Put16(&bytes[2], bcdUsb);
    // Class 9 marks the device as a hub.
    bytes[4] = hub != nullptr ? 9 : 0;
    bytes[7] = 64;
    Put16(&bytes[8], vendorId);
    Put16(&bytes[10], productId);
    Put16(&bytes[12], 0x0100);
    // Index 0 says that there is no such string, which agrees with DescriptorFor failing for an
    // empty text.
    bytes[14] = manufacturer.empty() ? 0 : 1;
    bytes[15] = product.empty() ? 0 : 2;
    bytes[17] = 1;
    return bytes;
}

BOOL SimUsbDriver::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                           DWORD* returned) {
    // Counted before the hook runs, so requests that the hook takes over are included.
    ++controls;
    *returned = 0;
    BOOL result = FALSE;
    // A hook that returns false can watch the request and still let the normal answer follow. One
    // that returns true without setting result makes the call fail.
    if (hook && hook(code, in, inSize, out, outSize, returned, &result))
        return result;
    return Answer(code, in, inSize, out, outSize, returned);
}

BOOL WriteNameReply(void* out, DWORD outSize, DWORD lengthOffset, DWORD nameOffset,
                    const std::string& name, DWORD* returned) {
    // The length field must fit, but the name need not, so a caller can learn the needed size from
    // a small buffer.
    if (out == nullptr || outSize < lengthOffset + 4)
        return FALSE;
    // The full reply is built first and cut only when copied out, so the length field gives the
    // whole size. With offsets 4 and 8, a name of 10 characters needs 8 + 2 * 11 = 30 bytes; a
    // 12-byte buffer receives the length 30 and two characters, and returned is 12.
    std::vector<BYTE> reply(nameOffset + 2 * (name.size() + 1), 0);
    // Carries over the caller's header, such as the port number in front of the length, which the
    // copy back would otherwise overwrite with zeros.
    std::memcpy(reply.data(), out, nameOffset < outSize ? nameOffset : outSize);
    Put32(&reply[lengthOffset], uint32_t(reply.size()));
    for (size_t i = 0; i < name.size(); ++i)
        reply[nameOffset + 2 * i] = BYTE(name[i]);
    const DWORD count = outSize < reply.size() ? outSize : DWORD(reply.size());
    std::memcpy(out, reply.data(), count);
    *returned = count;
    return TRUE;
}

BOOL SimUsbHostController::Answer(DWORD code, const void*, DWORD, void* out, DWORD outSize,
                                  DWORD* returned) {
    // No port number leads these replies, so the length is at 0 and the name at 4, where a hub's
    // name replies use 4 and 8.
    if (code == kGetHcdDriverKeyName)
        return WriteNameReply(out, outSize, 0, 4, driverKey, returned);
    if (code == kGetRootHubName)
        return WriteNameReply(out, outSize, 0, 4, rootHubName, returned);
    return FALSE;
}

// SimUsbHub

SimUsbDeviceInfo* SimUsbHub::DeviceOn(int port) const {
    if (port < 1 || port > PortCount())
        return nullptr;
    return ports_[size_t(port - 1)].device.get();
}

void SimUsbHub::Connect(int port, std::shared_ptr<SimUsbDeviceInfo> device) {
    if (port < 1 || port > PortCount())
        return;
    // The status has to be read before the move below empties the pointer. A null device leaves
    // the port empty with status 0.
    ports_[size_t(port - 1)].status = device ? device->status : 0;
    ports_[size_t(port - 1)].device = std::move(device);
}

void SimUsbHub::Disconnect(int port) {
    if (port < 1 || port > PortCount())
        return;
    // Drops the hub's share of the record together with the status. A reference obtained from
    // PlugDevice must not be used after this unless someone else shares the record.
    ports_[size_t(port - 1)] = Port{};
}

void SimUsbHub::SetStatus(int port, uint32_t status) {
    if (port < 1 || port > PortCount())
        return;
    // Changes the port and not the device record. With a status other than 1 the device still
    // shows in the connection information, but its driver key and descriptors can no longer be
    // read.
    ports_[size_t(port - 1)].status = status;
}

SimUsbHub::Port* SimUsbHub::PortAt(const void* in, DWORD inSize) {
    if (in == nullptr || inSize < 4)
        return nullptr;
    // Requests about a port begin with its 1-based number in four bytes. The comparison stays
    // unsigned, so 0xFFFFFFFF is out of range and does not turn into -1.
    const uint32_t number = Get32(in);
    if (number < 1 || number > ports_.size())
        return nullptr;
    return &ports_[number - 1];
}

BOOL SimUsbHub::Answer(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* returned) {
    // Handled before the port lookup because it concerns the whole hub and its input need not name
    // a port.
    if (code == kGetNodeInformation) {
        if (out == nullptr || outSize < kNodeInformationSize)
            return FALSE;
        auto* bytes = static_cast<BYTE*>(out);
        std::memset(bytes, 0, kNodeInformationSize);
        const BYTE descriptor[] = {9, 0x29, BYTE(PortCount()), 0, 0, 50, 100, 0, 0xFF};
        // The four bytes in front stay 0, the node type of a hub.
        std::memcpy(bytes + 4, descriptor, sizeof(descriptor));
        *returned = kNodeInformationSize;
        return TRUE;
    }
    Port* port = PortAt(in, inSize);
    if (port == nullptr)
        return FALSE;
    const SimUsbDeviceInfo* device = port->device.get();
    // Status 1 means that a device is connected. Names, keys and descriptors need both the record
    // and this status.
    const bool connected = device != nullptr && port->status == 1;
    if (code == kGetNodeConnectionInformation || code == kGetNodeConnectionInformationEx) {
        // Unlike a name, this reply is not cut to fit: two open pipes need 35 + 2 * 11 = 57 bytes,
        // and a smaller buffer fails.
        const DWORD size = kConnectionInfoSize + kPipeInfoSize * (device ? device->openPipes : 0);
        if (out == nullptr || outSize < size)
            return FALSE;
        auto* bytes = static_cast<BYTE*>(out);
        // Callers may pass one buffer as input and output. The port number is read before anything
        // is written, and the clearing starts behind it.
        Put32(bytes, Get32(in));
        std::memset(bytes + 4, 0, size - 4);
        if (device != nullptr) {
            std::vector<BYTE> descriptor = device->DeviceDescriptor();
            std::memcpy(bytes + 4, descriptor.data(), descriptor.size());
            bytes[22] = 1;
            bytes[24] = device->hub != nullptr ? 1 : 0;
            Put16(bytes + 25, device->address);
            Put32(bytes + 27, device->openPipes);
            // Each pipe entry starts with the length of its endpoint descriptor, 7, and its other
            // ten bytes stay 0.
            for (uint32_t i = 0; i < device->openPipes; ++i)
                bytes[35 + kPipeInfoSize * i] = 7;
        }
        // Written for an empty port too, so asking about one succeeds and reports whatever status
        // the port has.
        Put32(bytes + 31, port->status);
        *returned = size;
        return TRUE;
    }
    if (code == kGetNodeConnectionDriverKeyName) {
        if (!connected || device->driverKey.empty())
            return FALSE;
        return WriteNameReply(out, outSize, 4, 8, device->driverKey, returned);
    }
    if (code == kGetNodeConnectionName) {
        // An empty port or a device that is no hub gets an empty name and not a failure; the full
        // reply is then 8 + 2 = 10 bytes.
        std::string name;
        if (connected && device->hub != nullptr)
            name = DevicePathKey(device->path);
        return WriteNameReply(out, outSize, 4, 8, name, returned);
    }
    if (code == kGetDescriptorFromNodeConnection) {
        if (!connected || inSize < kDescriptorRequestHeader || out == nullptr)
            return FALSE;
        // The 12-byte header is the port number followed by an 8-byte setup packet, whose last two
        // bytes hold the length wanted.
        const auto* setup = static_cast<const BYTE*>(in) + 4;
        const uint16_t length = uint16_t(setup[6] | (setup[7] << 8));
        std::vector<BYTE> data;
        if (!DescriptorFor(*device, setup, data))
            return FALSE;
        // A request for 9 bytes of the device descriptor gets 9, and returned is 12 + 9 = 21. The
        // descriptor's own first byte still says 18, which tells the caller how much to ask for
        // next.
        if (data.size() > length)
            data.resize(length);
        if (outSize < kDescriptorRequestHeader + data.size())
            return FALSE;
        auto* bytes = static_cast<BYTE*>(out);
        // With a shared buffer the header is already in place, and memcpy must not be given
        // overlapping ranges.
        if (out != in)
            std::memcpy(bytes, in, kDescriptorRequestHeader);
        std::memcpy(bytes + kDescriptorRequestHeader, data.data(), data.size());
        *returned = DWORD(kDescriptorRequestHeader + data.size());
        return TRUE;
    }
    return FALSE;
}

// SimUsbBus

std::string SimUsbBus::NextDriverKey() {
    char key[64];
    // One counter serves controllers, hubs and devices, so keys do not repeat within a bus. The
    // first ends in 0000, the next in 0001.
    std::snprintf(key, sizeof(key), "{36FC9E60-C465-11CF-8056-444553540000}\\%04d", nextKey_++);
    return key;
}

SimUsbBus::Controller& SimUsbBus::AddHostController(int hcdNumber, int ports, bool usb20,
                                                    bool withInterface) {
    auto controller = std::make_unique<Controller>();
    const int serial = nextSerial_++;
    const std::string instance = std::to_string(serial);
    controller->devnode =
        machine_.AddDevnode(machine_.Root(), "PCI\\VEN_8086&DEV_24C2\\3&" + instance);
    controller->driverKey = NextDriverKey();
    machine_.SetProperty(controller->devnode, CM_DRP_DRIVER, controller->driverKey);
    machine_.SetProperty(controller->devnode, CM_DRP_DEVICEDESC,
                         "Simulated USB Host Controller " + instance);

    auto device = std::make_unique<SimUsbHostController>();
    device->driverKey = controller->driverKey;
    controller->device = device.get();
    // Both this name and the interface path lead to the same driver object, so its hook and its
    // count of requests apply whichever way it is opened.
    if (hcdNumber >= 0)
        machine_.AddDevice("\\\\.\\HCD" + std::to_string(hcdNumber), device.get(),
                           controller->devnode);
    if (withInterface) {
        controller->path =
            "\\\\?\\PCI#VEN_8086&DEV_24C2#3&" + instance + "#" + std::string(kHostControllerGuid);
        machine_.AddInterface(kHostControllerClass, controller->path, controller->devnode);
        machine_.AddDevice(controller->path, device.get(), controller->devnode);
    }

    auto root = std::make_unique<SimUsbHub>(ports);
    const std::string rootId = usb20 ? "ROOT_HUB20" : "ROOT_HUB";
    root->devnode =
        machine_.AddDevnode(controller->devnode, "USB\\" + rootId + "\\4&" + instance + "&0");
    machine_.SetProperty(root->devnode, CM_DRP_DRIVER, NextDriverKey());
    machine_.SetProperty(root->devnode, CM_DRP_DEVICEDESC, "USB Root Hub");
    root->path = "\\\\?\\USB#" + rootId + "#4&" + instance + "&0#" + std::string(kHubGuid);
    // Removes the four characters "\\?\", so a caller has to put a prefix back before opening the
    // hub by this name.
    device->rootHubName = root->path.substr(4);
    machine_.AddInterface(kHubClass, root->path, root->devnode);
    machine_.AddDevice(root->path, root.get(), root->devnode);
    controller->rootHub = root.get();

    // Moving a unique_ptr leaves its object where it is, so the raw pointers handed out above stay
    // good for as long as the bus lives.
    drivers_.push_back(std::move(device));
    drivers_.push_back(std::move(root));
    controllers_.push_back(std::move(controller));
    return *controllers_.back();
}

std::shared_ptr<SimUsbDeviceInfo> SimUsbBus::Place(SimUsbHub* hub, int port, uint16_t vendorId,
                                                   uint16_t productId, const std::string& path,
                                                   const GUID* interfaceClass) {
    auto device = std::make_shared<SimUsbDeviceInfo>();
    device->vendorId = vendorId;
    device->productId = productId;
    // USB addresses have 7 bits: serial 5 gives address 5, and serial 130 gives 2.
    device->address = BYTE(nextSerial_ & 0x7F);
    device->driverKey = NextDriverKey();
    device->path = path;
    device->devnode =
        machine_.AddDevnode(hub->devnode, "USB\\VID_" + Hex4(vendorId) + "&PID_" + Hex4(productId) +
                                              "\\" + std::to_string(nextSerial_));
    // Advanced only after the id has used it, because PlugDevice and PlugHub have already put the
    // same number into the path.
    ++nextSerial_;
    machine_.SetProperty(device->devnode, CM_DRP_DRIVER, device->driverKey);
    machine_.SetProperty(device->devnode, CM_DRP_DEVICEDESC, "USB Mass Storage Device");
    if (interfaceClass != nullptr)
        machine_.AddInterface(*interfaceClass, path, device->devnode);
    device->interfaceClass = interfaceClass;
    hub->Connect(port, device);
    return device;
}

SimUsbDeviceInfo& SimUsbBus::PlugDevice(SimUsbHub* hub, int port, uint16_t vendorId,
                                        uint16_t productId, bool withInterface) {
    const std::string path = "\\\\?\\USB#VID_" + Hex4(vendorId) + "&PID_" + Hex4(productId) + "#" +
                             std::to_string(nextSerial_) + "#" + kDeviceGuid;
    // The port must exist on the hub: once Place returns, the port's share is what keeps the
    // returned record alive.
    return *Place(hub, port, vendorId, productId, path, withInterface ? &kDeviceClass : nullptr);
}

SimUsbHub* SimUsbBus::PlugHub(SimUsbHub* hub, int port, int ports, uint16_t bcdUsb) {
    const std::string instance = "\\\\?\\USB#VID_05E3&PID_0608#5&" + std::to_string(nextSerial_);
    const std::string path = instance + "#" + kHubGuid;
    auto own = std::make_unique<SimUsbHub>(ports);
    SimUsbHub* newHub = own.get();
    std::shared_ptr<SimUsbDeviceInfo> device = Place(hub, port, 0x05E3, 0x0608, path, &kHubClass);
    device->bcdUsb = bcdUsb;
    device->hub = newHub;
    // Needed before anything is plugged into the new hub, since Place hangs a device below its
    // hub's devnode.
    newHub->devnode = device->devnode;
    newHub->path = path;
    newHub->devicePath = instance + "#" + kDeviceGuid;
    // Replaces the description that Place gave the devnode.
    machine_.SetProperty(device->devnode, CM_DRP_DEVICEDESC, "Generic USB Hub");
    machine_.AddDevice(path, newHub, device->devnode);
    machine_.AddInterface(kDeviceClass, newHub->devicePath, device->devnode);
    // The same hub object answers under its hub path and its device path.
    machine_.AddDevice(newHub->devicePath, newHub, device->devnode);
    drivers_.push_back(std::move(own));
    return newHub;
}

void SimUsbBus::Unplug(SimUsbHub* hub, int port) {
    SimUsbDeviceInfo* device = hub->DeviceOn(port);
    if (device == nullptr)
        return;
    // Copied first, because Disconnect may destroy the record that device points to. An unplugged
    // hub's driver object stays in drivers_ until the bus goes.
    const DEVINST devnode = device->devnode;
    hub->Disconnect(port);
    machine_.Unplug(devnode);
}

} // namespace vexo::sim
