// Device-change maps: the device tree kept in step with the machine through
// the hidden device-change window. Device events only mark devices, enumerate
// and close handles; the owner hears of additions and removals only inside
// ProcessChanges, which it calls at a moment of its choosing. A device that
// went away is reported there and then deleted; one that comes back is a new
// object.
//
// TclWinMap is the base; each derived map adds one list: TclWinUsbMap the
// USB host controllers with their hubs, ports and devices, TclWinUsbHidMap
// the HID devices, TclWinDiskMap the disks.
#pragma once

#include <cstdint>

#include "library/maps/WinMessage.h"
#include "library/objects/DeviceTree.h"
#include "platform/vcl/Method.h"

class clUsbHub;
class clUsbPort;
class clDiskList;

// The owner's add and remove callbacks: (device).
using TDeviceCallback = vcl::TMethod<void(clDevice*)>;
// A port whose changed mark is set: (port).
using TPortCallback = vcl::TMethod<void(clUsbPort*)>;

class TclWinMap : public vcl::TObject {
public:
    // Enables the process privileges and binds the configuration manager.
    TclWinMap();
    // Deletes the tree with every device, closes the window, releases the
    // configuration manager and the privileges.
    ~TclWinMap() override;

    // Called after the map's own handling of every window message.
    TWindowMessageEvent OnWindowMessage;
    TDeviceCallback OnAdd;
    TDeviceCallback OnRemove;

    // Tree, window, lists, first refresh, first report (the devices present
    // now reach OnAdd here), window hooks, notifications. False when the tree,
    // the window object or a list cannot be made, and on a second call; what
    // was made stays for the destructor.
    bool StartMap();
    // Links the lists, then reports every changed list's devices: new ones to
    // OnAdd once, removed ones to OnRemove, after which they are deleted.
    void ProcessChanges();
    void VisitList(clDeviceList* list);

    virtual void OnArrival(std::uintptr_t value, int kind);
    virtual void OnRemoveComplete(std::uintptr_t value, int kind);
    virtual void OnQueryRemove(std::uintptr_t value, int kind);
    virtual bool CreateLists();
    virtual void RegisterNotifications();
    // True when OnRemove was called.
    virtual bool FireRemove(clDevice* device);
    // True when the device counts as reported (its reported mark after OnAdd).
    virtual bool FireAdd(clDevice* device);
    virtual void VisitDevice(clDeviceList* list, clDevice* device);
    virtual bool EjectDevice(clDevice* device);

    clDeviceTree* Tree() const { return tree; }
    TclWinMessage* MessageWindow() const { return window; }

protected:
    // Appends a list to the tree, the tree as its owner; false for none.
    bool AddList(clDeviceList* list);
    // The window's handle, or null.
    HWND WindowHandle() const;

private:
    void HookMessages();
    void DeleteTree();
    void CloseMessageWindow();

    // Bound to the window.
    void HandleWindowMessage(vcl::TObject* sender, vcl::TMessage& message);
    void HandleDeviceEvent(vcl::TObject* sender, std::uintptr_t value, int action, int kind);
    void HandleSettled(vcl::TObject* sender);
    void HandleQuietTick(vcl::TObject* sender);

    clDeviceTree* tree;
    TclWinMessage* window;
};

class TclWinUsbMap : public TclWinMap {
public:
    // Nothing in the monitor sets it.
    TPortCallback OnPortChanged;

    bool CreateLists() override;
    void RegisterNotifications() override;
    // Host controllers are walked down to every port; other devices as in the base.
    void VisitDevice(clDeviceList* list, clDevice* device) override;
    bool EjectDevice(clDevice* device) override;

private:
    void VisitHostController(clDeviceList* list, clDevice* device);
    void VisitHub(clDeviceList* list, clUsbHub* hub);
    void VisitPort(clDeviceList* list, clUsbPort* port);
    // OnRemove for everything below the hub, deepest first; false at the
    // first refusal.
    bool FireRemoveBelow(clUsbHub* hub);
    // OnRemove for everything below the object, then for the object itself.
    bool FireRemoveSubtree(clDevice* device);
};

class TclWinUsbHidMap : public TclWinUsbMap {
public:
    bool CreateLists() override;
    void RegisterNotifications() override;
    bool EjectDevice(clDevice* device) override;
};

class TclWinDiskMap : public TclWinUsbHidMap {
public:
    // False when this Windows has no disk list.
    bool CreateLists() override;
    // Disk-class notifications on the NT family only; the Windows 9x family
    // finds disks through the settling refresh.
    void RegisterNotifications() override;
    bool EjectDevice(clDevice* device) override;

    // The disk list of the tree, or null before StartMap.
    clDiskList* DiskList() const;
};
