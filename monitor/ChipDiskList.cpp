/*
 * Decides whether a disk sits behind a known bridge chip, wraps it in the matching chip disk and
 * keeps track of the one press being followed. AddDevice picks a probe by bus type, links the new
 * chip disk to its device and only then configures it. FindPressed records the pressed disk and
 * its bits, and ResetPress clears them and prepares the chip disks for the next press. The Norvane
 * list supplies the probes and the INI loading that the base list leaves empty.
 */
#include "monitor/ChipDiskList.h"

#include <new>

#include "library/usb/UsbTree.h"
#include "library/util/WinShortcutUtil.h"
#include "monitor/BridgeCommands.h"
#include "monitor/ChipDiskAta.h"
#include "monitor/ChipDiskScsi.h"
#include "monitor/ChipIni.h"

namespace {

// The first revision of the QK20338 that the revision probe tells apart.
constexpr uint8_t FirstQk20338Revision = 0xB5;

constexpr uint16_t UsbProductQk20335 = 0x2335;
constexpr uint16_t UsbProductQk20336 = 0x2336;
constexpr uint16_t UsbProductQk20338 = 0x2338;
constexpr uint16_t UsbProductQk20339 = 0x2339;

// Null when memory runs out, which callers treat like an unrecognised disk.
clChipDisk* NewQk20336() {
    return new (std::nothrow) clChipDiskScsiQk20336;
}

clChipDisk* NewQk20338() {
    return new (std::nothrow) clChipDiskScsiQk20338;
}

clChipDisk* ChipDiskAt(clVexoObject* object) {
    return dynamic_cast<clChipDisk*>(object);
}

// The USB identifiers of a USB device, or false for any other device.
bool UsbIds(clDevice* device, uint16_t* vendor, uint16_t* product) {
    auto* usb = dynamic_cast<clUsbDevice*>(device);
    if (usb == nullptr)
        return false;
    *vendor = usb->UsbVendorId();
    *product = usb->UsbProductId();
    return true;
}

} // namespace

// clChipDiskList

clChipDiskList::clChipDiskList() : pressedDisk(nullptr), pressedBits(0) {}

clChipDiskList::~clChipDiskList() {
    pressedDisk = nullptr;
}

void clChipDiskList::Remove(clDevice* device) {
    // The pressed disk is a plain pointer into the list, so it is cleared before the base class
    // takes the disk out. The pressed bits stay; they count only beside a pressed disk.
    if (device != nullptr && device == pressedDisk)
        pressedDisk = nullptr;
    clFunctionDiskList::Remove(device);
}

clFunctionDisk* clChipDiskList::AddDevice(clDevice* device) {
    if (device == nullptr)
        return nullptr;
    // A device already wrapped yields null and not its existing chip disk, so the caller can tell
    // a new disk from a repeated report.
    if (FindByDevice(device) != nullptr) {
        device->CloseHandles();
        return nullptr;
    }
    clChipDisk* chip = CreateChipDisk(device);
    if (chip != nullptr) {
        Append(chip);
        chip->SetOwner(this);
        // The link must be set before ConfigureChipDisk, whose AfterButtonRead step may read the
        // chip through the wrapped disk.
        chip->SetUnderlyingDevice(device);
        chip->SetRemoved(0);
        chip->ReadInfo();
        ConfigureChipDisk(chip);
    }
    device->CloseHandles();
    return chip;
}

clChipDisk* clChipDiskList::CreateScsiChipDisk(clDevice*) {
    return nullptr;
}

clChipDisk* clChipDiskList::CreateAtaChipDisk(clDevice*) {
    return nullptr;
}

void clChipDiskList::LoadChipDiskIni(clChipDisk*) {}

void clChipDiskList::ConfigureChipDisk(clChipDisk* chip) {
    if (chip == nullptr)
        return;
    // The INI comes first, because the idle value worked out by ApplyButtonMap counts only pins
    // that are already mapped.
    LoadChipDiskIni(chip);
    chip->ApplyButtonMap();
}

clChipDisk* clChipDiskList::CreateChipDisk(clDevice* device) {
    auto* disk = dynamic_cast<clDisk*>(device);
    if (disk == nullptr)
        return nullptr;
    switch (disk->Bus()) {
    case BusType::Ata:
        return CreateAtaChipDisk(disk);
    case BusType::Usb:
        return CreateScsiChipDisk(disk);
    default:
        return nullptr;
    }
}

// The first disk in list order with a button down wins, and those after it are not read in this
// call. Its handles stay open, since the next ticks read it again; disks without a press are
// closed at once.
uint16_t clChipDiskList::FindPressed() {
    for (clVexoObject* child = First(); child != nullptr; child = child->Next()) {
        clChipDisk* chip = ChipDiskAt(child);
        if (chip == nullptr)
            continue;
        uint16_t bits = chip->ReadButtons();
        if (bits != 0) {
            pressedDisk = chip;
            pressedBits = bits;
            return bits;
        }
        chip->CloseHandles();
    }
    return 0;
}

void clChipDiskList::ResetPress() {
    pressedDisk = nullptr;
    pressedBits = 0;
    for (clVexoObject* child = First(); child != nullptr; child = child->Next()) {
        clChipDisk* chip = ChipDiskAt(child);
        if (chip == nullptr)
            continue;
        // Runs for every chip disk, not just the pressed one. The handles are closed afterwards
        // because this call may use the device.
        chip->AfterButtonRead();
        chip->CloseHandles();
    }
}

// clNorvaneChipDiskList

clNorvaneChipDiskList::clNorvaneChipDiskList() = default;

clNorvaneChipDiskList::~clNorvaneChipDiskList() = default;

// Tries the sources in turn and stops at the first that names a chip: INQUIRY text, USB ids, then,
// on the NT family only, the revision register and the information block. Several chip ids share
// one class, so the result tells how to talk to the chip and not its exact model.
clChipDisk* clNorvaneChipDiskList::CreateScsiChipDisk(clDevice* device) {
    auto* disk = dynamic_cast<clDisk*>(device);
    if (disk == nullptr)
        return nullptr;
    clDevice* usb = disk->UsbDevice();
    clScsi* transport = disk->ScsiTransport();
    if (usb == nullptr || transport == nullptr)
        return nullptr;

    switch (ChipIdFromInquiry(transport)) {
    case ChipId::Qk20329:
    case ChipId::Qk20335:
    case ChipId::Qk20337:
    case ChipId::Qk20338:
    case ChipId::Qk20339:
        return NewQk20338();
    case ChipId::Qk20336:
        return NewQk20336();
    default:
        break;
    }

    if (IsQk20336Usb(usb))
        return NewQk20336();
    if (IsQk20338Usb(usb))
        return NewQk20338();

    const int32_t os = OsCode();
    // This family gets the Qk2033X class with no further probing, so a disk is wrapped here even
    // though no check has recognised its chip.
    if (IsWin9xFamily(os))
        return new (std::nothrow) clChipDiskScsiQk2033X;
    if (!IsNtFamily(os))
        return nullptr;

    // A failed read returns 0, which is below the limit and falls through to the next probe.
    // Revision 0xB5 is accepted here, while 0xB4 goes on.
    if (ReadRevisionByte(transport) >= FirstQk20338Revision)
        return NewQk20338();
    // The block lies in the transport's buffer, so both decoders below must run before another
    // data-in command is sent.
    const uint8_t* info = ReadChipInfo(transport);
    if (info == nullptr)
        return nullptr;
    switch (ChipIdFromInfoBytes(info)) {
    case ChipId::Qk20335:
        return NewQk20338();
    case ChipId::Qk20336:
        return NewQk20336();
    default:
        break;
    }
    // The same 12 bytes are tried again as ASCII digits when their reading as digit values named
    // no chip.
    switch (ChipIdFromInfoText(info)) {
    case ChipId::Qk20335:
    case ChipId::Qk20339:
        return NewQk20338();
    default:
        return nullptr;
    }
}

clChipDisk* clNorvaneChipDiskList::CreateAtaChipDisk(clDevice* device) {
    auto* disk = dynamic_cast<clDisk*>(device);
    if (disk == nullptr)
        return nullptr;
    clAta* helper = disk->AtaHelper();
    // The probe's answer is the sole test on this bus, and one class serves every bridge that
    // passes it.
    if (helper == nullptr || !AtaVendorProbe(helper))
        return nullptr;
    return new (std::nothrow) clChipDiskAtaQk20336;
}

void clNorvaneChipDiskList::LoadChipDiskIni(clChipDisk* chip) {
    if (chip == nullptr)
        return;
    const char* name = chip->IniFileName();
    LoadChipIni(chip, name != nullptr ? name : "");
}

bool clNorvaneChipDiskList::IsQk20336Usb(clDevice* usbDevice) {
    uint16_t vendor = 0;
    uint16_t product = 0;
    return UsbIds(usbDevice, &vendor, &product) && vendor == UsbVendorNorvane &&
           product == UsbProductQk20336;
}

bool clNorvaneChipDiskList::IsQk20338Usb(clDevice* usbDevice) {
    uint16_t vendor = 0;
    uint16_t product = 0;
    // The ids are compared only when UsbIds has filled them in. Products 0x2335 and 0x2339 count
    // as well, matching the INQUIRY switch, which gives those chips the same class.
    if (!UsbIds(usbDevice, &vendor, &product) || vendor != UsbVendorNorvane)
        return false;
    return product == UsbProductQk20335 || product == UsbProductQk20338 ||
           product == UsbProductQk20339;
}
