// Simulated USB: host controllers reached as "HCDn" and through the
// host-controller interface class, root hubs and external hubs that answer
// the hub driver's control codes, and USB devices on their ports with their
// device descriptors, string descriptors and driver keys. SimUsbBus builds
// all of it into a SimMachine: devnodes, driver keys, interfaces and paths.
#pragma once

#include <windows.h>
#include <cfgmgr32.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimDevice.h"

namespace vexo::sim {

class SimMachine;
class SimUsbHub;

// A device as the hub driver reports it on a port.
struct SimUsbDeviceInfo {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdUsb = 0x200;
    std::string manufacturer; // string descriptor 1 when not empty
    std::string product;      // string descriptor 2 when not empty
    std::string driverKey;
    uint8_t address = 0;
    uint32_t openPipes = 0;
    DEVINST devnode = 0;
    std::string path; // interface path (hub class for a hub, else USB device class)
    const GUID* interfaceClass = nullptr; // the class the path is listed under; null: none
    SimUsbHub* hub = nullptr;             // the hub itself when the device is one
    uint32_t status = 1;                  // connection status on its port

    // The 18-byte device descriptor.
    std::vector<BYTE> DeviceDescriptor() const;
};

// Common ground of the controller and the hubs: a hook that can take over
// any control code, to hand out short, long or unterminated replies.
class SimUsbDriver : public SimDevice {
public:
    // Returns true when it answered the code; *result is then the call's result.
    std::function<bool(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* returned, BOOL* result)>
        hook;
    int controls = 0;

    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) final;

protected:
    virtual BOOL Answer(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                        DWORD* returned) = 0;
};

// A UTF-16 name reply: the 4-byte needed length at lengthOffset, the name at
// nameOffset, cut at outSize. False when outSize cannot hold the header.
BOOL WriteNameReply(void* out, DWORD outSize, DWORD lengthOffset, DWORD nameOffset,
                    const std::string& name, DWORD* returned);

class SimUsbHostController : public SimUsbDriver {
public:
    std::string driverKey;
    std::string rootHubName; // without prefix, as the driver reports it

protected:
    BOOL Answer(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                DWORD* returned) override;
};

class SimUsbHub : public SimUsbDriver {
public:
    explicit SimUsbHub(int ports) : ports_(size_t(ports)) {}

    int PortCount() const { return int(ports_.size()); }
    // The device on a port (1-based), or null.
    SimUsbDeviceInfo* DeviceOn(int port) const;
    void Connect(int port, std::shared_ptr<SimUsbDeviceInfo> device);
    void Disconnect(int port);
    // The status a port reports, with or without a device on it.
    void SetStatus(int port, uint32_t status);

    DEVINST devnode = 0;
    std::string path; // hub interface class
    // USB device interface class; an external hub carries both, a root hub
    // only the hub class.
    std::string devicePath;

protected:
    BOOL Answer(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                DWORD* returned) override;

private:
    struct Port {
        std::shared_ptr<SimUsbDeviceInfo> device;
        uint32_t status = 0;
    };
    Port* PortAt(const void* in, DWORD inSize);
    std::vector<Port> ports_;
};

// Builds USB hardware into a machine. Keep it alive as long as the machine is used.
class SimUsbBus {
public:
    explicit SimUsbBus(SimMachine& machine) : machine_(machine) {}

    struct Controller {
        DEVINST devnode = 0;
        std::string driverKey;
        std::string path; // host-controller interface path ("" when none)
        SimUsbHostController* device = nullptr;
        SimUsbHub* rootHub = nullptr;
    };
    // A controller named "HCDn" (none for n < 0), with an interface of the
    // host-controller class when withInterface, and a root hub of `ports`
    // ports (USB 2.0 root hub name when usb20).
    Controller& AddHostController(int hcdNumber, int ports, bool usb20 = true,
                                  bool withInterface = true);
    // A device on a port: devnode below the hub's with a driver key and a
    // description, the USB device interface (unless left out), connection
    // status 1.
    SimUsbDeviceInfo& PlugDevice(SimUsbHub* hub, int port, uint16_t vendorId, uint16_t productId,
                                 bool withInterface = true);
    // A hub on a port, with the hub and the USB device interface classes, as
    // Windows lists every device on a hub, hubs included, and its own ports.
    SimUsbHub* PlugHub(SimUsbHub* hub, int port, int ports, uint16_t bcdUsb = 0x200);
    // The device leaves the port (status 0) and its devnodes go.
    void Unplug(SimUsbHub* hub, int port);

    SimMachine& Machine() { return machine_; }
    std::string NextDriverKey();

private:
    std::shared_ptr<SimUsbDeviceInfo> Place(SimUsbHub* hub, int port, uint16_t vendorId,
                                            uint16_t productId, const std::string& path,
                                            const GUID* interfaceClass);

    SimMachine& machine_;
    std::vector<std::unique_ptr<Controller>> controllers_;
    std::vector<std::unique_ptr<SimUsbDriver>> drivers_;
    int nextKey_ = 0;
    int nextSerial_ = 1;
};

} // namespace vexo::sim
