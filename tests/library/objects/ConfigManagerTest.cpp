/*
 * Runs the device-node helpers (walking, ancestry, text properties, child lookup, ejecting) and
 * the raw Cm wrappers beneath them against a simulated machine. The fixture builds a small tree of
 * devnodes and then binds the configuration manager; its teardown unbinds and expects the module's
 * load count back at zero. Tests that must change the machine before binding, or run with nothing
 * bound, build their own Machine. Scenarios for other Windows versions run as functions in
 * death-test children and report the failed step through the exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/objects/ConfigManager.h"
#include "library/util/TextHelpers.h"
#include "sim/SimMachine.h"

namespace {

using vexo::sim::SimMachine;

const char kHcKey[] = "{36FC9E60-C465-11CF-8056-444553540000}\\0000";
const char kHubKey[] = "{36FC9E60-C465-11CF-8056-444553540000}\\0001";
const char kDeviceKey[] = "{36FC9E60-C465-11CF-8056-444553540000}\\0002";
const char kDiskKey[] = "{4D36E967-E325-11CE-BFC1-08002BE10318}\\0003";

// root - controller - hub - (device - disk, second device)
struct Machine {
    SimMachine sim;
    DEVINST hc, hub, device, disk, second;
    Machine() {
        sim.Install();
        hc = sim.AddDevnode(sim.Root(), "PCI\\VEN_8086&DEV_24C2\\3&1");
        hub = sim.AddDevnode(hc, "USB\\ROOT_HUB\\4&2");
        device = sim.AddDevnode(hub, "USB\\VID_1234&PID_5678\\0001");
        disk = sim.AddDevnode(device, "USBSTOR\\DISK&VEN_X\\0001&0");
        // Gets no property at all, so it serves as the child without a driver key, and it is
        // reachable from the hub only as the sibling of device.
        second = sim.AddDevnode(hub, "USB\\VID_1234&PID_9999\\0002");
        sim.SetProperty(hc, CM_DRP_DRIVER, kHcKey);
        sim.SetProperty(hc, CM_DRP_DEVICEDESC, "USB Universal Host Controller");
        sim.SetProperty(hub, CM_DRP_DRIVER, kHubKey);
        sim.SetProperty(device, CM_DRP_DRIVER, kDeviceKey);
        sim.SetProperty(disk, CM_DRP_DRIVER, kDiskKey);
        sim.SetProperty(disk, CM_DRP_FRIENDLYNAME, "Test USB Device");
    }
};

class ConfigManagerTest : public ::testing::Test {
protected:
    // The member m is built before SetUp runs, so the simulation is installed by the time of the
    // bind. A failed assertion here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(BindConfigManager()); }
    void TearDown() override {
        UnbindConfigManager();
        // One unbind must be enough even after BindsOnceFromSetupApi, which binds a second time; a
        // bind that counted its calls would leave the module loaded.
        EXPECT_EQ(m.sim.Modules().LoadCount(SimMachine::kConfigManagerNt), 0);
    }
    Machine m;
};

// Takes over the block a helper returned: copies the text, then frees the block, so a comparison
// can use the result without leaking. A null becomes "(null)", which lets one EXPECT_EQ check for
// a missing text too.
std::string Take(char* text) {
    std::string s = text ? text : "(null)";
    FreeBlock(text);
    return s;
}

TEST_F(ConfigManagerTest, BindsOnceFromSetupApi) {
    // SetUp has already bound, so this is the second call: it answers true and the load count
    // stays at 1.
    EXPECT_TRUE(BindConfigManager());
    EXPECT_EQ(m.sim.Modules().LoadCount(SimMachine::kConfigManagerNt), 1);
    EXPECT_EQ(m.sim.Modules().LoadCount(SimMachine::kConfigManager9x), 0);
}

TEST_F(ConfigManagerTest, Walking) {
    EXPECT_EQ(FirstChildOf(m.hub), m.device);
    EXPECT_EQ(NextSiblingOf(m.device), m.second);
    EXPECT_EQ(NextSiblingOf(m.second), 0u);
    EXPECT_EQ(FirstChildOf(m.second), 0u);
    EXPECT_EQ(ParentOf(m.disk), m.device);
    EXPECT_EQ(ParentOf(m.sim.Root()), 0u);
    // A handle that AddDevnode never gave the fixture ends the walk with 0, the same answer as a
    // node without children.
    EXPECT_EQ(FirstChildOf(0xDEAD), 0u);
}

TEST_F(ConfigManagerTest, Ancestry) {
    // Covers several levels (controller to disk passes hub and device), then the negatives: a node
    // is not below itself, the relation does not hold upwards or between siblings, and an unknown
    // ancestor has nothing below it.
    struct Case {
        DEVINST ancestor, devnode;
        bool below;
    } cases[] = {
        {m.hc, m.hub, true},       {m.hc, m.disk, true},        {m.hub, m.second, true},
        {m.hc, m.hc, false},       {m.disk, m.disk, false},     {m.disk, m.hc, false},
        {m.second, m.disk, false}, {m.device, m.second, false}, {0xDEAD, m.disk, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDescendant(c.ancestor, c.devnode), c.below)
            << c.ancestor << " above " << c.devnode;
}

TEST_F(ConfigManagerTest, TextProperties) {
    EXPECT_EQ(Take(DriverKeyOf(m.disk)), kDiskKey);
    EXPECT_EQ(Take(FriendlyNameOf(m.disk)), "Test USB Device");
    EXPECT_EQ(Take(DeviceDescriptionOf(m.hc)), "USB Universal Host Controller");
    // The disk has a friendly name but no description, and the helper does not substitute one for
    // the other.
    EXPECT_EQ(Take(DeviceDescriptionOf(m.disk)), "(null)");
    EXPECT_EQ(Take(DriverKeyOf(0)), "(null)");
    EXPECT_EQ(Take(DriverKeyOf(0xDEAD)), "(null)");
    EXPECT_EQ(Take(DeviceIdOf(m.disk)), "USBSTOR\\DISK&VEN_X\\0001&0");
    EXPECT_EQ(Take(DeviceIdOf(0xDEAD)), "(null)");
}

TEST_F(ConfigManagerTest, LongAndUnterminatedTextsEndWithinTheirBlock) {
    // Far longer than the 200 characters of MAX_DEVICE_ID_LEN, so a buffer of that fixed size
    // would cut the ID.
    std::string longId(5000, 'I');
    DEVINST odd = m.sim.AddDevnode(m.hub, longId);
    std::vector<BYTE> raw = {'N', 'O', 'E', 'N', 'D'}; // no terminator
    m.sim.Devnodes().SetPropertyBytes(odd, CM_DRP_FRIENDLYNAME, raw);
    std::string longKey(100000, 'K');
    m.sim.SetProperty(odd, CM_DRP_DRIVER, longKey);

    EXPECT_EQ(Take(DeviceIdOf(odd)), longId);
    EXPECT_EQ(Take(FriendlyNameOf(odd)), "NOEND");
    EXPECT_EQ(Take(DriverKeyOf(odd)), longKey);
    ULONG size = 0;
    uint8_t* block = DevnodeProperty(odd, CM_DRP_FRIENDLYNAME, &size);
    // The size counts the five stored bytes and no terminator, so a caller that treats the block
    // as text must not take it as a length including one.
    EXPECT_EQ(size, 5u);
    FreeBlock(block);
}

TEST_F(ConfigManagerTest, FindChildByDriverKeyLooksAtDirectChildrenOnly) {
    // Lower-casing turns {36FC9E60-...} into {36fc9e60-...}; finding the device with it shows that
    // keys match regardless of case.
    std::string lower = kDeviceKey;
    for (char& c : lower)
        c = char(tolower(c));
    EXPECT_EQ(FindChildByDriverKey(m.hub, lower.c_str()), m.device);
    // The disk carries this key but sits one level further down, below device, so a search of the
    // hub's children must miss it.
    EXPECT_EQ(FindChildByDriverKey(m.hub, kDiskKey), 0u);
    EXPECT_EQ(FindChildByDriverKey(m.hc, kHubKey), m.hub);
    // A null key must not match the second child, whose own driver key is null as well.
    EXPECT_EQ(FindChildByDriverKey(m.hub, nullptr), 0u);
    // The second child has no driver key at all.
    EXPECT_EQ(FindChildByDriverKey(m.hub, "X"), 0u);
}

TEST_F(ConfigManagerTest, EjectOnNtReportsTheRefusal) {
    m.sim.Devnodes().SetVetoRemoval(m.device, true);
    EXPECT_FALSE(EjectDevnode(m.device));
    EXPECT_TRUE(m.sim.Devnodes().Exists(m.device));
    EXPECT_TRUE(EjectDevnode(m.second));
    EXPECT_FALSE(m.sim.Devnodes().Exists(m.second));
    // The refused and the granted ejection are both recorded, one request for each. On 9x a single
    // ejection leaves two.
    EXPECT_EQ(m.sim.Devnodes().RemovalRequests().size(), 2u);
}

TEST(ConfigManagerMissing, MissingEntryPointGivesTheFailureValue) {
    Machine m;
    // Has to come before the bind, which still succeeds with this one function absent.
    m.sim.Modules().RemoveEntryPoint(SimMachine::kConfigManagerNt, "CM_Get_Sibling");
    ASSERT_TRUE(BindConfigManager());
    DEVINST sibling = 0;
    EXPECT_EQ(CmGetSibling(&sibling, m.device, 0), CONFIGRET(-1));
    EXPECT_EQ(NextSiblingOf(m.device), 0u);
    // Only what needs the sibling fails: the first child is still found.
    EXPECT_TRUE(IsDescendant(m.hub, m.device));
    // The hub's first child is device, so second can be reached only by a sibling step, and that
    // step now fails.
    EXPECT_FALSE(IsDescendant(m.hub, m.second));
    EXPECT_EQ(FirstChildOf(m.hub), m.device);
    EXPECT_EQ(FindChildByDriverKey(m.hub, kDeviceKey), m.device);
    // No fixture cleans up here, and the binding is shared by the free functions, so it would
    // otherwise outlast this Machine.
    UnbindConfigManager();
}

TEST(ConfigManagerMissing, UnboundWrappersGiveTheFailureValue) {
    Machine m;
    // Puts the wrappers into the unbound state whatever ran before; a Machine alone does not bind
    // them.
    UnbindConfigManager();
    DEVINST devnode = 0;
    ULONG value = 0;
    char text[8];
    EXPECT_EQ(CmGetDevNodeStatus(&value, &value, m.hub, 0), CONFIGRET(-1));
    EXPECT_EQ(CmGetChild(&devnode, m.hub, 0), CONFIGRET(-1));
    EXPECT_EQ(CmGetParent(&devnode, m.hub, 0), CONFIGRET(-1));
    EXPECT_EQ(CmGetDeviceIdA(m.hub, text, sizeof(text), 0), CONFIGRET(-1));
    EXPECT_EQ(CmGetDeviceIdSize(&value, m.hub, 0), CONFIGRET(-1));
    EXPECT_EQ(CmRequestDeviceEjectA(m.hub, nullptr, nullptr, 0, 0), CONFIGRET(-1));
    EXPECT_EQ(CmQueryAndRemoveSubTreeA(m.hub, nullptr, nullptr, 0, 0), CONFIGRET(-1));
    EXPECT_EQ(CmQueryRemoveSubTree(m.hub, 0), CONFIGRET(-1));
    EXPECT_EQ(CmRemoveSubTree(m.hub, 0), CONFIGRET(-1));
    EXPECT_EQ(CmGetDevNodeRegistryPropertyA(m.hub, CM_DRP_DRIVER, nullptr, nullptr, &value, 0),
              CONFIGRET(-1));
    EXPECT_EQ(FirstChildOf(m.hub), 0u);
    EXPECT_FALSE(IsDescendant(m.hc, m.hub));
    // Compared directly instead of through Take, because a null result leaves no block to free.
    EXPECT_EQ(DeviceIdOf(m.hub), nullptr);
    EXPECT_EQ(DriverKeyOf(m.hub), nullptr);
    EXPECT_FALSE(EjectDevnode(m.hub));
}

// The generation code is kept for the process: these run in one of their own.
int UnknownWindows() {
    // Each nonzero return names the step that failed, and it becomes the exit code of the child
    // process.
    Machine m;
    m.sim.FailVersionQuery(true);
    if (BindConfigManager())
        return 1;
    // An unknown version must fail before any module is loaded, so the total is checked and not
    // just the two configuration manager counts.
    if (m.sim.Modules().LoadsTotal() != 0)
        return 2;
    if (FirstChildOf(m.hub) != 0 || EjectDevnode(m.hub))
        return 3;
    return 0;
}

int Windows98() {
    Machine m;
    // Platform VER_PLATFORM_WIN32_WINDOWS with 4.10 is Windows 98. It must be set before the bind,
    // which picks the module by version.
    m.sim.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    if (!BindConfigManager())
        return 1;
    if (m.sim.Modules().LoadCount(SimMachine::kConfigManager9x) != 1 ||
        m.sim.Modules().LoadCount(SimMachine::kConfigManagerNt) != 0)
        return 2;
    if (!IsDescendant(m.hc, m.disk))
        return 3;
    // Refused or not, the 9x removal answers true, after a query and a removal.
    m.sim.Devnodes().SetVetoRemoval(m.device, true);
    // The veto leaves the device in place although the call answers true, so on 9x the result
    // alone does not tell whether the device is gone.
    if (!EjectDevnode(m.device) || !m.sim.Devnodes().Exists(m.device))
        return 4;
    // Must be checked before second is ejected below, since that ejection makes requests of its
    // own and the count of 2 would no longer hold.
    const auto& requests = m.sim.Devnodes().RemovalRequests();
    if (requests.size() != 2 || requests[0].call != "query" || requests[1].call != "remove")
        return 5;
    if (!EjectDevnode(m.second) || m.sim.Devnodes().Exists(m.second))
        return 6;
    UnbindConfigManager();
    return m.sim.Modules().LoadCount(SimMachine::kConfigManager9x) == 0 ? 0 : 7;
}

// Googletest runs suites whose names end in DeathTest ahead of the others. Keeping that ending
// matters where the child inherits the parent's memory: a generation code cached by an earlier
// bind would come along with it.
TEST(ConfigManagerDeathTest, UnknownWindowsLoadsNothing) {
    EXPECT_EXIT(std::exit(UnknownWindows()), testing::ExitedWithCode(0), "");
}

TEST(ConfigManagerDeathTest, Windows9xUsesCfgMgr32) {
    EXPECT_EXIT(std::exit(Windows98()), testing::ExitedWithCode(0), "");
}

} // namespace
