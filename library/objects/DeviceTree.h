// The device lists of the monitor (USB host controllers, HID devices, disks,
// appended in that order by their owner) and the whole-tree operations over
// them, each visiting the lists in chain order.
#pragma once

#include <cstdint>

#include "library/objects/Device.h"

class clDeviceTree : public clVexoObjectList {
public:
    // Deletes its lists from the last to the first, so that devices linked to
    // a device of an earlier list (a disk to its USB device) go before it.
    ~clDeviceTree() override;

    // Appends a list and makes the tree its owner.
    void AddList(clDeviceList* list);
    clDeviceList* FirstList() const;

    // Presence check, then enumeration, of every list: mark and sweep.
    void RefreshAll();
    void EnumerateAll();
    void IdleAll();
    void MarkAllRemoved();
    // The devices of all other lists are offered as parents to this list's.
    void LinkList(clDeviceList* list);
    void LinkAll();
    // The first list of the type, or null.
    clDeviceList* ListOfType(int16_t type);
    // Marks the first present device found removed, and its list changed.
    void MarkRemovedByPath(const char* path);
    void MarkRemovedByDevinst(uint32_t devinst);
    // Closes the handles of the first present device found.
    void QueryRemoveByPath(const char* path);
    void QueryRemoveByDevinst(uint32_t devinst);
    // Everything hanging below a departing device closes its handles.
    void ReleaseDependants(clDevice* device);
};

// ListOfType that also answers null for a null tree.
clDeviceList* ListOfType(clDeviceTree* tree, int16_t type);

// The list a chain member of the tree is, or null.
inline clDeviceList* AsDeviceList(clVexoObject* object) {
    return dynamic_cast<clDeviceList*>(object);
}
