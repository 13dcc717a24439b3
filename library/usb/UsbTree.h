// The USB topology as device objects: host-controller list, host controllers
// each owning one root hub, hubs whose children are their ports, ports that
// hold the objects plugged into them. Generic part: shape of the tree, removed
// marks moving up and down, presence, linking, descriptors through a port.
#pragma once

#include <cstdint>

#include "library/objects/Device.h"

class clUsbHub;
class clUsbPort;

// Sizes of the USB records the tree reads.
constexpr int32_t kUsbDeviceDescriptorSize = 18;
constexpr int32_t kUsbHubDescriptorSize = 71;
constexpr int32_t kUsbSetupPacketSize = 8;
constexpr uint8_t kUsbHubDescriptorType = 0x29;
constexpr uint8_t kUsbStringDescriptorType = 3;

class clUsbHci : public clDevice {
public:
    clUsbHci();
    // Deletes the root hub.
    ~clUsbHci() override;

    // The mark; a removed controller marks its root hub removed too.
    void SetRemoved(uint8_t mark) override;
    void OnIdle() override;
    virtual bool CreateRootHub();
    virtual uint16_t UsbVersion();

    clUsbHub* RootHub() const { return rootHub; }
    // Deletes the root hub with everything below it; links that other devices
    // of the tree hold to those objects are cleared first.
    void DeleteRootHub();

protected:
    // Takes a new root hub owned by this controller.
    void SetRootHub(clUsbHub* hub);

    clUsbHub* rootHub;
};

class clUsbHciList : public clDeviceList {
public:
    clUsbHciList();

    const char* Name() const override;
    void CheckAllPresent() override;
    void Enumerate() override;
    void Refresh() override;
    void LinkChildren(clDeviceList* other) override;
    // A controller's root hub goes first, so that links into it are cleared.
    void Remove(clDevice* device) override;
    virtual void EnumerateHubs();
    virtual void EnumerateDevices(bool refreshParentPorts);
    virtual void EnumerateHostControllers();

    bool AddHostController(clUsbHci* controller);
    void RefreshRootHubPorts();
    clUsbHci* First() const;
    // How many Refresh walks have begun; ports ask on demand once per walk.
    uint32_t Walks() const { return walks; }

private:
    uint32_t walks;
};

class clUsbDevice : public clDevice {
public:
    clUsbDevice();
    ~clUsbDevice() override;

    // A removed device asks its port to re-read its state.
    void SetRemoved(uint8_t mark) override;
    // The 18-byte device descriptor, or null.
    virtual const uint8_t* DeviceDescriptor();
    virtual uint16_t UsbVersion();
    virtual bool MatchProduct(const char* text);
    virtual bool MatchManufacturer(const char* text);
    virtual bool Eject();

    clUsbPort* Port() const;
    uint16_t UsbVendorId();
    uint16_t UsbProductId();
    // String descriptors, read once and kept; null when there is none.
    const char* Manufacturer();
    const char* Product();

    uint8_t Address() const { return address; }
    void SetAddress(uint8_t value) { address = value; }

protected:
    char* manufacturer;
    char* product;
    uint8_t address;
};

class clUsbHub : public clDevice {
public:
    clUsbHub();

    void SetRemoved(uint8_t mark) override;
    void OnIdle() override;
    virtual clUsbPort* CreatePort();
    // Re-reads every port; true when any port's changed mark is set.
    virtual bool RefreshPorts();
    virtual uint16_t UsbVersion();
    // Location such as "1-3-2" in the scratch buffer, or null.
    virtual char* LocationName();
    virtual clUsbPort* ParentPort();
    virtual clUsbHci* HostController();
    virtual void LinkSubtree(clDeviceList* list);
    virtual bool Eject();

    // A new port appended as the last child, or null.
    clUsbPort* AddPort();
    // True when the hub or a device below it was found gone.
    bool DeepCheckPresence();
    clUsbPort* FirstPort() const;
    clUsbPort* PortAt(uint32_t number) const;
};

class clUsbGenHub : public clUsbHub {
public:
    clUsbGenHub();
    ~clUsbGenHub() override;

    // Reads the hub descriptor and adds one port per downstream port.
    void ReadInfo() override;
    uint16_t UsbVersion() override;
    virtual bool ReadHubDescriptor();
    virtual const uint8_t* DeviceDescriptor();

    const uint8_t* HubDescriptor() const { return hubDescriptor; }
    uint8_t Address() const { return address; }
    void SetAddress(uint8_t value) { address = value; }

protected:
    // Takes a 71-byte heap block as the descriptor (the old one is freed).
    void SetHubDescriptor(uint8_t* block);

    uint8_t* hubDescriptor;
    uint8_t address;
};

class clUsbPort : public clDeviceList {
public:
    clUsbPort();

    void IdleDevices() override;
    // Offers every object of the port, removed ones too, whatever the marks.
    void LinkChildren(clDeviceList* other) override;
    virtual int32_t PortReserved14();
    virtual const char* ConnectionStatusName(uint32_t status);
    virtual bool IsConnected();
    virtual int32_t PortReserved17();
    // Re-reads the port's state; false when it could not be read.
    virtual bool RefreshConnection();
    // Sends a setup packet; the data goes to buffer, its size to returned.
    virtual bool GetDescriptor(const uint8_t* setup, uint8_t* buffer, uint16_t* returned);

    // The first object on the port that is not removed, or null.
    clDevice* AttachedDevice() const;
    void MarkDevicesRemoved();
    // Marks the port and the host-controller list changed.
    void MarkPortChanged();
    // Earlier objects are asked to mark themselves removed, then the device
    // is appended, present.
    void Attach(clDevice* device);
    // Deletes every object on the port; links other devices hold to them
    // are cleared first.
    void DeleteDevices();
    // The hub's location with "-n" appended, in the scratch buffer, or null.
    char* PortLocation();

    clUsbHub* Hub() const;
    // The Refresh walks of the host-controller list above the port; 0 when
    // the port is not in a tree.
    uint32_t ListWalks() const;
    uint32_t PortNumber() const { return portNumber; }
    void SetPortNumber(uint32_t value) { portNumber = value; }
    clUsbPort* NextPort() const;

protected:
    uint32_t portNumber;
};

// Descriptor requests through a port.
void SetStringDescriptorRequest(uint8_t* packet, uint8_t index, uint16_t language, uint16_t length);
void SetHubDescriptorRequest(uint8_t* packet, uint16_t length);
// A 255-byte block holding a string descriptor (the caller frees it), or null.
uint8_t* GetStringDescriptor(clUsbPort* port, uint8_t index, uint16_t language);
// The string of a descriptor as a new ANSI text (low byte of each unit), or null.
char* GetStringText(clUsbPort* port, uint8_t index);
// A 71-byte block holding the hub descriptor (the caller frees it), or null.
uint8_t* GetHubDescriptor(clUsbPort* port);

// Clears the links that devices anywhere in the tree above `within` hold to
// the object and to everything below it; for objects about to be deleted.
void ForgetUsbObject(clVexoObject* within, clVexoObject* object);
