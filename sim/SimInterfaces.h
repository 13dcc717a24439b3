// Simulated device-interface classes: interfaces registered under a class GUID
// with their path and devnode, handed out through SetupDi* device information
// sets with the record sizes, errors and two-call detail reads of SetupAPI.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimDevnodes.h"

namespace vexo::sim {

class SimInterfaces {
public:
    explicit SimInterfaces(const SimDevnodes& devnodes) : devnodes_(devnodes) {}

    // Registers an interface; it is present while its devnode exists. An
    // unterminated interface reports its path without the terminating NUL (a
    // driver that hands out a bad name).
    void Add(const GUID& interfaceClass, const std::string& path, DEVINST devnode,
             bool terminated = true);
    void Remove(const std::string& path);

    // Failure injection for the next enumerations: index -1 means none.
    struct Failures {
        bool classDevs = false; // SetupDiGetClassDevsA fails
        int deviceInfoAt = -1;  // SetupDiEnumDeviceInfo fails at this index
        int interfaceAt = -1;   // SetupDiEnumDeviceInterfaces fails at this index
        int detailAt = -1;      // the detail read (with a buffer) fails for this index
        DWORD error = ERROR_INVALID_DATA;
    };
    Failures failures;

    // SetupAPI; each sets error (0 on success).
    HDEVINFO GetClassDevs(const GUID* interfaceClass, PCSTR enumerator, DWORD flags, DWORD& error);
    BOOL Destroy(HDEVINFO set, DWORD& error);
    BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data, DWORD& error);
    BOOL EnumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass,
                        DWORD index, PSP_DEVICE_INTERFACE_DATA data, DWORD& error);
    BOOL GetInterfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                            PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size, PDWORD required,
                            PSP_DEVINFO_DATA device, DWORD& error);

    // Sets handed out and not yet destroyed.
    size_t OpenSets() const { return sets_.size(); }
    size_t SetsMade() const { return setsMade_; }

private:
    struct Interface {
        GUID interfaceClass;
        std::string path;
        DEVINST devnode;
        bool terminated;
    };
    struct Set {
        GUID interfaceClass;
        std::vector<Interface> interfaces; // in registration order
        std::vector<DEVINST> devices;      // distinct devnodes, newest first
    };
    Set* FindSet(HDEVINFO set);

    const SimDevnodes& devnodes_;
    std::vector<Interface> interfaces_;
    std::map<HDEVINFO, std::unique_ptr<Set>> sets_;
    size_t setsMade_ = 0;
    UINT_PTR nextSet_ = 0x5E700000;
};

} // namespace vexo::sim
