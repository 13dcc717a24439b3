/*
 * Drives device lists and the tree that holds them through a device double whose answers the test
 * sets, then reads the outcome from counters and links. Tests on a single list cover adding,
 * lookup, presence checks and removal, while the LinkingTest fixture puts a USB list and a disk
 * list into one tree to cover links that cross from list to list. Devices made through AddNew
 * belong to their list, so tests keep plain pointers that are dead once the device is removed.
 * Linking depends on the changed mark of a list, and adding a device raises it, so tests clear it
 * before the step they measure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/objects/Device.h"
#include "library/objects/DeviceTree.h"
#include "library/util/TextHelpers.h"

namespace {

// A device whose presence check, parent links and raw link are set by the test.
class TestDevice : public clDevice {
public:
    // The counter is borrowed, not owned. Null means the deletion is not counted.
    explicit TestDevice(int* deleted = nullptr) : deleted_(deleted) {}
    ~TestDevice() override {
        if (deleted_)
            ++*deleted_;
    }

    bool goneOnCheck = false;
    int checks = 0;
    int closes = 0;
    // The device this one links itself to (a disk's USB device).
    clDevice* wantsParent = nullptr;
    clDevice* parent = nullptr;

    // Each text is handed over as a fresh copy and null stays null, which lets a test build a
    // device without a path or key.
    void SetTexts(const char* p, const char* key) {
        SetPath(p ? DuplicateText(p) : nullptr);
        SetDriverKey(key ? DuplicateText(key) : nullptr);
    }
    // Counts every call and can only turn a device removed. It never makes a removed device
    // present again.
    void CheckPresence() override {
        ++checks;
        if (goneOnCheck)
            SetRemoved(1);
    }
    void CloseHandles() override { ++closes; }
    // True means a new link was made. Offering the parent that is already linked returns false, so
    // a repeated offer does not look like a change.
    bool AttachToParent(clDevice* candidate) override {
        if (candidate != wantsParent || parent == candidate)
            return false;
        parent = candidate;
        return true;
    }
    // The null test is needed because an unlinked device has a null parent, which a null candidate
    // would otherwise match. A successful detach also marks the device removed.
    bool DetachFromParent(clDevice* candidate) override {
        if (parent != candidate || candidate == nullptr)
            return false;
        parent = nullptr;
        SetRemoved(1);
        return true;
    }
    // Closes the handles but keeps the link and the removed flag, unlike DetachFromParent.
    bool ReleaseForParent(clDevice* candidate) override {
        if (parent != candidate || candidate == nullptr)
            return false;
        CloseHandles();
        return true;
    }
    // Only compares pointers and never looks into the device, so it suits a device that is about
    // to be deleted. It clears wantsParent too, or a later offer could compare against a dead
    // address.
    void ForgetDevice(clDevice* device) override {
        if (parent == device)
            parent = nullptr;
        if (wantsParent == device)
            wantsParent = nullptr;
    }

private:
    int* deleted_;
};

class TestList : public clDeviceList {
public:
    explicit TestList(int16_t type = DeviceType::Generic) { listType = type; }
    bool factoryFails = false;
    int listChanges = 0;
    int deleted = 0;

    // AddNew gets its devices from this hook. Null plays the failing factory, and each device made
    // here reports its deletion to this list's counter.
    clVexoObject* CreateChild() override {
        return factoryFails ? nullptr : new TestDevice(&deleted);
    }
    void OnListChanged() override { ++listChanges; }
    // The cast holds because CreateChild makes nothing but TestDevice. The result is used without
    // a null check, so call this only while factoryFails is false.
    TestDevice* Add(const char* path = nullptr, const char* key = nullptr, uint32_t devinst = 0) {
        auto* device = static_cast<TestDevice*>(AddNew());
        device->SetTexts(path, key);
        device->SetDevinst(devinst);
        return device;
    }
};

// A device built directly counts as removed, whereas one made by AddNew is present. Code that
// appends a device by hand has to set the flag itself.
TEST(Device, StartsRemovedUnreportedWithoutNumber) {
    clDevice device;
    EXPECT_EQ(device.IsRemoved(), 1);
    EXPECT_EQ(device.Reported(), 0);
    EXPECT_EQ(device.Number(), -1);
    EXPECT_EQ(device.Devinst(), 0u);
    EXPECT_EQ(device.Type(), DeviceType::Generic);
    EXPECT_EQ(device.Path(), nullptr);
}

TEST(DeviceList, AddNewMakesPresentOwnedDeviceAndMarksChanged) {
    TestList list;
    TestDevice* device = list.Add();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->IsRemoved(), 0);
    EXPECT_EQ(device->Reported(), 0);
    EXPECT_EQ(device->Owner(), &list);
    EXPECT_EQ(list.First(), device);
    EXPECT_EQ(list.Changed(), 1);
    EXPECT_EQ(list.listChanges, 1);
}

TEST(DeviceList, AddNewWithoutDeviceLeavesListAsItWas) {
    TestList list;
    list.factoryFails = true;
    // A failed factory must not raise the changed mark or call OnListChanged, since nothing in the
    // list is different.
    EXPECT_EQ(list.AddNew(), nullptr);
    EXPECT_EQ(list.Changed(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.listChanges, 0);
}

TEST(DeviceList, FindByPathIgnoresCaseAndSkipsRemovedAndPathless) {
    TestList list;
    list.Add(nullptr);
    TestDevice* gone = list.Add("USB#VID_1234#GONE");
    gone->SetRemoved(1);
    TestDevice* disk = list.Add("STORAGE#DISK#1");

    // The queries one character shorter and one longer than the disk's path must both miss, so the
    // whole text has to match and not just a prefix. The pathless device comes first in the list,
    // so each search has to get past it.
    struct Case {
        const char* query;
        clDevice* expected;
    } cases[] = {
        {nullptr, nullptr},
        {"STORAGE#DISK#1", disk},
        {"storage#Disk#1", disk},
        {"STORAGE#DISK#", nullptr},
        {"STORAGE#DISK#12", nullptr},
        {"USB#VID_1234#GONE", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.FindByPath(c.query), c.expected) << (c.query ? c.query : "(null)");
}

TEST(DeviceList, FindByDevinstNeverFindsZeroOrRemoved) {
    TestList list;
    // Devinst 0 is what a device has until it is set, so a search for 0 must miss even though this
    // device holds that value.
    TestDevice* unread = list.Add("A", nullptr, 0);
    TestDevice* present = list.Add("B", nullptr, 7);
    TestDevice* gone = list.Add("C", nullptr, 9);
    gone->SetRemoved(1);
    (void)unread;
    EXPECT_EQ(list.FindByDevinst(0), nullptr);
    EXPECT_EQ(list.FindByDevinst(7), present);
    EXPECT_EQ(list.FindByDevinst(9), nullptr);
    EXPECT_EQ(list.FindByDevinst(8), nullptr);
}

TEST(DeviceList, FindByDriverKeyIgnoresCaseAndSkipsRemoved) {
    TestList list;
    // Both devices carry the same key and the removed one comes first, so the search must go on
    // past it to reach the present one.
    TestDevice* gone = list.Add("A", "{36FC9E60-C465-11CF-8056-444553540000}\\0001");
    gone->SetRemoved(1);
    TestDevice* again = list.Add("B", "{36FC9E60-C465-11CF-8056-444553540000}\\0001");
    EXPECT_EQ(list.FindByDriverKey("{36fc9e60-c465-11cf-8056-444553540000}\\0001"), again);
    EXPECT_EQ(list.FindByDriverKey(nullptr), nullptr);
    EXPECT_EQ(list.FindByDriverKey("{36FC9E60-C465-11CF-8056-444553540000}\\0002"), nullptr);
}

TEST(DeviceList, MarkAllRemovedLeavesChangedMarkAlone) {
    TestList list;
    TestDevice* a = list.Add("A");
    TestDevice* b = list.Add("B");
    list.SetChanged(0);
    list.MarkAllRemoved();
    EXPECT_EQ(a->IsRemoved(), 1);
    EXPECT_EQ(b->IsRemoved(), 1);
    EXPECT_EQ(list.Changed(), 0);
}

TEST(DeviceList, CheckAllPresentMarksChangedWhileARemovedDeviceIsHeld) {
    TestList list;
    TestDevice* a = list.Add("A");
    TestDevice* b = list.Add("B");
    list.SetChanged(0);
    list.CheckAllPresent();
    EXPECT_EQ(list.Changed(), 0);
    EXPECT_EQ(a->checks, 1);

    b->goneOnCheck = true;
    list.CheckAllPresent();
    EXPECT_EQ(b->IsRemoved(), 1);
    EXPECT_EQ(list.Changed(), 1);

    // Reported already: the mark comes back at every pass until it is removed.
    list.SetChanged(0);
    list.CheckAllPresent();
    EXPECT_EQ(list.Changed(), 1);
    // Three passes make three checks: a device already marked removed is still asked each time.
    EXPECT_EQ(b->checks, 3);
}

TEST(DeviceList, IsGone) {
    TestList list;
    TestDevice* present = list.Add("A");
    TestDevice* vanishing = list.Add("B");
    vanishing->goneOnCheck = true;
    // Null counts as gone. For a real device IsGone runs the presence check itself, which is why
    // one call leaves checks at 1.
    EXPECT_TRUE(list.IsGone(nullptr));
    EXPECT_FALSE(list.IsGone(present));
    EXPECT_TRUE(list.IsGone(vanishing));
    EXPECT_EQ(present->checks, 1);
}

TEST(DeviceList, RemoveUnlinksAndDeletesWithoutTouchingChangedMark) {
    TestList list;
    TestDevice* a = list.Add("A");
    TestDevice* b = list.Add("B");
    TestDevice* c = list.Add("C");
    // The three additions raised both the mark and the counter. They are reset so that what
    // follows shows the effect of Remove alone.
    list.SetChanged(0);
    list.listChanges = 0;

    list.Remove(nullptr);
    EXPECT_EQ(list.listChanges, 0);

    list.Remove(b);
    EXPECT_EQ(list.deleted, 1);
    EXPECT_EQ(list.listChanges, 1);
    // Remove tells the list through OnListChanged but leaves the changed mark to its caller.
    EXPECT_EQ(list.Changed(), 0);
    EXPECT_EQ(a->Next(), c);
    EXPECT_EQ(c->Previous(), a);
}

TEST(DeviceList, RemoveIgnoresDeviceOfAnotherList) {
    TestList list, other;
    TestDevice* foreign = other.Add("A");
    // The device is neither unlinked nor deleted, because it is not in the chain of the list that
    // was asked.
    list.Remove(foreign);
    EXPECT_EQ(other.deleted, 0);
    EXPECT_EQ(other.First(), foreign);
}

TEST(DeviceList, IdleAndNextVisitPresentDevicesInChainOrder) {
    struct IdleDevice : clDevice {
        std::vector<int>* log;
        int id;
        IdleDevice(std::vector<int>* l, int i) : log(l), id(i) {}
        void OnIdle() override { log->push_back(id); }
    };
    std::vector<int> log;
    clDeviceList list;
    for (int i = 1; i <= 3; ++i) {
        auto* device = new IdleDevice(&log, i);
        // Append only links the device. SetOwner makes the list delete it, and the flag is set
        // explicitly because a new device starts as removed.
        list.Append(device);
        device->SetOwner(&list);
        device->SetRemoved(i == 2 ? 1 : 0);
    }
    list.IdleDevices();
    // Device 2 is marked removed, so of 1, 2, 3 only 1 and 3 are called.
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
    // The skipped device is still in the chain, so the idle pass does not unlink anything.
    EXPECT_EQ(list.First()->Next()->Next()->Next(), nullptr);
}

// Two lists in a tree: USB devices and disks that link themselves to them.
class LinkingTest : public ::testing::Test {
protected:
    // The USB list is added first, so tree searches reach it before the disks. The tree deletes
    // the lists, so the fixture does not. Both marks are cleared last because Add has raised them.
    void SetUp() override {
        usb = new TestList(DeviceType::UsbHostController);
        disks = new TestList(DeviceType::Disk);
        tree.AddList(usb);
        tree.AddList(disks);
        hub = usb->Add("USB#HUB");
        disk = disks->Add("STORAGE#DISK");
        disk->wantsParent = hub;
        usb->SetChanged(0);
        disks->SetChanged(0);
    }
    clDeviceTree tree;
    TestList* usb = nullptr;
    TestList* disks = nullptr;
    TestDevice* hub = nullptr;
    TestDevice* disk = nullptr;
};

TEST_F(LinkingTest, NothingLinksWhileNeitherListChanged) {
    // The disk already wants the hub as its parent, so the two cleared marks are all that holds
    // the link back.
    tree.LinkAll();
    EXPECT_EQ(disk->parent, nullptr);
}

TEST_F(LinkingTest, ChangedListLinksAndMarksChildListChanged) {
    usb->SetChanged(1);
    tree.LinkAll();
    EXPECT_EQ(disk->parent, hub);
    EXPECT_EQ(disks->Changed(), 1);
}

TEST_F(LinkingTest, RemovedParentDetachesItsChildren) {
    usb->SetChanged(1);
    tree.LinkAll();
    // Cleared after linking so that the 1 at the end can only come from the detach.
    disks->SetChanged(0);
    hub->SetRemoved(1);
    tree.LinkAll();
    EXPECT_EQ(disk->parent, nullptr);
    EXPECT_EQ(disk->IsRemoved(), 1);
    EXPECT_EQ(disks->Changed(), 1);
}

TEST_F(LinkingTest, RemovingParentClearsLinksHeldToIt) {
    usb->SetChanged(1);
    tree.LinkAll();
    ASSERT_EQ(disk->parent, hub);
    // Swept before the links were offered again: the disk still points at it.
    hub->SetRemoved(1);
    disk->SetRemoved(1);
    // The hub and the disk are in different lists, so Remove has to reach across the tree. In the
    // double only ForgetDevice clears wantsParent, so the null there shows that this hook ran and
    // not just a detach.
    usb->Remove(hub);
    EXPECT_EQ(disk->parent, nullptr);
    EXPECT_EQ(disk->wantsParent, nullptr);
}

TEST_F(LinkingTest, RemovingHubClearsLinksToDevicesBelowIt) {
    // A port of the hub holds a USB device, to which the disk is linked.
    auto* port = new TestList();
    // The port list becomes a child owned by the hub, so deleting the hub also deletes the port
    // and the device in it.
    hub->Append(port);
    port->SetOwner(hub);
    TestDevice* below = port->Add("USB#VID_1234#1");
    disk->wantsParent = below;
    usb->SetChanged(1);
    tree.LinkAll();
    tree.LinkList(disks);
    ASSERT_EQ(disk->parent, nullptr) << "only list members are offered";
    // Linked by hand, because LinkAll and LinkList offer the members of a list and not devices
    // nested below them.
    disk->AttachToParent(below);
    ASSERT_EQ(disk->parent, below);

    // The disk points two levels below the hub. Its link must go although the hub itself was never
    // its parent.
    usb->Remove(hub);
    EXPECT_EQ(disk->parent, nullptr);
}

TEST_F(LinkingTest, ReleaseDependantsClosesEverythingBelowDepthFirst) {
    TestDevice* other = disks->Add("STORAGE#OTHER");
    TestList* hids = new TestList(DeviceType::Hid);
    tree.AddList(hids);
    TestDevice* hid = hids->Add("HID#ON_DISK");
    hid->wantsParent = disk; // hangs below the disk in this test
    usb->SetChanged(1);
    hids->SetChanged(1);
    tree.LinkAll();
    ASSERT_EQ(disk->parent, hub);
    ASSERT_EQ(hid->parent, disk);

    // The disk hangs on the hub and the HID on the disk, so each closes once. The hub is only the
    // starting point and keeps its handles, and the unlinked disk is left alone.
    tree.ReleaseDependants(hub);
    EXPECT_EQ(disk->closes, 1);
    EXPECT_EQ(hid->closes, 1);
    EXPECT_EQ(other->closes, 0);
    EXPECT_EQ(hub->closes, 0);
    // Null is accepted and does nothing.
    tree.ReleaseDependants(nullptr);
}

TEST_F(LinkingTest, TreeLookupsMarkOneDeviceInTheFirstListThatHasIt) {
    TestDevice* twin = disks->Add("USB#HUB"); // same path in a later list
    // Two lists hold this path. Only the device in the earlier list is marked, and only that list
    // is marked changed.
    tree.MarkRemovedByPath("usb#hub");
    EXPECT_EQ(hub->IsRemoved(), 1);
    EXPECT_EQ(usb->Changed(), 1);
    EXPECT_EQ(twin->IsRemoved(), 0);

    disks->SetChanged(0);
    tree.MarkRemovedByPath("NOBODY");
    // The disk's devinst is still 0 here, so this also checks that 0 does not pick a device whose
    // number was never set.
    tree.MarkRemovedByDevinst(0);
    EXPECT_EQ(disks->Changed(), 0);
    EXPECT_EQ(disk->IsRemoved(), 0);

    disk->SetDevinst(42);
    tree.MarkRemovedByDevinst(42);
    EXPECT_EQ(disk->IsRemoved(), 1);
    EXPECT_EQ(disks->Changed(), 1);
}

TEST_F(LinkingTest, QueryRemoveOnlyClosesHandles) {
    disk->SetDevinst(5);
    tree.QueryRemoveByPath("storage#disk");
    tree.QueryRemoveByDevinst(5);
    // One close for each of the two queries. The device stays present, since a query only asks
    // whether removal may happen.
    EXPECT_EQ(disk->closes, 2);
    EXPECT_EQ(disk->IsRemoved(), 0);
    EXPECT_EQ(disks->Changed(), 0);
}

TEST(DeviceTree, DeletesListsLastFirstSoLinkedDevicesGoFirst) {
    std::vector<std::string> log;
    struct Logged : clDevice {
        std::vector<std::string>* log;
        explicit Logged(std::vector<std::string>* l) : log(l) {}
        // Path() can still be read here because the base part of the object is destroyed after
        // this body.
        ~Logged() override { log->push_back(Path()); }
    };
    auto* tree = new clDeviceTree;
    // The lists are added in the order USB, HID, DISK and must be deleted in reverse, so a device
    // that links to a USB device is gone before its target.
    for (const char* name : {"USB", "HID", "DISK"}) {
        auto* list = new clDeviceList;
        tree->AddList(list);
        auto* device = new Logged(&log);
        device->SetPath(DuplicateText(name));
        list->Append(device);
        device->SetOwner(list);
    }
    delete tree;
    EXPECT_EQ(log, (std::vector<std::string>{"DISK", "HID", "USB"}));
}

TEST_F(LinkingTest, ListOfType) {
    auto* second = new TestList(DeviceType::Disk);
    tree.AddList(second);
    // With two lists of the same type the one added first is returned.
    EXPECT_EQ(tree.ListOfType(DeviceType::Disk), disks);
    EXPECT_EQ(tree.ListOfType(DeviceType::Hid), nullptr);
    // The free function takes a null tree and answers null, so callers need no check of their own.
    EXPECT_EQ(ListOfType(nullptr, DeviceType::Disk), nullptr);
    EXPECT_EQ(ListOfType(&tree, DeviceType::UsbHostController), usb);
}

TEST_F(LinkingTest, MarkAllRemovedCoversEveryList) {
    tree.MarkAllRemoved();
    EXPECT_EQ(hub->IsRemoved(), 1);
    EXPECT_EQ(disk->IsRemoved(), 1);
}

} // namespace
