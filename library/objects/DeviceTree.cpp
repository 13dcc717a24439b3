/*
 * Runs one operation at a time over a chain of device lists and leaves the work on single devices
 * to the lists and the devices. The lookups by path or devinst stop at the first match, while
 * linking pairs the lists with one another. The chain is the one inherited from clVexoObjectList,
 * so the order of the AddList calls sets the order of the walks; the destructor goes backwards.
 */
#include "library/objects/DeviceTree.h"

namespace {

// A chain member that is not a device list gives null here and would end a walk early, so only
// lists belong in the tree.
clDeviceList* NextList(clDeviceList* list) {
    return AsDeviceList(list->Next());
}

} // namespace

clDeviceTree::~clDeviceTree() {
    while (clVexoObject* list = Last()) {
        // Unlinking first lets Last() move on to the preceding list and leaves the base destructor
        // an empty chain. A list with another owner is taken out but not deleted.
        Unlink(list);
        if (list->Owner() == this)
            delete list;
    }
}

void clDeviceTree::AddList(clDeviceList* list) {
    if (list == nullptr)
        return;
    Append(list);
    list->SetOwner(this);
}

clDeviceList* clDeviceTree::FirstList() const {
    return AsDeviceList(First());
}

void clDeviceTree::RefreshAll() {
    for (clDeviceList* list = FirstList(); list != nullptr; list = NextList(list))
        list->Refresh();
}

void clDeviceTree::EnumerateAll() {
    for (clDeviceList* list = FirstList(); list != nullptr; list = NextList(list))
        list->Enumerate();
}

void clDeviceTree::IdleAll() {
    for (clDeviceList* list = FirstList(); list != nullptr; list = NextList(list))
        list->IdleDevices();
}

void clDeviceTree::MarkAllRemoved() {
    for (clDeviceList* list = FirstList(); list != nullptr; list = NextList(list))
        list->MarkAllRemoved();
}

void clDeviceTree::LinkList(clDeviceList* list) {
    if (list == nullptr)
        return;
    // The list itself is skipped, so its devices are not offered their own siblings as parents.
    for (clDeviceList* other = FirstList(); other != nullptr; other = NextList(other))
        if (other != list)
            other->LinkChildren(list);
}

// Each list takes its turn as the receiving side: three lists make six LinkChildren calls, one for
// each ordered pair.
void clDeviceTree::LinkAll() {
    for (clDeviceList* list = FirstList(); list != nullptr; list = NextList(list))
        LinkList(list);
}

clDeviceList* clDeviceTree::ListOfType(int16_t type) {
    for (clDeviceList* list = FirstList(); list != nullptr; list = NextList(list))
        if (list->ListType() == type)
            return list;
    return nullptr;
}

void clDeviceTree::MarkRemovedByPath(const char* path) {
    for (clDeviceList* list = FirstList(); list != nullptr; list = NextList(list)) {
        if (clDevice* device = list->FindByPath(path)) {
            // The device is only marked and stays in its list; the changed mark tells LinkChildren
            // that there is something to link again.
            device->SetRemoved(1);
            list->SetChanged(1);
            return;
        }
    }
}

void clDeviceTree::MarkRemovedByDevinst(uint32_t devinst) {
    for (clDeviceList* list = FirstList(); list != nullptr; list = NextList(list)) {
        if (clDevice* device = list->FindByDevinst(devinst)) {
            device->SetRemoved(1);
            list->SetChanged(1);
            return;
        }
    }
}

void clDeviceTree::QueryRemoveByPath(const char* path) {
    for (clDeviceList* list = FirstList(); list != nullptr; list = NextList(list)) {
        if (clDevice* device = list->FindByPath(path)) {
            device->CloseHandles();
            return;
        }
    }
}

void clDeviceTree::QueryRemoveByDevinst(uint32_t devinst) {
    for (clDeviceList* list = FirstList(); list != nullptr; list = NextList(list)) {
        if (clDevice* device = list->FindByDevinst(devinst)) {
            device->CloseHandles();
            return;
        }
    }
}

// Each device that answers true for the given one becomes the next parent, and all lists are
// searched again for it. The descent ends where no present device answers true; removed devices
// are passed over, along with whatever hangs only below them.
void clDeviceTree::ReleaseDependants(clDevice* device) {
    if (device == nullptr)
        return;
    for (clDeviceList* list = FirstList(); list != nullptr; list = NextList(list))
        for (clDevice* child = list->First(); child != nullptr; child = child->Next())
            if (!child->IsRemoved() && child->ReleaseForParent(device))
                ReleaseDependants(child);
}

clDeviceList* ListOfType(clDeviceTree* tree, int16_t type) {
    return tree != nullptr ? tree->ListOfType(type) : nullptr;
}
