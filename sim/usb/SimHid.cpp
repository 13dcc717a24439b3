/*
 * Answers HID.DLL calls for simulated devices: a handle is resolved to its device through the
 * installed machine, and the reply comes from that device's public fields, so setting a field
 * changes the answer. Callers take a parsed-data block from GetPreparsedData, read it with GetCaps
 * and return it through FreePreparsedData, while a shared set tracks the blocks in between.
 * AddHidDll must register the entry points, and PlugHid adds a device's devnode, interface and
 * properties to the machine.
 */
#include "sim/usb/SimHid.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "sim/SimMachine.h"

namespace vexo::sim {

const GUID kSimHidClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

namespace {

struct ParsedData {
    SimHidDevice* device;
};

// A data pointer is valid exactly while it is in this set. It is looked up by address before it is
// read, so null or an already freed block is refused without being dereferenced.
std::set<ParsedData*> outstanding;

SimHidDevice* HidAt(HANDLE handle) {
    SimMachine* machine = SimMachine::Installed();
    if (machine == nullptr)
        return nullptr;
    // A handle of a removed device fails as every request on it does.
    SimHandles::Handle* open = machine->LiveHandle(handle);
    // The cast gives null for a device of another kind, so a HID call on a hub's handle fails like
    // one on a dead handle.
    return open != nullptr ? dynamic_cast<SimHidDevice*>(open->device) : nullptr;
}

// Records as HID.DLL fills them (HIDD_ATTRIBUTES, HIDP_CAPS).
struct Attributes {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};
struct Caps {
    USHORT Usage;
    USHORT UsagePage;
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT Rest[28];
};
// 4 named fields and 28 in Rest make 32 USHORTs, or 64 bytes. GetCaps clears that many bytes in
// the caller's record, so a larger struct would write past it.
static_assert(sizeof(Caps) == 64, "capabilities record");

void WINAPI GetHidGuid(GUID* hidClass) {
    if (hidClass != nullptr)
        *hidClass = kSimHidClass;
}

BOOLEAN WINAPI GetAttributes(HANDLE handle, Attributes* attributes) {
    SimHidDevice* device = HidAt(handle);
    // The caller fills in Size beforehand. It is 4 + 3 * 2 = 10 bytes, padded to 12 by the ULONG's
    // alignment.
    if (device == nullptr || device->failAttributes || attributes == nullptr ||
        attributes->Size != 12)
        return FALSE;
    attributes->VendorID = device->vendorId;
    attributes->ProductID = device->productId;
    attributes->VersionNumber = device->version;
    return TRUE;
}

BOOLEAN WINAPI GetPreparsedData(HANDLE handle, void** data) {
    SimHidDevice* device = HidAt(handle);
    if (device == nullptr || device->failPreparsedData || data == nullptr)
        return FALSE;
    // The block holds a pointer and no copy, so GetCaps sees the fields as they are at its own
    // call, and the device must still exist then.
    auto* parsed = new ParsedData{device};
    outstanding.insert(parsed);
    *data = parsed;
    return TRUE;
}

BOOLEAN WINAPI FreePreparsedData(void* data) {
    auto* parsed = static_cast<ParsedData*>(data);
    // erase returns 0 for a pointer that is not in the set, so a second free returns FALSE and
    // does not reach the delete.
    if (outstanding.erase(parsed) == 0)
        return FALSE;
    delete parsed;
    return TRUE;
}

LONG WINAPI GetCaps(void* data, Caps* caps) {
    if (outstanding.count(static_cast<ParsedData*>(data)) == 0 || caps == nullptr)
        return LONG(0xC0110001); // invalid preparsed data
    SimHidDevice* device = static_cast<ParsedData*>(data)->device;
    // Another status is returned as it is, with the caller's record left untouched.
    if (device->capsStatus != 0x110000)
        return device->capsStatus;
    std::memset(caps, 0, sizeof(*caps));
    caps->UsagePage = 0xFF00;
    caps->InputReportByteLength = device->inputLength;
    caps->OutputReportByteLength = device->outputLength;
    return 0x110000;
}

BOOLEAN WINAPI Unused2(HANDLE, void*) {
    return FALSE;
}

BOOLEAN WINAPI Unused3(HANDLE, void*, ULONG) {
    return FALSE;
}

BOOLEAN WINAPI Unused1(HANDLE) {
    return FALSE;
}

template <typename F> FARPROC Entry(F function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

} // namespace

bool SimHidDevice::Open(DWORD, DWORD) {
    ++opens;
    return true;
}

std::map<std::string, FARPROC> HidDllEntryPoints() {
    return {
        {"HidD_GetHidGuid", Entry(&GetHidGuid)},
        {"HidD_FlushQueue", Entry(&Unused1)},
        {"HidD_GetAttributes", Entry(&GetAttributes)},
        {"HidD_GetFeature", Entry(&Unused3)},
        {"HidD_SetFeature", Entry(&Unused3)},
        {"HidD_GetInputReport", Entry(&Unused3)},
        {"HidD_SetOutputReport", Entry(&Unused3)},
        {"HidD_GetNumInputBuffers", Entry(&Unused2)},
        {"HidD_GetPreparsedData", Entry(&GetPreparsedData)},
        {"HidD_FreePreparsedData", Entry(&FreePreparsedData)},
        {"HidP_GetCaps", Entry(&GetCaps)},
    };
}

void AddHidDll(SimMachine& machine) {
    machine.Modules().Add("HID.DLL", HidDllEntryPoints());
}

int OutstandingParsedData() {
    return int(outstanding.size());
}

void ReleaseParsedData() {
    for (ParsedData* parsed : outstanding)
        delete parsed;
    outstanding.clear();
}

SimHidPlug PlugHid(SimMachine& machine, DEVINST parent, SimHidDevice* device, int serial) {
    char id[96];
    std::snprintf(id, sizeof(id), "HID\\VID_%04X&PID_%04X\\7&%d&0&0000", device->vendorId,
                  device->productId, serial);
    char path[160];
    // The path repeats the id with '#' for its backslashes, then the class GUID, which must match
    // kSimHidClass. Serial 5 gives "7&5&0&0000" in both, which keeps two devices with equal ids
    // apart.
    std::snprintf(path, sizeof(path),
                  "\\\\?\\HID#VID_%04X&PID_%04X#7&%d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  device->vendorId, device->productId, serial);
    SimHidPlug plug;
    plug.devnode = machine.Plug(parent, id, kSimHidClass, path, device);
    machine.SetProperty(plug.devnode, CM_DRP_DRIVER,
                        "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}\\" + std::to_string(serial));
    machine.SetProperty(plug.devnode, CM_DRP_DEVICEDESC, "HID-compliant device");
    plug.path = path;
    plug.device = device;
    return plug;
}

} // namespace vexo::sim
