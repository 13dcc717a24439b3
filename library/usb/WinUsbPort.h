// Windows USB ports and devices: a port asks its hub's driver for the
// connection information, the connected device's driver key and descriptors;
// a device takes its descriptor from its port.
#pragma once

#include <windows.h>

#include <cstdint>

#include "library/usb/UsbTree.h"

// Port requests on a hub handle.
// Fills the 365-byte block for the port; true with at least 35 bytes back.
bool GetNodeConnectionInfo(HANDLE handle, uint32_t port, uint8_t* block, DWORD size);
// The driver key of the device on the port as a new ANSI text, or null.
char* GetConnectionDriverKeyName(HANDLE handle, uint32_t port);
// Sends the setup packet to the device on the port; the data part of the
// reply goes to buffer and its size to returned.
bool GetDescriptorFromConnection(HANDLE handle, uint32_t port, const uint8_t* setup,
                                 uint8_t* buffer, uint16_t* returned);

class clWinUsbPort : public clUsbPort {
public:
    clWinUsbPort();
    ~clWinUsbPort() override;

    void IdleDevices() override;
    const char* ConnectionStatusName(uint32_t status) override;
    bool IsConnected() override;
    bool RefreshConnection() override;
    bool GetDescriptor(const uint8_t* setup, uint8_t* buffer, uint16_t* returned) override;
    virtual uint8_t DeviceAddress();

    HANDLE OwnerHubHandle();
    // The last information that differed from the one before. While none was
    // ever read, asked for at most once per Refresh walk of the list.
    const uint8_t* ConnectionInfo();
    uint32_t ConnectionStatus();
    const char* AttachedDriverKey() const { return attachedDriverKey; }
    // Gives a connected device that has no object yet one found by driver key
    // among the hub's devnode's children.
    void CreateAttachedDevice();
    // Marks removed the present non-hub objects on the port that carry this
    // devnode: a device object made for a hub before its hub interface showed
    // (from the port's driver key, or from the hub's USB device interface),
    // which a hub object now replaces. Links other devices hold to them are
    // cleared first, so that those devices link anew instead of going with
    // them.
    void GiveWayTo(uint32_t devnode);

private:
    uint8_t* newInfo;
    uint8_t* currentInfo;
    // A reply has been taken into the current information.
    bool haveInfo;
    // The port's hub was asked, and in which Refresh walk of the list.
    bool asked;
    uint32_t askedInWalk;
    char* attachedDriverKey;
};

class clWinUsbDevice : public clUsbDevice {
public:
    const char* Description() override;
    const char* DriverKey() override;
    // A device whose port still reports it connected stays present, unless
    // the port can no longer be read or its hub is gone.
    void SetRemoved(uint8_t mark) override;
    const uint8_t* DeviceDescriptor() override;
    bool MatchProduct(const char* text) override;
    bool MatchManufacturer(const char* text) override;
    bool Eject() override;

private:
    bool MatchText(const char* own, const char* text);
};
