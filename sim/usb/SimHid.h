// Simulated HID devices and the HID.DLL module whose entry points answer for
// them: attributes, parsed data and capabilities, each able to fail.
#pragma once

#include <windows.h>
#include <cfgmgr32.h>

#include <cstdint>
#include <map>
#include <string>

#include "sim/SimDevice.h"

namespace vexo::sim {

class SimMachine;
struct SimUsbDeviceInfo;
class SimUsbBus;

class SimHidDevice : public SimDevice {
public:
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t version = 0x0100;
    uint16_t inputLength = 0;
    uint16_t outputLength = 0;
    bool failAttributes = false;
    bool failPreparsedData = false;
    LONG capsStatus = 0x110000; // HIDP_STATUS_SUCCESS

    int opens = 0;
    int closes = 0;
    DWORD lastOpenFlags = 0;

    bool Open(DWORD access, DWORD share) override;
    void Close() override { ++closes; }
    BOOL Control(DWORD, const void*, DWORD, void*, DWORD, DWORD* returned) override {
        *returned = 0;
        return FALSE;
    }
};

// The eleven HidD_/HidP_ names with their functions.
std::map<std::string, FARPROC> HidDllEntryPoints();
// Registers "HID.DLL" with the machine's modules.
void AddHidDll(SimMachine& machine);
// Parsed-data blocks handed out and not yet freed.
int OutstandingParsedData();
// Frees what a caller never gave back.
void ReleaseParsedData();

// The HID class of the simulated HID.DLL.
extern const GUID kSimHidClass;

// A HID function of a USB device: devnode below the device's, the HID
// interface, and the HID device at the interface path.
struct SimHidPlug {
    DEVINST devnode = 0;
    std::string path;
    SimHidDevice* device = nullptr;
};
SimHidPlug PlugHid(SimMachine& machine, DEVINST parent, SimHidDevice* device, int serial);

} // namespace vexo::sim
