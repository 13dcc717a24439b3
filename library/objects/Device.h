// Devices that the library tracks and the lists that own them. A device keeps
// its path, cached texts, devnode and number, and the removed and reported
// marks that drive the mark-and-sweep refresh; a list adds found devices,
// marks vanished ones and offers its devices to other lists as parents.
#pragma once

#include <cstdint>

#include "library/objects/VexoObject.h"

// Device type codes, also the list type of the device lists (2 is not used).
namespace DeviceType {
constexpr int16_t Generic = 0;
constexpr int16_t Disk = 1;
constexpr int16_t Hid = 3;
constexpr int16_t UsbHostController = 4;
constexpr int16_t UsbHub = 5;
constexpr int16_t UsbDevice = 6;
} // namespace DeviceType

class clDevice : public clVexoObjectList {
public:
    clDevice();
    // Frees the texts; the base deletes the device's own children.
    ~clDevice() override;

    virtual const char* Path();
    virtual const char* Description();
    virtual const char* DriverKey();
    virtual void SetRemoved(uint8_t mark);
    // This device when present and its path equals the text ignoring case.
    virtual clDevice* FindByPath(const char* path);
    // This device when present and its devinst is set and equal.
    virtual clDevice* FindByDevinst(uint32_t devinst);
    virtual void OnIdle();
    virtual void CloseHandles();
    virtual void ReadInfo();
    virtual void RefreshNumber();
    // A reopen test that marks the device removed when it is gone.
    virtual void CheckPresence();
    // Parent linking: disks and HID devices link themselves to the USB device
    // above them; every other device answers false.
    virtual bool AttachToParent(clDevice* parent);
    virtual bool DetachFromParent(clDevice* parent);
    virtual bool ReleaseForParent(clDevice* parent);
    // Clears every raw link this device holds to the given device, which is
    // about to be deleted; nothing else changes. Devices that keep such a link
    // override it.
    virtual void ForgetDevice(clDevice* device);

    // The given heap text becomes the device's (the old one is freed).
    void SetPath(char* path);
    void SetDriverKey(char* key);
    void SetDescription(char* description);

    // The next sibling in the owning list, as a device.
    clDevice* Next() const;
    uint8_t IsRemoved() const { return removed; }

    int16_t Type() const { return type; }
    uint32_t Devinst() const { return devinst; }
    void SetDevinst(uint32_t value) { devinst = value; }
    int32_t Number() const { return number; }
    void SetNumber(int32_t value) { number = value; }
    uint8_t Reported() const { return reported; }
    void SetReported(uint8_t value) { reported = value; }

protected:
    // Texts as stored, for subclasses that fill them on demand.
    char* path;
    char* description;
    char* driverKey;
    uint8_t removed;
    int16_t type;
    uint32_t devinst;
    int32_t number;
    uint8_t reported;
};

class clDeviceList : public clVexoObjectList {
public:
    clDeviceList();

    // Called after a device was added or removed.
    virtual void OnListChanged();
    virtual void ListReserved();
    // CheckPresence of every device; a device found removed marks the list changed.
    virtual void CheckAllPresent();
    // Finds the present devices and adds the new ones; nothing here.
    virtual void Enumerate();
    // CheckAllPresent, then Enumerate.
    virtual void Refresh();
    // OnIdle of every present device.
    virtual void IdleDevices();
    // Unlinks and deletes the device (null is ignored); links other devices
    // of the tree hold to it, or to anything below it, are cleared first.
    virtual void Remove(clDevice* device);
    // True for null or a removed device; otherwise after its presence check.
    virtual bool IsGone(clDevice* device);
    // Offers this list's devices as parents to the devices of the other list
    // when either list changed.
    virtual void LinkChildren(clDeviceList* other);

    clDevice* First() const;
    clDevice* FindByDriverKey(const char* key);
    clDevice* FindByPath(const char* path);
    clDevice* FindByDevinst(uint32_t devinst);
    // A new device from CreateChild, present and owned by the list; null when
    // the factory yields none.
    clDevice* AddNew();
    // Marks every device removed; the changed mark stays as it is.
    void MarkAllRemoved();
    void DetachChildrenOf(clDevice* parent);
    void AttachChildrenTo(clDevice* parent);
    // ForgetDevice(device) on every device of the list and below them.
    void ForgetDevice(clDevice* device);

    int16_t ListType() const { return listType; }
    uint8_t Changed() const { return changed; }
    void SetChanged(uint8_t value) { changed = value; }

protected:
    int16_t listType;
    uint8_t changed;
};

// Offers a device as parent to the devices of a list: a removed device has
// its children detached, a present one has them attached.
void LinkDevice(clDevice* device, clDeviceList* list);

// Device texts (paths, driver keys) compared ignoring the case of ASCII
// letters; false when either is null.
bool SameDeviceText(const char* a, const char* b);

// The device a chain member is, or null when it is some other object.
inline clDevice* AsDevice(clVexoObject* object) {
    return dynamic_cast<clDevice*>(object);
}
