/*
 * Keeps a tree of device lists in step with the system and reports devices through OnAdd and
 * OnRemove. StartMap creates the lists, reports what is already there and then opens a window
 * whose events enumerate, refresh or mark devices in the tree. ProcessChanges visits the lists
 * marked as changed and fires the reports. A report that is not taken marks its list again, so the
 * next pass repeats the offer. Each derived map calls its base first when creating lists, and adds
 * its own notifications and eject rules.
 */
#include "library/maps/WinMap.h"

#include <new>

#include "library/disks/DiskListFactory.h"
#include "library/disks/NtDisk.h"
#include "library/objects/ConfigManager.h"
#include "library/objects/DevicePaths.h"
#include "library/usb/Hid.h"
#include "library/usb/UsbTree.h"
#include "library/usb/WinUsbHub.h"
#include "library/util/Privileges.h"
#include "library/util/WinShortcutUtil.h"

namespace {

// For an interface event the value is a pointer to the path text; for a device node it is the
// instance number itself.
const char* InterfaceName(std::uintptr_t value) {
    return StripPathPrefix(reinterpret_cast<const char*>(value));
}

} // namespace

// TclWinMap

TclWinMap::TclWinMap() : tree(nullptr), window(nullptr) {
    EnablePrivileges();
    BindConfigManager();
}

// The events are cleared first so that tearing down reports nothing to the owner. The tree goes
// before the window, whose handlers test for a null tree. The configuration manager and the
// privileges, taken in the constructor, are given back last and in reverse order.
TclWinMap::~TclWinMap() {
    OnWindowMessage.Clear();
    OnAdd.Clear();
    OnRemove.Clear();
    DeleteTree();
    CloseMessageWindow();
    UnbindConfigManager();
    DisablePrivileges();
}

bool TclWinMap::StartMap() {
    // Once only: a second start would add every list again.
    if (tree != nullptr)
        return false;
    tree = new (std::nothrow) clDeviceTree;
    // A start that fails after this point leaves the tree in place, so another call on the same
    // object returns false at once.
    if (tree == nullptr)
        return false;
    window = new (std::nothrow) TclWinMessage;
    if (window == nullptr)
        return false;
    if (!CreateLists())
        return false;
    tree->RefreshAll();
    // Reports the devices already present before window events can change the tree.
    ProcessChanges();
    HookMessages();
    // Needs the window that HookMessages opened, because the overrides register with its handle.
    RegisterNotifications();
    return true;
}

void TclWinMap::ProcessChanges() {
    if (tree == nullptr)
        return;
    tree->LinkAll();
    clDeviceList* list = tree->FirstList();
    while (list != nullptr) {
        // Read before the visit, so the walk does not depend on what the visit does to the list.
        clDeviceList* next = AsDeviceList(list->Next());
        VisitList(list);
        list = next;
    }
}

void TclWinMap::VisitList(clDeviceList* list) {
    if (list == nullptr || list->Changed() == 0)
        return;
    // Cleared before the devices are visited: a visit sets it again when a report is not taken,
    // and clearing it afterwards would lose that mark.
    list->SetChanged(0);
    clDevice* device = list->First();
    while (device != nullptr) {
        // A visit may delete the device.
        clDevice* next = device->Next();
        VisitDevice(list, device);
        device = next;
    }
}

// The value is not used; an arrival makes the whole tree enumerate again.
void TclWinMap::OnArrival(std::uintptr_t, int kind) {
    if (tree == nullptr)
        return;
    if (kind == KIND_INTERFACE || kind == KIND_DEVNODE)
        tree->EnumerateAll();
}

// Only marks the device. It stays in its list until a visit has reported the removal.
void TclWinMap::OnRemoveComplete(std::uintptr_t value, int kind) {
    if (tree == nullptr)
        return;
    if (kind == KIND_INTERFACE)
        tree->MarkRemovedByPath(InterfaceName(value));
    else if (kind == KIND_DEVNODE)
        tree->MarkRemovedByDevinst(uint32_t(value));
}

void TclWinMap::OnQueryRemove(std::uintptr_t value, int kind) {
    if (tree == nullptr)
        return;
    if (kind == KIND_INTERFACE)
        tree->QueryRemoveByPath(InterfaceName(value));
    else if (kind == KIND_DEVNODE)
        tree->QueryRemoveByDevinst(uint32_t(value));
}

// Adds no list at this level. The overrides call their base first and stop on false, which makes
// StartMap fail.
bool TclWinMap::CreateLists() {
    return tree != nullptr;
}

void TclWinMap::RegisterNotifications() {}

// Returns false only when no handler is set; callers then keep the device so that the removal can
// be reported later.
bool TclWinMap::FireRemove(clDevice* device) {
    if (!OnRemove.Assigned())
        return false;
    OnRemove(device);
    return true;
}

bool TclWinMap::FireAdd(clDevice* device) {
    if (device == nullptr || device->IsRemoved())
        return false;
    // Already reported and accepted, so a repeated visit fires no second event and still counts as
    // success.
    if (device->Reported() == 1)
        return true;
    if (!OnAdd.Assigned())
        return false;
    // Set before the event, so the handler can refuse the device by changing it; the test after
    // the event then gives false, and the device is offered again later.
    device->SetReported(1);
    OnAdd(device);
    return device->Reported() == 1;
}

// Handles a list without levels: a removed device leaves the list only after its report, and an
// unreported one is offered. Either failure marks the list for another pass.
void TclWinMap::VisitDevice(clDeviceList* list, clDevice* device) {
    if (list == nullptr || device == nullptr)
        return;
    if (device->IsRemoved()) {
        if (FireRemove(device))
            list->Remove(device);
        else
            list->SetChanged(1);
    } else if (!FireAdd(device)) {
        list->SetChanged(1);
    }
}

bool TclWinMap::EjectDevice(clDevice*) {
    return false;
}

// Also takes the null of a failed allocation and turns it into false, so callers can pass the
// result of new directly.
bool TclWinMap::AddList(clDeviceList* list) {
    if (tree == nullptr || list == nullptr)
        return false;
    tree->AddList(list);
    return true;
}

HWND TclWinMap::WindowHandle() const {
    return window != nullptr ? window->WindowHandle() : nullptr;
}

void TclWinMap::HookMessages() {
    if (window == nullptr)
        return;
    window->OpenWindow();
    // The window now holds handlers bound to this object, so it must be closed before the map is
    // gone; the destructor does so.
    window->OnWindowMessage = TWindowMessageEvent(this, &TclWinMap::HandleWindowMessage);
    window->OnQuietTick = vcl::TNotifyEvent(this, &TclWinMap::HandleQuietTick);
    window->OnSettled = vcl::TNotifyEvent(this, &TclWinMap::HandleSettled);
    window->OnDeviceEvent = TDeviceEvent(this, &TclWinMap::HandleDeviceEvent);
}

void TclWinMap::DeleteTree() {
    delete tree;
    tree = nullptr;
}

void TclWinMap::CloseMessageWindow() {
    if (window == nullptr)
        return;
    window->CloseWindow();
    delete window;
    window = nullptr;
}

// On suspend the devices are marked as removed, and on resume they are enumerated again. The
// message is passed on to the owner in every case, even without a tree.
void TclWinMap::HandleWindowMessage(vcl::TObject*, vcl::TMessage& message) {
    if (tree != nullptr) {
        if (IsSuspendMessage(message.Msg, message.WParam))
            tree->MarkAllRemoved();
        else if (IsResumeMessage(message.Msg, message.WParam))
            tree->EnumerateAll();
    }
    if (OnWindowMessage.Assigned())
        OnWindowMessage(this, message);
}

// Sorts the event by its action; value and kind go on unchanged, and an unknown action is ignored.
void TclWinMap::HandleDeviceEvent(vcl::TObject*, std::uintptr_t value, int action, int kind) {
    switch (action) {
    case ACTION_ARRIVAL:
        OnArrival(value, kind);
        break;
    case ACTION_REMOVE_COMPLETE:
        OnRemoveComplete(value, kind);
        break;
    case ACTION_QUERY_REMOVE:
        OnQueryRemove(value, kind);
        break;
    default:
        break;
    }
}

void TclWinMap::HandleSettled(vcl::TObject*) {
    if (tree != nullptr)
        tree->RefreshAll();
}

void TclWinMap::HandleQuietTick(vcl::TObject*) {
    if (tree != nullptr)
        tree->IdleAll();
}

// TclWinUsbMap

bool TclWinUsbMap::CreateLists() {
    if (!TclWinMap::CreateLists())
        return false;
    return AddList(new (std::nothrow) clWinUsbHciList);
}

void TclWinUsbMap::RegisterNotifications() {
    auto* controllers =
        dynamic_cast<clWinUsbHciList*>(ListOfType(Tree(), DeviceType::UsbHostController));
    // Without the controller list the base registration is skipped as well.
    if (controllers == nullptr)
        return;
    TclWinMap::RegisterNotifications();
    if (WindowHandle() != nullptr)
        controllers->RegisterUsbNotifications(WindowHandle());
}

// Host controllers carry hubs, ports and devices below them and need the walk by levels; other
// types take the plain visit.
void TclWinUsbMap::VisitDevice(clDeviceList* list, clDevice* device) {
    if (device != nullptr && device->Type() == DeviceType::UsbHostController)
        VisitHostController(list, device);
    else
        TclWinMap::VisitDevice(list, device);
}

// Picks the eject call by type. A device whose class does not match its type falls through to the
// base, which refuses with false.
bool TclWinUsbMap::EjectDevice(clDevice* device) {
    if (device == nullptr)
        return TclWinMap::EjectDevice(device);
    if (device->Type() == DeviceType::UsbHub) {
        if (auto* hub = dynamic_cast<clUsbHub*>(device))
            return hub->Eject();
    } else if (device->Type() == DeviceType::UsbDevice) {
        if (auto* usbDevice = dynamic_cast<clUsbDevice*>(device)) {
            if (Tree() != nullptr)
                Tree()->ReleaseDependants(usbDevice);
            return usbDevice->Eject();
        }
    }
    return TclWinMap::EjectDevice(device);
}

// Works from the top down, so a device is offered only after everything above it was accepted. A
// refusal ends the walk at that level and marks the list.
void TclWinUsbMap::VisitHostController(clDeviceList* list, clDevice* device) {
    auto* controller = dynamic_cast<clUsbHci*>(device);
    if (list == nullptr || controller == nullptr)
        return;
    if (controller->IsRemoved()) {
        // Everything that hung below the controller goes with it.
        if (FireRemoveSubtree(controller))
            list->Remove(controller);
        else
            list->SetChanged(1);
        return;
    }
    if (!FireAdd(controller)) {
        list->SetChanged(1);
        return;
    }
    clUsbHub* rootHub = controller->RootHub();
    if (rootHub == nullptr)
        return;
    if (rootHub->IsRemoved()) {
        // The root hub belongs to the controller and not to the list, so it is deleted there, and
        // only after the whole subtree was reported.
        if (FireRemoveSubtree(rootHub))
            controller->DeleteRootHub();
        else
            list->SetChanged(1);
        return;
    }
    VisitHub(list, rootHub);
}

// The list passed along is that of the controller: a refusal at any depth marks this one list, and
// the next pass starts again from the controller.
void TclWinUsbMap::VisitHub(clDeviceList* list, clUsbHub* hub) {
    if (!FireAdd(hub)) {
        list->SetChanged(1);
        return;
    }
    for (clUsbPort* port = hub->FirstPort(); port != nullptr; port = port->NextPort())
        VisitPort(list, port);
}

void TclWinUsbMap::VisitPort(clDeviceList* list, clUsbPort* port) {
    // The mark stays while no handler is set, so the change can still be reported later.
    if (port->Changed() && OnPortChanged.Assigned()) {
        OnPortChanged(port);
        port->SetChanged(0);
    }
    // Objects that left the port are reported, with whatever hung below
    // them, and deleted, also when a new device took their place. One that
    // is not taken stays on offer and does not hold back the attached device.
    clDevice* child = port->First();
    while (child != nullptr) {
        // Taken first, because Remove below deletes the child.
        clDevice* next = child->Next();
        if (child->IsRemoved()) {
            if (!FireRemoveSubtree(child)) {
                list->SetChanged(1);
                break;
            }
            port->Remove(child);
        }
        child = next;
    }
    // Comes after the departures, so the removal of the old device is reported before the arrival
    // of its replacement.
    clDevice* attached = port->AttachedDevice();
    if (attached == nullptr)
        return;
    if (!FireAdd(attached)) {
        list->SetChanged(1);
        return;
    }
    // A hub on a port leads back into VisitHub, which covers hubs behind hubs to any depth.
    if (attached->Type() == DeviceType::UsbHub)
        if (auto* hub = dynamic_cast<clUsbHub*>(attached))
            VisitHub(list, hub);
}

// Reports children whether or not they are marked as removed themselves, since they lose their
// connection with the hub.
bool TclWinUsbMap::FireRemoveBelow(clUsbHub* hub) {
    for (clUsbPort* port = hub->FirstPort(); port != nullptr; port = port->NextPort())
        for (clDevice* child = port->First(); child != nullptr; child = child->Next())
            if (!FireRemoveSubtree(child))
                return false;
    return true;
}

// Reports from the bottom up: for a controller whose root hub has one device, the order is device,
// root hub, controller. Nothing is deleted here; the caller removes the top object once the result
// is true.
bool TclWinUsbMap::FireRemoveSubtree(clDevice* device) {
    if (device->Type() == DeviceType::UsbHostController) {
        auto* controller = dynamic_cast<clUsbHci*>(device);
        if (controller != nullptr && controller->RootHub() != nullptr &&
            !FireRemoveSubtree(controller->RootHub()))
            return false;
    } else if (device->Type() == DeviceType::UsbHub) {
        auto* hub = dynamic_cast<clUsbHub*>(device);
        if (hub != nullptr && !FireRemoveBelow(hub))
            return false;
    }
    return FireRemove(device);
}

// TclWinUsbHidMap

bool TclWinUsbHidMap::CreateLists() {
    if (!TclWinUsbMap::CreateLists())
        return false;
    return AddList(new (std::nothrow) clWinHidList);
}

// The USB notifications come first, and this one is attempted even if those found no controller
// list.
void TclWinUsbHidMap::RegisterNotifications() {
    TclWinUsbMap::RegisterNotifications();
    auto* hids = dynamic_cast<clWinHidList*>(ListOfType(Tree(), DeviceType::Hid));
    if (hids != nullptr && WindowHandle() != nullptr)
        hids->RegisterNotification(WindowHandle());
}

// A HID is ejected through the USB device it belongs to. When UsbDevice gives null, the call ends
// in the base and returns false.
bool TclWinUsbHidMap::EjectDevice(clDevice* device) {
    if (device != nullptr && device->Type() == DeviceType::Hid)
        if (auto* hid = dynamic_cast<clHid*>(device))
            return EjectDevice(hid->UsbDevice());
    return TclWinUsbMap::EjectDevice(device);
}

// TclWinDiskMap

bool TclWinDiskMap::CreateLists() {
    if (!TclWinUsbHidMap::CreateLists())
        return false;
    return AddList(CreateDiskList());
}

void TclWinDiskMap::RegisterNotifications() {
    TclWinUsbHidMap::RegisterNotifications();
    // Only the NT disk list has this registration, hence the test of the system and the cast that
    // follows.
    if (!IsNtFamily(OsCode()))
        return;
    auto* disks = dynamic_cast<clNtDiskList*>(DiskList());
    if (disks != nullptr && WindowHandle() != nullptr)
        disks->RegisterNotification(WindowHandle());
}

// Passes a disk on to its USB device, which then takes the USB eject path; a disk for which
// UsbDevice gives null is refused with false.
bool TclWinDiskMap::EjectDevice(clDevice* device) {
    if (device != nullptr && device->Type() == DeviceType::Disk)
        if (auto* disk = dynamic_cast<clDisk*>(device))
            return EjectDevice(disk->UsbDevice());
    return TclWinUsbHidMap::EjectDevice(device);
}

// Looked up on each call instead of being stored, so no pointer to the list outlives the tree.
clDiskList* TclWinDiskMap::DiskList() const {
    return dynamic_cast<clDiskList*>(ListOfType(Tree(), DeviceType::Disk));
}
