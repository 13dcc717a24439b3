// The disk map on each family of Windows. The operating-system code is kept
// for the process, so each family runs in a process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "library/disks/W98Disk.h"
#include "sim/disks/SimVexoDisk.h"
#include "tests/library/maps/MapFixture.h"

namespace {

using vexo::sim::SimMachine;

bool HasDiskNotification(const SimMachine& machine) {
    for (const auto& entry : machine.Notifications()) {
        const auto& filter = entry.second.filter;
        const size_t offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_classguid);
        if (filter.size() >= offset + sizeof(GUID) &&
            std::memcmp(filter.data() + offset, &kDiskInterfaceClass, sizeof(GUID)) == 0)
            return true;
    }
    return false;
}

// Windows 98: the VxD's disk list, no disk notifications; a disk found
// missing by the settling refresh is reported removed.
int Win9xSequence() {
    SimMachine machine;
    machine.Install();
    machine.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    vexo::sim::AddHidDll(machine);
    vcl::TManualTimers timers;
    vcl::TimerService* previous = vcl::InstallTimers(&timers);
    int result = 0;
    {
        vexo::sim::SimVexoDisk vxd(machine);
        const uint8_t* record = vxd.AddDisk(vexo::sim::SimVexoDisk::Disk{});
        MapOwner owner;
        TclWinDiskMap map;
        map.OnAdd = TDeviceCallback(&owner, &MapOwner::Added);
        map.OnRemove = TDeviceCallback(&owner, &MapOwner::Removed);
        owner.asking = true;
        const bool started = map.StartMap();
        owner.asking = false;
        if (!started)
            result = 1;
        else if (dynamic_cast<clW98DiskList*>(map.DiskList()) == nullptr)
            result = 2;
        else if (owner.Take("disk").size() != 1)
            result = 3;
        else if (machine.Notifications().size() != 4 || HasDiskNotification(machine))
            result = 4;
        if (result == 0) {
            vxd.RemoveDisk(record);
            SendMessageA(map.MessageWindow()->WindowHandle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED,
                         0);
            timers.Advance(1000);
            owner.asking = true;
            map.ProcessChanges();
            owner.asking = false;
            const Texts reports = owner.Take("disk");
            if (reports.size() != 1 || reports[0][0] != '-' || map.DiskList()->First() != nullptr)
                result = 5;
        }
        if (owner.unasked != 0 || owner.nested != 0)
            result = 6;
    }
    vcl::InstallTimers(previous);
    vexo::sim::ReleaseParsedData();
    return result;
}

TEST(WinMapFamilyDeathTest, Windows98FindsDisksThroughTheSettlingRefresh) {
    EXPECT_EXIT(std::exit(Win9xSequence()), testing::ExitedWithCode(0), "");
}

// NT family: the disk class is registered on the window too.
int NtSequence() {
    SimMachine machine;
    machine.Install();
    machine.SetVersion(VER_PLATFORM_WIN32_NT, 6, 1);
    vexo::sim::AddHidDll(machine);
    TclWinDiskMap map;
    if (!map.StartMap())
        return 1;
    if (dynamic_cast<clNtDiskList*>(map.DiskList()) == nullptr)
        return 2;
    if (machine.Notifications().size() != 5 || !HasDiskNotification(machine))
        return 3;
    // Once only.
    if (map.StartMap() || machine.Notifications().size() != 5)
        return 4;
    vexo::sim::ReleaseParsedData();
    return 0;
}

TEST(WinMapFamilyDeathTest, NtFamilyRegistersTheDiskClass) {
    EXPECT_EXIT(std::exit(NtSequence()), testing::ExitedWithCode(0), "");
}

// An unknown Windows has no disk list: the start fails, nothing is reported,
// and the destructor releases what the start made.
int UnknownSequence() {
    SimMachine machine;
    machine.Install();
    machine.FailVersionQuery(true);
    vexo::sim::AddHidDll(machine);
    MapOwner owner;
    HWND window = nullptr;
    {
        TclWinDiskMap map;
        map.OnAdd = TDeviceCallback(&owner, &MapOwner::Added);
        if (map.StartMap())
            return 1;
        if (map.DiskList() != nullptr || map.MessageWindow() == nullptr)
            return 2;
        window = map.MessageWindow()->WindowHandle();
    }
    if (!owner.reports.empty() || !machine.Notifications().empty() || window != nullptr)
        return 3;
    vexo::sim::ReleaseParsedData();
    return 0;
}

TEST(WinMapFamilyDeathTest, UnknownWindowsHasNoMap) {
    EXPECT_EXIT(std::exit(UnknownSequence()), testing::ExitedWithCode(0), "");
}

} // namespace
