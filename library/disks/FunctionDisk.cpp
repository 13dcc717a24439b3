/*
 * Wraps a device it does not own and forwards path, description and handle closing to it. Facts
 * such as number and sector count are copied by ReadInfo and do not follow later changes until it
 * runs again. ForgetDevice must run before the wrapped device is deleted, since nearly every call
 * dereferences it.
 */
#include "library/disks/FunctionDisk.h"

// clFunctionDisk

clFunctionDisk::clFunctionDisk() : underlying(nullptr) {}

clFunctionDisk::~clFunctionDisk() {
    CloseHandles();
}

// Null both when nothing is wrapped and when the wrapped device is not a disk.
clDisk* clFunctionDisk::UnderlyingDisk() const {
    return dynamic_cast<clDisk*>(underlying);
}

const char* clFunctionDisk::Path() {
    return underlying != nullptr ? underlying->Path() : nullptr;
}

const char* clFunctionDisk::Description() {
    return underlying != nullptr ? underlying->Description() : nullptr;
}

void clFunctionDisk::CloseHandles() {
    if (underlying != nullptr)
        underlying->CloseHandles();
}

void clFunctionDisk::ReadInfo() {
    clDisk* disk = UnderlyingDisk();
    if (disk == nullptr)
        return;
    number = disk->Number();
    busType = disk->Bus();
    devinst = disk->Devinst();
    removable = disk->Removable();
    sectorCount = disk->SectorCount();
}

clDevice* clFunctionDisk::UsbDevice() {
    clDisk* disk = UnderlyingDisk();
    return disk != nullptr ? disk->UsbDevice() : nullptr;
}

clScsi* clFunctionDisk::ScsiTransport() {
    // Even the function disk's own transport is withheld once the underlying device is gone;
    // AtaHelper follows the same rule.
    if (underlying == nullptr)
        return nullptr;
    if (scsiTransport != nullptr)
        return scsiTransport;
    clDisk* disk = UnderlyingDisk();
    return disk != nullptr ? disk->ScsiTransport() : nullptr;
}

clAta* clFunctionDisk::AtaHelper() {
    if (underlying == nullptr)
        return nullptr;
    if (ataHelper != nullptr)
        return ataHelper;
    clDisk* disk = UnderlyingDisk();
    return disk != nullptr ? disk->AtaHelper() : nullptr;
}

bool clFunctionDisk::ReadSectors(uint64_t, void*, uint32_t) {
    return false;
}

bool clFunctionDisk::WriteSectors(uint64_t, const void*, uint32_t) {
    return false;
}

void clFunctionDisk::ForgetDevice(clDevice* device) {
    // The base class drops the USB link; the wrapped device is a separate link and is cleared
    // here.
    clDisk::ForgetDevice(device);
    if (device != nullptr && device == underlying)
        underlying = nullptr;
}

// clFunctionDiskList

clFunctionDiskList::clFunctionDiskList() = default;

clFunctionDiskList::~clFunctionDiskList() = default;

clFunctionDisk* clFunctionDiskList::AddDevice(clDevice*) {
    return nullptr;
}

clFunctionDisk* clFunctionDiskList::FindByDevice(const clDevice* device) const {
    if (device == nullptr)
        return nullptr;
    for (clVexoObject* child = First(); child != nullptr; child = child->Next()) {
        auto* disk = dynamic_cast<clFunctionDisk*>(child);
        if (disk != nullptr && disk->UnderlyingDevice() == device)
            return disk;
    }
    return nullptr;
}
