// A disk of the device tree behind a simulated bridge chip: the simulated
// machine with the chip's disk at a path, a library disk whose SCSI transport
// reaches it by pass-through, and an ATA helper that hands the vendor ATA
// command to a chip on the ATA side.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "library/disks/Ata.h"
#include "library/disks/Disk.h"
#include "library/disks/Scsi.h"
#include "platform/seam/DeviceSeam.h"
#include "sim/SimMachine.h"
#include "sim/chips/SimBridgeChip.h"

// An NT transport on a handle of the simulated machine; closes it when deleted.
class HandleScsi : public clNtScsi {
public:
    explicit HandleScsi(HANDLE device) : handle(device) {}
    ~HandleScsi() override {
        if (handle != INVALID_HANDLE_VALUE)
            vexo::Devices().CloseHandle(handle);
    }
    HANDLE DeviceHandle() override { return handle; }

private:
    HANDLE handle;
};

// An ATA helper whose register commands reach a chip in front of an ATA disk.
class BridgeAta : public clAta {
public:
    explicit BridgeAta(vexo::sim::SimBridgeChip* bridge) : chip(bridge) {}
    bool NonDataTransfer(IDEREGS* regs, IDEREGS* outRegs) override {
        sent.push_back(*regs);
        IDEREGS answer = *regs;
        if (!chip->AnswerAta(answer))
            return false;
        if (outRegs != nullptr)
            *outRegs = answer;
        return true;
    }
    std::vector<IDEREGS> sent;

private:
    vexo::sim::SimBridgeChip* chip;
};

class ChipBench {
public:
    explicit ChipBench(vexo::sim::BridgeModel model = vexo::sim::BridgeModel::Qk20336)
        : usbDisk(model), ataChip(vexo::sim::BridgeModel::Qk20336, vexo::sim::BridgeSide::Ata) {
        machine.Install();
        machine.AddDevice(kPath, &usbDisk);
        HANDLE handle = machine.CreateFileA(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        transport = new HandleScsi(handle);
        disk.SetScsiTransport(transport);
        ata = new BridgeAta(&ataChip);
        disk.SetAtaHelper(ata);
    }

    vexo::sim::SimBridgeChip& Chip() { return usbDisk.chip; }
    // Vendor CDBs the USB chip has seen.
    size_t VendorCommands() const { return usbDisk.chip.vendorCdbs.size(); }
    // Bytes 12-15 of the n-th pass-through request: the length asked for.
    uint32_t AskedLength(size_t n) const {
        const std::vector<uint8_t>& r = usbDisk.passThroughs.at(n);
        return r[12] | (r[13] << 8) | (r[14] << 16) | (uint32_t(r[15]) << 24);
    }

    static constexpr const char* kPath = "\\\\.\\PhysicalDrive1";
    vexo::sim::SimMachine machine;
    vexo::sim::SimChipDisk usbDisk;
    vexo::sim::SimBridgeChip ataChip;
    clDisk disk;
    HandleScsi* transport = nullptr; // owned by the disk
    BridgeAta* ata = nullptr;        // owned by the disk
};
