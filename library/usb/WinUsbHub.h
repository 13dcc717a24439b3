// Windows USB host controllers, hubs and root hubs, and the host-controller
// list that builds the tree from the fixed controller names, the three USB
// device-interface classes and the ports' driver keys.
#pragma once

#include <windows.h>
#include <dbt.h>

#include <cstdint>

#include "library/usb/UsbTree.h"

class clWinUsbPort;

// Published device-interface classes.
extern const GUID kUsbHostControllerClass;
extern const GUID kUsbHubClass;
extern const GUID kUsbDeviceClass;

// Host-controller requests on an open handle; each yields a new ANSI text
// (free with FreeBlock) or null.
char* GetHcdDriverKeyName(HANDLE handle);
char* GetRootHubName(HANDLE handle);
// The 71-byte hub descriptor of the node information (free with FreeBlock), or null.
uint8_t* GetHubNodeDescriptor(HANDLE handle);

class clWinUsbHci : public clUsbHci {
public:
    clWinUsbHci();
    ~clWinUsbHci() override;

    const char* Description() override;
    const char* DriverKey() override;
    clDevice* FindByPath(const char* text) override;
    clDevice* FindByDevinst(uint32_t value) override;
    void CloseHandles() override;
    // Reads the root hub name.
    void ReadInfo() override;
    void CheckPresence() override;
    bool CreateRootHub() override;
    uint16_t UsbVersion() override;

    // The controller handle, opened on first use.
    HANDLE HcdHandle();
    const char* RootHubName() const { return rootHubName; }

private:
    HANDLE handle;
    char* rootHubName;
    // The class key's description, read anew at each call when the devnode has none.
    char* driverDescription;
};

class clWinUsbHub : public clUsbGenHub {
public:
    clWinUsbHub();
    ~clWinUsbHub() override;

    const char* Description() override;
    const char* DriverKey() override;
    // Searches the hub and then every present object on each port.
    clDevice* FindByPath(const char* text) override;
    clDevice* FindByDevinst(uint32_t value) override;
    void CloseHandles() override;
    void CheckPresence() override;
    // Idles the ports, then closes the handle their reads opened: no hub
    // handle is kept from one idle tick to the next.
    void OnIdle() override;
    clUsbPort* CreatePort() override;
    bool Eject() override;
    bool ReadHubDescriptor() override;
    const uint8_t* DeviceDescriptor() override;

    // The hub handle, opened on first use and kept until CloseHandles.
    HANDLE HubHandle();
    // The only port with a device connected, or null.
    clWinUsbPort* SoleConnectedPort();
    // The first port whose connected device has this driver key (null key:
    // SoleConnectedPort).
    clWinUsbPort* PortByDriverKey(const char* key);
    void CreateAttachedDevices();
    clWinUsbPort* FirstWinPort() const;

protected:
    HANDLE hubHandle;
};

class clWinUsbRootHub : public clWinUsbHub {
public:
    uint16_t UsbVersion() override;
    // The controller's number, in the scratch buffer.
    char* LocationName() override;
    clUsbPort* ParentPort() override;
    clUsbHci* HostController() override;
    // Keeps any node-information reply.
    bool ReadHubDescriptor() override;
};

class clWinUsbHciList : public clUsbHciList {
public:
    clWinUsbHciList();
    // Unregisters the notifications.
    ~clWinUsbHciList() override;

    void ListReserved() override;
    void EnumerateHubs() override;
    void EnumerateDevices(bool refreshParentPorts) override;
    void EnumerateHostControllers() override;

    // Registers the host-controller, hub and device classes on the window.
    void RegisterUsbNotifications(HWND window);
    // The controller (removed ones too) whose root hub name is the text.
    clWinUsbHci* FindByRootHubName(const char* text);
    // The hub of the tree on the parent devnode, or null.
    clUsbHub* ParentHubOf(uint32_t devnode);

    HDEVNOTIFY HciNotification() const { return hciNotification; }
    HDEVNOTIFY HubNotification() const { return hubNotification; }
    HDEVNOTIFY DeviceNotification() const { return deviceNotification; }

private:
    void AddHcdByName(const char* name, int32_t number);
    void CreateRootPortDevices();
    void PlaceRootHub(clWinUsbHci* controller, uint32_t devnode, char* path);
    void PlaceHub(uint32_t devnode, char* path);
    void PlaceDevice(uint32_t devnode, char* path, bool refreshParentPorts);

    HDEVNOTIFY hciNotification;
    HDEVNOTIFY hubNotification;
    HDEVNOTIFY deviceNotification;
};
