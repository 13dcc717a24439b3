/*
 * Checks that the simulated machine answers device calls the way Windows does, down to error
 * codes, sizes and handle rules, because code tested on it relies on those answers. Each test gets
 * a new machine from the fixture, installed as the current device layer, and fills it with
 * devnodes, interfaces, devices or registry keys. It then calls the machine's counterparts of the
 * Windows functions and compares results and last errors. Counters such as open sets, open handles
 * and open keys show that everything acquired was given back. Small helpers stand in for a disk
 * that logs its transfers and for a window that logs the device broadcasts it hears.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/SimMachine.h"
#include "sim/SimPlainDevice.h"
#include "sim/SimSeekable.h"
#include "sim/SimVexoDevi.h"
#include "sim/usb/SimHid.h"

namespace {

using namespace vexo::sim;

// The two classes differ in their first field only, so an interface can be told apart by the GUID
// alone.
const GUID kClass = {0x12345678, 0x1111, 0x2222, {0, 1, 2, 3, 4, 5, 6, 7}};
const GUID kOther = {0x87654321, 0x1111, 0x2222, {0, 1, 2, 3, 4, 5, 6, 7}};

// The caller must name F, as it cannot be deduced. A name the module lacks gives null, which the
// tests assert against before calling.
template <typename F> F EntryPoint(SimMachine& machine, const char* name) {
    HMODULE module = machine.LoadLibraryA(SimMachine::kConfigManagerNt);
    FARPROC entry = machine.GetProcAddress(module, name);
    // The module is released at once; the entry point is still called afterwards, as the simulated
    // functions do not go away with the load count.
    machine.FreeLibrary(module);
    // The step through void (*)() converts between unrelated function types without a compiler
    // warning.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(entry));
}

class MachineTest : public ::testing::Test {
protected:
    // Entry points such as CM_Get_Device_IDA take no machine argument and answer from whichever
    // machine is installed, so this has to come before any of them is called.
    void SetUp() override { machine.Install(); }
    SimMachine machine;
};

TEST_F(MachineTest, InterfaceSetsFollowSetupApiRules) {
    DEVINST a = machine.AddDevnode(machine.Root(), "A");
    DEVINST b = machine.AddDevnode(machine.Root(), "B");
    machine.AddInterface(kClass, "\\\\?\\a#1", a);
    machine.AddInterface(kClass, "\\\\?\\b#1", b);
    // An interface of another class on the same devnode: it must not show up in the set, or index
    // 2 below would find something.
    machine.AddInterface(kOther, "\\\\?\\other", a);

    // Without DIGCF_DEVICEINTERFACE the class is not taken as an interface class, and no set is
    // made.
    EXPECT_EQ(machine.SetupDiGetClassDevsA(&kClass, nullptr, nullptr, DIGCF_ALLCLASSES),
              INVALID_HANDLE_VALUE);
    HDEVINFO set = machine.SetupDiGetClassDevsA(&kClass, nullptr, nullptr,
                                                DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);

    SP_DEVICE_INTERFACE_DATA data{};
    // A wrong structure size is refused with an error of its own. In a 32-bit build the structure
    // has 28 bytes; 32 is its size in a 64-bit build, so this check presumes a 32-bit one.
    data.cbSize = 32;
    EXPECT_FALSE(machine.SetupDiEnumDeviceInterfaces(set, nullptr, &kClass, 0, &data));
    EXPECT_EQ(machine.GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
    data.cbSize = sizeof(data);
    // Index 1 is the second interface added, b's, and the record filled in here is the one the
    // detail calls below work on.
    ASSERT_TRUE(machine.SetupDiEnumDeviceInterfaces(set, nullptr, &kClass, 1, &data));
    EXPECT_FALSE(machine.SetupDiEnumDeviceInterfaces(set, nullptr, &kClass, 2, &data));
    EXPECT_EQ(machine.GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));

    // Two calls: the size first, then the record with its fixed part's size.
    DWORD required = 0;
    EXPECT_FALSE(
        machine.SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
    EXPECT_EQ(machine.GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // Four bytes for cbSize, then the seven characters of "\\?\b#1" and the terminator.
    EXPECT_EQ(required, 4u + 8u);
    std::vector<BYTE> block(required);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(block.data());
    // The record's cbSize must be that of the fixed part, 5 bytes in a 32-bit build, not the 12 of
    // the whole block; 8 is the 64-bit value and is refused.
    detail->cbSize = 8;
    EXPECT_FALSE(
        machine.SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr));
    EXPECT_EQ(machine.GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // With cbSize now right, a block one byte short, 11 instead of 12, fails for its length alone.
    EXPECT_FALSE(machine.SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required - 1, nullptr,
                                                          nullptr));
    EXPECT_EQ(machine.GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    ASSERT_TRUE(
        machine.SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, &device));
    EXPECT_STREQ(detail->DevicePath, "\\\\?\\b#1");
    EXPECT_EQ(device.DevInst, b);

    // The devices of the set, newest devnode first.
    ASSERT_TRUE(machine.SetupDiEnumDeviceInfo(set, 0, &device));
    // The order is the reverse of the interface list, where b came second: b was added last and is
    // device 0 here.
    EXPECT_EQ(device.DevInst, b);
    EXPECT_FALSE(machine.SetupDiEnumDeviceInfo(set, 2, &device));
    EXPECT_EQ(machine.GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));

    EXPECT_TRUE(machine.SetupDiDestroyDeviceInfoList(set));
    // Destroying a set twice fails, and the count of open sets stays at 0.
    EXPECT_FALSE(machine.SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(machine.Interfaces().OpenSets(), 0u);

    // An unplugged devnode's interface is no longer present.
    machine.Unplug(a);
    set = machine.SetupDiGetClassDevsA(&kClass, nullptr, nullptr,
                                       DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // With a gone, only b's interface is left at index 0, so index 1, which worked before, finds
    // nothing.
    EXPECT_FALSE(machine.SetupDiEnumDeviceInterfaces(set, nullptr, &kClass, 1, &data));
    machine.SetupDiDestroyDeviceInfoList(set);
}

TEST_F(MachineTest, ConfigManagerAnswersLikeWindows) {
    auto getId =
        EntryPoint<CONFIGRET(WINAPI*)(DEVINST, PCHAR, ULONG, ULONG)>(machine, "CM_Get_Device_IDA");
    auto getProperty = EntryPoint<CONFIGRET(WINAPI*)(DEVINST, ULONG, PULONG, PVOID, PULONG, ULONG)>(
        machine, "CM_Get_DevNode_Registry_PropertyA");
    ASSERT_NE(getId, nullptr);
    ASSERT_NE(getProperty, nullptr);
    DEVINST node = machine.AddDevnode(machine.Root(), "USB\\X");
    char id[8];
    // The filling shows which bytes the call writes and which it leaves alone.
    std::memset(id, '*', sizeof(id));
    // A buffer of exactly the id's length: success without a terminator.
    EXPECT_EQ(getId(node, id, 5, 0), CONFIGRET(CR_SUCCESS));
    // The id has five characters, so the sixth byte is still the filling. A caller has to leave
    // room for a terminator and set it itself.
    EXPECT_EQ(std::string(id, 6), "USB\\X*");
    EXPECT_EQ(getId(node, id, 3, 0), CONFIGRET(CR_BUFFER_SMALL));
    // A devnode number that was never handed out, tried with a buffer large enough, so that the
    // node is the only thing wrong.
    EXPECT_EQ(getId(node + 100, id, 8, 0), CONFIGRET(CR_INVALID_DEVNODE));

    machine.SetProperty(node, CM_DRP_DRIVER, "KEY");
    ULONG size = 0;
    EXPECT_EQ(getProperty(node, CM_DRP_DRIVER, nullptr, nullptr, &size, 0),
              CONFIGRET(CR_BUFFER_SMALL));
    // Three characters and the terminator: a property's size counts the terminator, unlike the id
    // above.
    EXPECT_EQ(size, 4u);
    size = 0;
    // A property never set is told apart from a buffer too small, even when no buffer is passed.
    EXPECT_EQ(getProperty(node, CM_DRP_FRIENDLYNAME, nullptr, nullptr, &size, 0),
              CONFIGRET(CR_NO_SUCH_VALUE));

    // With no machine installed the entry points fail.
    vexo::DeviceSeam* mine = vexo::InstallDevices(nullptr);
    // The same pointer that worked above now fails, which shows that the machine is looked up at
    // each call and not bound to the entry point.
    EXPECT_EQ(getId(node, id, 8, 0), CONFIGRET(CR_FAILURE));
    // The fixture's machine is put back, so the test leaves things as SetUp made them.
    vexo::InstallDevices(mine);
}

TEST_F(MachineTest, ModulesAndMissingEntryPoints) {
    // This module exists only after AddHidDll, which this test does not call.
    EXPECT_EQ(machine.LoadLibraryA("HID.DLL"), nullptr);
    EXPECT_EQ(machine.GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    // Imitates a Windows version that lacks one function, so that callers' fallbacks can be
    // tested. Other entry points of the module stay, as CM_Get_Sibling shows.
    machine.Modules().RemoveEntryPoint("setupapi.dll", "CM_Get_Child");
    HMODULE module = machine.LoadLibraryA("setupapi.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(machine.GetProcAddress(module, "CM_Get_Child"), nullptr);
    EXPECT_EQ(machine.GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_NE(machine.GetProcAddress(module, "CM_Get_Sibling"), nullptr);
    // Loaded in lower case and counted in upper case: module names ignore case.
    EXPECT_EQ(machine.Modules().LoadCount("SETUPAPI.DLL"), 1);
    EXPECT_TRUE(machine.FreeLibrary(module));
    // The single load has been given back already, so there is nothing more to free.
    EXPECT_FALSE(machine.FreeLibrary(module));
}

class Disk : public SimDevice, public SimSeekable {
public:
    // Reads and writes share one log in call order, which lets a test check where the handle's
    // position stood at each transfer.
    std::vector<ULONGLONG> offsets;
    int controls = 0;
    // Accepts any control code and only counts it; neither the output buffer nor the returned size
    // is filled.
    BOOL Control(DWORD, const void*, DWORD, void*, DWORD, DWORD*) override {
        ++controls;
        return TRUE;
    }
    BOOL ReadAt(ULONGLONG offset, void* buffer, DWORD size, DWORD* read) override {
        offsets.push_back(offset);
        // Fills the caller's whole buffer and reports it as fully read, so a read never ends
        // early.
        std::memset(buffer, 0xAB, size);
        *read = size;
        return TRUE;
    }
    BOOL WriteAt(ULONGLONG offset, const void*, DWORD size, DWORD* written) override {
        offsets.push_back(offset);
        *written = size;
        return TRUE;
    }
};

TEST_F(MachineTest, PathsHandlesAndPositions) {
    Disk disk;
    DEVINST node = machine.AddDevnode(machine.Root(), "DISK");
    machine.AddDevice("\\\\?\\storage#disk#1", &disk, node);
    // Opened with another prefix and in other case than it was added with: "\\.\" and "\\?\" lead
    // to the same device.
    HANDLE handle = machine.CreateFileA("\\\\.\\STORAGE#DISK#1", GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    BYTE sector[512];
    DWORD count = 0;
    LONG high = 1;
    // The high part is 1, so the position is 0x100000200, beyond 4 GB. The return value is just
    // the low half, 0x200.
    EXPECT_EQ(machine.SetFilePointer(handle, 0x200, &high, FILE_BEGIN), 0x200u);
    EXPECT_TRUE(machine.ReadFile(handle, sector, sizeof(sector), &count, nullptr));
    // The first read moved the position on by 512 bytes, so this one starts at 0x100000400.
    EXPECT_TRUE(machine.ReadFile(handle, sector, sizeof(sector), &count, nullptr));
    OVERLAPPED at{};
    at.Offset = 0x1000;
    // An OVERLAPPED structure gives the offset itself, 0x1000, whatever the handle's position is.
    EXPECT_TRUE(machine.WriteFile(handle, sector, sizeof(sector), &count, &at));
    EXPECT_EQ(disk.offsets, (std::vector<ULONGLONG>{0x100000200ull, 0x100000400ull, 0x1000}));

    machine.Unplug(node);
    EXPECT_EQ(machine.CreateFileA("\\\\.\\STORAGE#DISK#1", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(machine.GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // The handle outlives its device and can still be closed, once.
    EXPECT_TRUE(machine.CloseHandle(handle));
    EXPECT_FALSE(machine.CloseHandle(handle));
    EXPECT_EQ(machine.GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // The second close is counted as a bad one and stays out of the close log, which holds the
    // single good close.
    EXPECT_EQ(machine.Handles().BadCloses(), 1u);
    ASSERT_EQ(machine.Handles().CloseLog().size(), 1u);
    // The log keeps the path as the opener spelled it, without its prefix.
    EXPECT_EQ(machine.Handles().CloseLog()[0].path, "STORAGE#DISK#1");
}

// Every request on a handle opened before its device was removed fails, as
// Windows fails them for a device gone by surprise, also once the device is
// back; the position and the close stay with the handle.
TEST_F(MachineTest, HandlesOpenedBeforeARemovalFailEveryRequest) {
    AddHidDll(machine);
    SimVexoDevi driver(machine);
    Disk disk;
    SimHidDevice hid;
    DEVINST usb = machine.AddDevnode(machine.Root(), "USB");
    // The disk hangs below the USB node, as does the HID device, so a single unplug takes them all
    // away.
    DEVINST diskNode = machine.AddDevnode(usb, "DISK");
    machine.AddDevice("\\\\?\\storage#disk#1", &disk, diskNode);
    // The same disk under its drive letter, for the driver's session to open. Transfers by either
    // path land in the same log.
    machine.AddDevice("R:", &disk, diskNode);
    const SimHidPlug plug = PlugHid(machine, usb, &hid, 1);
    auto Open = [&](const std::string& path) {
        return machine.CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    };
    HANDLE opened = Open("\\\\.\\storage#disk#1");
    HANDLE hidHandle = Open(plug.path);
    HANDLE session = Open(SimVexoDevi::kPath);
    // The driver's session opens R: by its "\DosDevices\" name.
    std::vector<BYTE> request;
    // Builds the name as UTF-16 bytes, a low byte and a zero for each character. The terminator is
    // appended as a character of its own: 15 characters, 30 bytes.
    for (char c : std::string("\\DosDevices\\R:") + '\0')
        request.insert(request.end(), {BYTE(c), 0});
    DWORD count = 0;
    ASSERT_TRUE(machine.DeviceIoControl(session, SimVexoDevi::kOpen, request.data(),
                                        DWORD(request.size()), nullptr, 0, &count, nullptr));
    HMODULE hidDll = machine.LoadLibraryA("HID.DLL");
    using GetPreparsed = BOOLEAN(WINAPI*)(HANDLE, void**);
    using FreePreparsed = BOOLEAN(WINAPI*)(void*);
    auto getPreparsed = reinterpret_cast<GetPreparsed>(
        reinterpret_cast<void (*)()>(machine.GetProcAddress(hidDll, "HidD_GetPreparsedData")));
    auto freePreparsed = reinterpret_cast<FreePreparsed>(
        reinterpret_cast<void (*)()>(machine.GetProcAddress(hidDll, "HidD_FreePreparsedData")));
    BYTE sector[512] = {};
    OVERLAPPED at{};
    void* parsed = nullptr;

    struct Case {
        const char* name;
        // The requests run twice, before and after the removal, and capture the handles and
        // buffers by reference.
        std::function<BOOL()> request;
        // Setting the position is the one request that still works, because the position belongs
        // to the handle and the device is not asked.
        bool succeeds; // after the removal
        DWORD error;
    } cases[] = {
        {"control code",
         [&] {
             return machine.DeviceIoControl(opened, 0x2D1080, nullptr, 0, sector, 8, &count,
                                            nullptr);
         },
         false, ERROR_DEVICE_NOT_CONNECTED},
        {"read", [&] { return machine.ReadFile(opened, sector, 512, &count, nullptr); }, false,
         ERROR_DEVICE_NOT_CONNECTED},
        {"write at an offset", [&] { return machine.WriteFile(opened, sector, 512, &count, &at); },
         false, ERROR_DEVICE_NOT_CONNECTED},
        {"read through the driver",
         [&] { return machine.ReadFile(session, sector, 512, &count, nullptr); }, false,
         ERROR_DEVICE_NOT_CONNECTED},
        {"write through the driver",
         [&] { return machine.WriteFile(session, sector, 512, &count, nullptr); }, false,
         ERROR_DEVICE_NOT_CONNECTED},
        {"HID parsed data",
         [&] {
             BOOLEAN got = getPreparsed(hidHandle, &parsed);
             // Whatever was obtained is freed at once, so the count of outstanding parsed data can
             // be checked against 0 at the end.
             if (got)
                 freePreparsed(parsed);
             return BOOL(got);
         },
         false, ERROR_DEVICE_NOT_CONNECTED},
        {"position",
         [&] { return machine.SetFilePointer(opened, 0x400, nullptr, FILE_BEGIN) == 0x400u; }, true,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each request must work first; otherwise its later failure would prove nothing about the
        // removal.
        EXPECT_TRUE(c.request()) << "before the removal";
    }
    // Taken after the first round, so that any request reaching the disk after the removal shows
    // as a difference.
    const int controlsBefore = disk.controls;
    const size_t transfersBefore = disk.offsets.size();

    machine.Unplug(usb);
    // Back at the same paths: new opens reach it, the old handles do not.
    DEVINST back = machine.AddDevnode(machine.Root(), "DISK");
    // The very same disk object returns under the same path, on a new devnode. An old handle that
    // looked its device up again by path would wrongly work.
    machine.AddDevice("\\\\?\\storage#disk#1", &disk, back);
    HANDLE reopened = Open("\\\\.\\storage#disk#1");
    ASSERT_NE(reopened, INVALID_HANDLE_VALUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each time, so an error left by the previous request cannot pass for this one's.
        machine.SetLastError(0);
        EXPECT_EQ(c.request() != FALSE, c.succeeds);
        if (!c.succeeds) {
            EXPECT_EQ(machine.GetLastError(), c.error);
        }
    }
    // The failed requests were stopped before the device: it saw no further control code or
    // transfer.
    EXPECT_EQ(disk.controls, controlsBefore);
    EXPECT_EQ(disk.offsets.size(), transfersBefore);
    EXPECT_EQ(OutstandingParsedData(), 0);
    // The disk itself works, so the failures above come from the old handles.
    EXPECT_TRUE(machine.ReadFile(reopened, sector, 512, &count, nullptr));

    // Closing succeeds for the old handles as well, and after it none is left open.
    for (HANDLE handle : {opened, hidHandle, session, reopened})
        EXPECT_TRUE(machine.CloseHandle(handle));
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
    machine.FreeLibrary(hidDll);
}

TEST_F(MachineTest, RefusedOpenKeepsTheDevicesError) {
    SimPlainDevice device;
    // The device itself refuses the open, and its error must reach the caller instead of a general
    // "not found".
    device.openError = ERROR_SHARING_VIOLATION;
    machine.AddDevice("\\\\.\\BUSY", &device);
    EXPECT_EQ(
        machine.CreateFileA("\\\\.\\BUSY", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(machine.GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(
        machine.CreateFileW(L"\\\\.\\BUSY", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
}

TEST_F(MachineTest, RegistryClassKeys) {
    const char* path = "System\\CurrentControlSet\\Control\\Class\\{36FC}\\0000";
    // Creates the keys on the way as well: "{36FC}" is never added by itself, yet it can be opened
    // below.
    machine.Registry().SetString(HKEY_LOCAL_MACHINE, path, "DriverDesc", "Host Controller");
    machine.Registry().AddKey(HKEY_LOCAL_MACHINE,
                              "System\\CurrentControlSet\\Control\\Class\\{36FC}\\0001");
    HKEY key = nullptr;
    // Opened in lower case, although it was created in mixed case.
    ASSERT_EQ(machine.RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                    "system\\currentcontrolset\\control\\class\\{36fc}", 0,
                                    KEY_READ, &key),
              ERROR_SUCCESS);
    char name[16];
    DWORD size = sizeof(name);
    ASSERT_EQ(machine.RegEnumKeyExA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "0001");
    // The call above replaced the size with the length of the name, so it is set anew before the
    // buffer is offered again.
    size = sizeof(name);
    EXPECT_EQ(machine.RegEnumKeyExA(key, 2, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    HKEY sub = nullptr;
    // Opened relative to the class key by its short name, not by a full path.
    ASSERT_EQ(machine.RegOpenKeyExA(key, "0000", 0, KEY_READ, &sub), ERROR_SUCCESS);
    char text[32];
    DWORD type = 0;
    size = 4;
    EXPECT_EQ(machine.RegQueryValueExA(sub, "DriverDesc", nullptr, &type, (LPBYTE)text, &size),
              ERROR_MORE_DATA);
    // "Host Controller" has 15 characters and the terminator makes 16. The failed call has left
    // the needed size here, and the next call passes it on as the buffer's size.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(machine.RegQueryValueExA(sub, "DriverDesc", nullptr, &type, (LPBYTE)text, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "Host Controller");
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(machine.RegCloseKey(sub), ERROR_SUCCESS);
    EXPECT_EQ(machine.RegCloseKey(key), ERROR_SUCCESS);
    // Both keys were closed, the subkey before its parent, and nothing stays open.
    EXPECT_EQ(machine.Registry().OpenKeys(), 0u);
    EXPECT_EQ(machine.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\Nothing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(MachineTest, ClockVersionAndNotifications) {
    machine.SetTicks(5000);
    machine.Sleep(100);
    machine.Advance(900);
    // 5000 + 100 + 900: a sleep on this machine moves its clock on just as Advance does.
    EXPECT_EQ(machine.GetTickCount(), 6000u);

    OSVERSIONINFOA info{};
    // A size that does not match the structure is refused, so callers must fill it in first.
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(machine.GetVersionExA(&info));
    info.dwOSVersionInfoSize = sizeof(info);
    machine.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    ASSERT_TRUE(machine.GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_WINDOWS));
    EXPECT_EQ(info.dwMinorVersion, 10u);

    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // Not a real window. That is enough here, since this test registers for notifications but
    // sends none.
    HANDLE window = reinterpret_cast<HANDLE>(0x1234);
    HDEVNOTIFY note = machine.RegisterDeviceNotificationA(window, &filter, 0);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(machine.Notifications().size(), 1u);
    EXPECT_TRUE(machine.UnregisterDeviceNotification(note));
    // A registration can be given up once only.
    EXPECT_FALSE(machine.UnregisterDeviceNotification(note));
    // From here on registering fails, which lets callers be tested for the null they get then.
    machine.FailNotifications(true);
    EXPECT_EQ(machine.RegisterDeviceNotificationA(window, &filter, 0), nullptr);
}

// A window that records the interface broadcasts it receives as "<event> <name>".
struct Listener {
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Null while the window is being created, because the address is stored only afterwards;
        // messages that arrive by then go to the default handling.
        auto* heard =
            reinterpret_cast<std::vector<std::string>*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == WM_DEVICECHANGE && heard != nullptr) {
            const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(lParam);
            heard->push_back(std::to_string(wParam) + " " + record->dbcc_name +
                             (IsEqualGUID(record->dbcc_classguid, kClass) ? "" : " (other)"));
            return TRUE;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
    Listener() {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "VexoSimListener";
        // Only the first listener registers the class. Later calls fail because it exists, which
        // does no harm, as the windows are created by its name.
        RegisterClassA(&windowClass);
        // A message-only window gets no system-wide broadcasts, so device changes on the real
        // computer do not enter the record.
        window = CreateWindowExA(0, "VexoSimListener", "", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        // The window keeps the address of this object's vector, so a listener must stay where it
        // was made and not be copied.
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&heard));
    }
    ~Listener() { DestroyWindow(window); }
    HWND window;
    std::vector<std::string> heard;
};

TEST_F(MachineTest, InterfaceBroadcastsReachTheWindowsRegisteredForTheClass) {
    Listener forClass, forOther, forAll, unregistered, service;
    auto Register = [&](Listener& listener, const GUID& interfaceClass, DWORD flags) {
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = interfaceClass;
        return machine.RegisterDeviceNotificationA(listener.window, &filter, flags);
    };
    Register(forClass, kClass, DEVICE_NOTIFY_WINDOW_HANDLE);
    Register(forOther, kOther, DEVICE_NOTIFY_WINDOW_HANDLE);
    // Registered for the other class, but the flag makes the class in the filter irrelevant, so it
    // hears kClass as well.
    Register(forAll, kOther, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    // Registered and given up at once, to show that a past registration has no effect.
    machine.UnregisterDeviceNotification(Register(unregistered, kClass, 0));
    // A service handle is not a window, so no message may be sent to it, even though the class
    // matches.
    Register(service, kClass, DEVICE_NOTIFY_SERVICE_HANDLE);

    // The result is the number of windows reached: forClass and forAll.
    EXPECT_EQ(machine.NotifyInterface(DBT_DEVICEARRIVAL, kClass, "\\\\?\\usb#1"), 2);
    EXPECT_EQ(machine.NotifyInterface(DBT_DEVICEREMOVECOMPLETE, kClass, "\\\\?\\usb#1"), 2);
    // 32768 is DBT_DEVICEARRIVAL and 32772 is DBT_DEVICEREMOVECOMPLETE. No message loop runs in
    // this test, so the broadcasts must have been delivered within the calls.
    const std::vector<std::string> both = {"32768 \\\\?\\usb#1", "32772 \\\\?\\usb#1"};
    EXPECT_EQ(forClass.heard, both);
    EXPECT_EQ(forAll.heard, both);
    EXPECT_TRUE(forOther.heard.empty());
    EXPECT_TRUE(unregistered.heard.empty());
    EXPECT_TRUE(service.heard.empty());
}

} // namespace
