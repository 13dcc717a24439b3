/*
 * Supplies the common behaviour of devices and of the lists that hold them. A device owns its
 * texts and carries a removed mark, which hides it from the searches here while it stays in its
 * list. Refresh sets that mark through CheckPresence, LinkChildren then detaches or attaches the
 * devices of another list accordingly, and Remove finally deletes the object. Before deletion
 * every other device in the tree is told to forget it, so the marking and linking steps have to
 * come before Remove.
 */
#include "library/objects/Device.h"

#include <cstring>

#include "library/util/TextHelpers.h"

namespace {

// ForgetDevice(gone) on every device held anywhere below the list.
void ForgetBelow(clVexoObjectList* list, clDevice* gone) {
    // Kind() 1 is taken to mean that the child is itself a list, and the cast below relies on
    // that. The walk covers every level, because links to a device can be held far from its own
    // list.
    for (clVexoObject* child = list->First(); child != nullptr; child = child->Next()) {
        if (clDevice* device = AsDevice(child))
            device->ForgetDevice(gone);
        if (child->Kind() == 1)
            ForgetBelow(static_cast<clVexoObjectList*>(child), gone);
    }
}

// Clears the links that the rest of the model holds to the device and to
// everything below it (ports, devices behind a hub).
void ForgetSubtree(clVexoObjectList* top, clVexoObjectList* subtree) {
    // Each device in the doomed subtree gets its own walk of the whole tree. A device with three
    // childless devices under it takes four walks.
    if (clDevice* device = AsDevice(subtree))
        ForgetBelow(top, device);
    for (clVexoObject* child = subtree->First(); child != nullptr; child = child->Next())
        if (child->Kind() == 1)
            ForgetSubtree(top, static_cast<clVexoObjectList*>(child));
}

} // namespace

bool SameDeviceText(const char* a, const char* b) {
    // Two nulls are not equal either, so two devices that both lack a driver key are never
    // matched.
    if (a == nullptr || b == nullptr)
        return false;
    for (;; ++a, ++b) {
        // Only ASCII letters are folded, so "Usb1" equals "USB1" while bytes outside a to z must
        // match exactly, whatever the locale.
        char x = *a >= 'a' && *a <= 'z' ? char(*a - 'a' + 'A') : *a;
        char y = *b >= 'a' && *b <= 'z' ? char(*b - 'a' + 'A') : *b;
        if (x != y)
            return false;
        // Both characters are equal here, so a zero in one means that both texts end together.
        if (x == 0)
            return true;
    }
}

// clDevice

clDevice::clDevice()
    : path(nullptr), description(nullptr), driverKey(nullptr), removed(1),
      type(DeviceType::Generic), devinst(0), number(-1), reported(0) {}

// The device owns all three texts, so the setters must be given heap blocks that FreeBlock can
// release and that nobody else frees.
clDevice::~clDevice() {
    FreeBlock(description);
    FreeBlock(driverKey);
    FreeBlock(path);
}

const char* clDevice::Path() {
    return path;
}

const char* clDevice::Description() {
    return description;
}

const char* clDevice::DriverKey() {
    return driverKey;
}

void clDevice::SetRemoved(uint8_t mark) {
    removed = mark;
}

clDevice* clDevice::FindByPath(const char* text) {
    if (removed || path == nullptr || text == nullptr)
        return nullptr;
    return SameDeviceText(path, text) ? this : nullptr;
}

clDevice* clDevice::FindByDevinst(uint32_t value) {
    // A devinst of 0 means none is known, so searching for 0 finds nothing.
    if (removed || devinst == 0 || devinst != value)
        return nullptr;
    return this;
}

void clDevice::OnIdle() {}

void clDevice::CloseHandles() {}

void clDevice::ReadInfo() {}

void clDevice::RefreshNumber() {}

void clDevice::CheckPresence() {}

// False tells the calling list that no link changed, so AttachChildrenTo leaves its changed mark
// alone. The same holds for DetachFromParent and DetachChildrenOf.
bool clDevice::AttachToParent(clDevice*) {
    return false;
}

bool clDevice::DetachFromParent(clDevice*) {
    return false;
}

bool clDevice::ReleaseForParent(clDevice*) {
    return false;
}

void clDevice::ForgetDevice(clDevice*) {}

void clDevice::SetPath(char* text) {
    // Setting the current pointer again must not free it, or path would point to a released block.
    // The two setters below keep the same rule.
    if (text == path)
        return;
    FreeBlock(path);
    path = text;
}

void clDevice::SetDriverKey(char* key) {
    if (key == driverKey)
        return;
    FreeBlock(driverKey);
    driverKey = key;
}

void clDevice::SetDescription(char* text) {
    if (text == description)
        return;
    FreeBlock(description);
    description = text;
}

// AsDevice gives null for an object that is not a device, so a device loop would stop at the first
// such sibling. AddNew keeps those out of the list.
clDevice* clDevice::Next() const {
    return AsDevice(clVexoObject::Next());
}

// clDeviceList

clDeviceList::clDeviceList() : listType(DeviceType::Generic), changed(0) {}

void clDeviceList::OnListChanged() {}

void clDeviceList::ListReserved() {}

void clDeviceList::CheckAllPresent() {
    for (clDevice* device = First(); device != nullptr; device = device->Next()) {
        device->CheckPresence();
        // A device marked earlier and still in the list sets changed again, so it goes on being
        // noticed until it is removed.
        if (device->IsRemoved())
            changed = 1;
    }
}

void clDeviceList::Enumerate() {}

void clDeviceList::Refresh() {
    // Presence is checked first, so by the time Enumerate runs the searches no longer return a
    // device that has gone.
    CheckAllPresent();
    Enumerate();
}

void clDeviceList::IdleDevices() {
    for (clDevice* device = First(); device != nullptr; device = device->Next())
        if (!device->IsRemoved())
            device->OnIdle();
}

void clDeviceList::Remove(clDevice* device) {
    // A device that is not in this list, including one already unlinked, is left alone and not
    // deleted.
    if (device == nullptr || IndexOf(device) < 0)
        return;
    // Unlinked first, so the walk from the top no longer meets the device or its subtree. The
    // climb starts at this list because the device has left it.
    Unlink(device);
    clVexoObjectList* top = this;
    while (top->Owner() != nullptr)
        top = top->Owner();
    ForgetSubtree(top, device);
    // The hook runs after the links are cleared but before the deletion, so the list is already
    // without the device.
    OnListChanged();
    delete device;
}

// This can change state: the presence check may set the removed mark, but the list's changed mark
// is not touched.
bool clDeviceList::IsGone(clDevice* device) {
    if (device == nullptr || device->IsRemoved())
        return true;
    device->CheckPresence();
    return device->IsRemoved() != 0;
}

void clDeviceList::LinkChildren(clDeviceList* other) {
    // One changed list is enough, since either a new parent here or a new child in the other list
    // can call for a link.
    if (other == nullptr || (!changed && !other->changed))
        return;
    for (clDevice* device = First(); device != nullptr; device = device->Next())
        LinkDevice(device, other);
}

clDevice* clDeviceList::First() const {
    return AsDevice(clVexoObjectList::First());
}

clDevice* clDeviceList::FindByDriverKey(const char* key) {
    if (key == nullptr)
        return nullptr;
    for (clDevice* device = First(); device != nullptr; device = device->Next())
        if (!device->IsRemoved() && SameDeviceText(device->DriverKey(), key))
            return device;
    return nullptr;
}

// Each device decides for itself and its answer is returned as it is; the test for removed devices
// sits in clDevice::FindByPath.
clDevice* clDeviceList::FindByPath(const char* text) {
    if (text == nullptr)
        return nullptr;
    for (clDevice* device = First(); device != nullptr; device = device->Next())
        if (clDevice* found = device->FindByPath(text))
            return found;
    return nullptr;
}

clDevice* clDeviceList::FindByDevinst(uint32_t value) {
    for (clDevice* device = First(); device != nullptr; device = device->Next())
        if (clDevice* found = device->FindByDevinst(value))
            return found;
    return nullptr;
}

clDevice* clDeviceList::AddNew() {
    clVexoObject* child = AddNewChild();
    if (child == nullptr)
        return nullptr;
    clDevice* device = AsDevice(child);
    if (device == nullptr) {
        // A factory that made something other than a device: not kept.
        Unlink(child);
        delete child;
        return nullptr;
    }
    changed = 1;
    // The constructor starts a device as removed, so the searches skip it until this point. The
    // mark is cleared before OnListChanged, which therefore sees it as present.
    device->SetRemoved(0);
    OnListChanged();
    return device;
}

// Only the marks are set; nothing is deleted and changed stays as it was.
void clDeviceList::MarkAllRemoved() {
    for (clDevice* device = First(); device != nullptr; device = device->Next())
        device->SetRemoved(1);
}

void clDeviceList::DetachChildrenOf(clDevice* parent) {
    for (clDevice* device = First(); device != nullptr; device = device->Next())
        if (!device->IsRemoved() && device->DetachFromParent(parent))
            changed = 1;
}

void clDeviceList::AttachChildrenTo(clDevice* parent) {
    for (clDevice* device = First(); device != nullptr; device = device->Next())
        if (!device->IsRemoved() && device->AttachToParent(parent))
            changed = 1;
}

void clDeviceList::ForgetDevice(clDevice* device) {
    ForgetBelow(this, device);
}

// The removed mark picks the direction: the list's devices are detached from a parent that has
// gone and attached to one that is present. The mark must be up to date before this is called.
void LinkDevice(clDevice* device, clDeviceList* list) {
    if (device == nullptr || list == nullptr)
        return;
    if (device->IsRemoved())
        list->DetachChildrenOf(device);
    else
        list->AttachChildrenTo(device);
}
