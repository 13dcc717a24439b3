/*
 * Loads the configuration manager at run time and builds device-tree helpers on it.
 * BindConfigManager fills one static table of entry points, and each Cm wrapper looks up its slot
 * there on every call. The navigation, text and eject helpers use only the wrappers, so before
 * binding or after UnbindConfigManager they find nothing instead of calling a null pointer.
 * Helpers that return text or property bytes hand the caller a block to free.
 */
#include "library/objects/ConfigManager.h"

#include "library/objects/Device.h"
#include "library/util/TextHelpers.h"
#include "library/util/WinShortcutUtil.h"
#include "platform/seam/DeviceSeam.h"

namespace {

using GetDevNodeStatusFn = CONFIGRET(WINAPI*)(PULONG, PULONG, DEVINST, ULONG);
using NavigateFn = CONFIGRET(WINAPI*)(PDEVINST, DEVINST, ULONG);
using GetDeviceIdFn = CONFIGRET(WINAPI*)(DEVINST, PCHAR, ULONG, ULONG);
using GetDeviceIdSizeFn = CONFIGRET(WINAPI*)(PULONG, DEVINST, ULONG);
using EjectFn = CONFIGRET(WINAPI*)(DEVINST, PPNP_VETO_TYPE, LPSTR, ULONG, ULONG);
using SubTreeFn = CONFIGRET(WINAPI*)(DEVINST, ULONG);
using PropertyFn = CONFIGRET(WINAPI*)(DEVINST, ULONG, PULONG, PVOID, PULONG, ULONG);

// This differs from CR_SUCCESS, so code that tests for success treats an unbound entry point like
// any failed call.
constexpr CONFIGRET kUnbound = CONFIGRET(-1);

// The binding: one module and eleven entry points, in the order they are bound.
struct ConfigManagerBinding {
    // Non-null is the only mark of being bound; single entries may still be null.
    HMODULE module;
    FARPROC entries[11];
};
ConfigManagerBinding binding = {};

// The position in this array is the slot in the binding, so the order must match Entry:
// "CM_Get_Parent" at index 3 is read back as kParent. Adding an entry point means changing both
// lists and each count of 11, including the one in the loop of BindConfigManager.
const char* const kEntryNames[11] = {
    "CM_Get_DevNode_Status",
    "CM_Get_Child",
    "CM_Get_Sibling",
    "CM_Get_Parent",
    "CM_Get_Device_IDA",
    "CM_Get_Device_ID_Size",
    "CM_Request_Device_EjectA",
    "CM_Query_And_Remove_SubTreeA",
    "CM_Query_Remove_SubTree",
    "CM_Remove_SubTree",
    "CM_Get_DevNode_Registry_PropertyA",
};

enum Entry {
    kStatus,
    kChild,
    kSibling,
    kParent,
    kDeviceId,
    kDeviceIdSize,
    kEject,
    kQueryAndRemove,
    kQueryRemove,
    kRemove,
    kProperty,
};

// Nothing checks F against the entry, so the caller must pair each slot with its own signature.
// The result is null for a slot that was not found.
template <typename F> F Bound(Entry entry) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(binding.entries[entry]));
}

} // namespace

bool BindConfigManager() {
    if (binding.module != nullptr)
        return true;
    int32_t code = OsCode();
    const char* library;
    if (IsWin9xFamily(code))
        library = "CFGMGR32.DLL";
    else if (IsNtFamily(code))
        library = "SETUPAPI.DLL";
    else
        return false;
    vexo::DeviceSeam& devices = vexo::Devices();
    HMODULE module = devices.LoadLibraryA(library);
    if (module == nullptr)
        return false;
    // Stored only after a successful load, so a failed attempt leaves the table empty and can be
    // repeated.
    binding.module = module;
    for (int i = 0; i < 11; ++i)
        binding.entries[i] = devices.GetProcAddress(module, kEntryNames[i]);
    return true;
}

// Calls to BindConfigManager are not counted: one call here releases the library however many
// times binding returned true.
void UnbindConfigManager() {
    if (binding.module == nullptr)
        return;
    vexo::Devices().FreeLibrary(binding.module);
    // The old addresses point into a library that may now be unloaded, so they are cleared with
    // the module. A later BindConfigManager then loads and looks up everything again.
    binding = ConfigManagerBinding{};
}

// This and the wrappers below share one pattern: fetch the slot, call it if present, otherwise
// return kUnbound with the output arguments untouched.
CONFIGRET CmGetDevNodeStatus(PULONG status, PULONG problem, DEVINST devnode, ULONG flags) {
    auto f = Bound<GetDevNodeStatusFn>(kStatus);
    return f ? f(status, problem, devnode, flags) : kUnbound;
}

CONFIGRET CmGetChild(PDEVINST child, DEVINST devnode, ULONG flags) {
    auto f = Bound<NavigateFn>(kChild);
    return f ? f(child, devnode, flags) : kUnbound;
}

CONFIGRET CmGetSibling(PDEVINST sibling, DEVINST devnode, ULONG flags) {
    auto f = Bound<NavigateFn>(kSibling);
    return f ? f(sibling, devnode, flags) : kUnbound;
}

CONFIGRET CmGetParent(PDEVINST parent, DEVINST devnode, ULONG flags) {
    auto f = Bound<NavigateFn>(kParent);
    return f ? f(parent, devnode, flags) : kUnbound;
}

CONFIGRET CmGetDeviceIdA(DEVINST devnode, PCHAR buffer, ULONG size, ULONG flags) {
    auto f = Bound<GetDeviceIdFn>(kDeviceId);
    return f ? f(devnode, buffer, size, flags) : kUnbound;
}

CONFIGRET CmGetDeviceIdSize(PULONG size, DEVINST devnode, ULONG flags) {
    auto f = Bound<GetDeviceIdSizeFn>(kDeviceIdSize);
    return f ? f(size, devnode, flags) : kUnbound;
}

CONFIGRET CmRequestDeviceEjectA(DEVINST devnode, PPNP_VETO_TYPE vetoType, LPSTR vetoName,
                                ULONG vetoNameSize, ULONG flags) {
    auto f = Bound<EjectFn>(kEject);
    return f ? f(devnode, vetoType, vetoName, vetoNameSize, flags) : kUnbound;
}

CONFIGRET CmQueryAndRemoveSubTreeA(DEVINST devnode, PPNP_VETO_TYPE vetoType, LPSTR vetoName,
                                   ULONG vetoNameSize, ULONG flags) {
    auto f = Bound<EjectFn>(kQueryAndRemove);
    return f ? f(devnode, vetoType, vetoName, vetoNameSize, flags) : kUnbound;
}

CONFIGRET CmQueryRemoveSubTree(DEVINST devnode, ULONG flags) {
    auto f = Bound<SubTreeFn>(kQueryRemove);
    return f ? f(devnode, flags) : kUnbound;
}

CONFIGRET CmRemoveSubTree(DEVINST devnode, ULONG flags) {
    auto f = Bound<SubTreeFn>(kRemove);
    return f ? f(devnode, flags) : kUnbound;
}

CONFIGRET CmGetDevNodeRegistryPropertyA(DEVINST devnode, ULONG property, PULONG type, PVOID buffer,
                                        PULONG size, ULONG flags) {
    auto f = Bound<PropertyFn>(kProperty);
    return f ? f(devnode, property, type, buffer, size, flags) : kUnbound;
}

DEVINST FirstChildOf(DEVINST devnode) {
    DEVINST child = 0;
    // The output is used only on success; 0 stands for no devnode throughout these helpers.
    return CmGetChild(&child, devnode, 0) == CR_SUCCESS ? child : 0;
}

DEVINST NextSiblingOf(DEVINST devnode) {
    DEVINST sibling = 0;
    return CmGetSibling(&sibling, devnode, 0) == CR_SUCCESS ? sibling : 0;
}

DEVINST ParentOf(DEVINST devnode) {
    DEVINST parent = 0;
    return CmGetParent(&parent, devnode, 0) == CR_SUCCESS ? parent : 0;
}

// Walks depth first: each child is compared, then everything below it, then its next sibling. With
// children B and C of the ancestor and D under C, a search for D tries B, B's subtree and C, and
// finds D below C. Running out of siblings ends a level with false, as does any failed call.
bool IsDescendant(DEVINST ancestor, DEVINST devnode) {
    DEVINST child = 0;
    if (CmGetChild(&child, ancestor, 0) != CR_SUCCESS)
        return false;
    for (;;) {
        if (child == devnode || IsDescendant(child, devnode))
            return true;
        DEVINST sibling = 0;
        if (CmGetSibling(&sibling, child, 0) != CR_SUCCESS)
            return false;
        child = sibling;
    }
}

char* DeviceIdOf(DEVINST devnode) {
    ULONG length = 0;
    // The limit keeps length + 2 within the int32_t that AllocZeroed takes.
    if (CmGetDeviceIdSize(&length, devnode, 0) != CR_SUCCESS || length > 0x7FFFFF00)
        return nullptr;
    // The call may fill all length + 1 bytes; the extra byte keeps a terminator.
    auto* id = static_cast<char*>(AllocZeroed(int32_t(length + 2)));
    if (id == nullptr)
        return nullptr;
    // The reported length leaves out the terminator, so the call is offered length + 1. For an id
    // of 20 characters that is 21 bytes in a block of 22.
    if (CmGetDeviceIdA(devnode, id, length + 1, 0) != CR_SUCCESS) {
        FreeBlock(id);
        return nullptr;
    }
    return id;
}

uint8_t* DevnodeProperty(DEVINST devnode, ULONG property, ULONG* size) {
    // Set before anything can fail, so a null result always comes with a size of 0.
    if (size != nullptr)
        *size = 0;
    if (devnode == 0)
        return nullptr;
    ULONG length = 0;
    // This call has no buffer and only asks for the length. Its result is not tested because a
    // call without room reports an error even when the property exists; a length still at 0 means
    // there is nothing to read.
    CmGetDevNodeRegistryPropertyA(devnode, property, nullptr, nullptr, &length, 0);
    if (length == 0 || length > 0x7FFFFF00)
        return nullptr;
    // One zero byte past the property: a text without a terminator still ends.
    auto* block = static_cast<uint8_t*>(AllocZeroed(int32_t(length + 1)));
    if (block == nullptr)
        return nullptr;
    ULONG read = length;
    // The property can change between the two calls. If 5 bytes were announced and the second call
    // reports 8, the block is too small, so it is freed and the property counts as absent.
    if (CmGetDevNodeRegistryPropertyA(devnode, property, nullptr, block, &read, 0) != CR_SUCCESS ||
        read > length) {
        FreeBlock(block);
        return nullptr;
    }
    if (size != nullptr)
        *size = read;
    return block;
}

// These three helpers differ only in the property they ask for. Each returns a new block on every
// call, which the caller must free.
char* DriverKeyOf(DEVINST devnode) {
    return reinterpret_cast<char*>(DevnodeProperty(devnode, CM_DRP_DRIVER));
}

char* DeviceDescriptionOf(DEVINST devnode) {
    return reinterpret_cast<char*>(DevnodeProperty(devnode, CM_DRP_DEVICEDESC));
}

char* FriendlyNameOf(DEVINST devnode) {
    return reinterpret_cast<char*>(DevnodeProperty(devnode, CM_DRP_FRIENDLYNAME));
}

DEVINST FindChildByDriverKey(DEVINST parent, const char* key) {
    if (key == nullptr)
        return 0;
    DEVINST child = 0;
    if (CmGetChild(&child, parent, 0) != CR_SUCCESS)
        return 0;
    for (;;) {
        char* childKey = DriverKeyOf(child);
        // A child without a driver key gives null, which SameDeviceText never treats as equal, so
        // it is passed over.
        bool same = SameDeviceText(childKey, key);
        // Freed before the match is acted on, so neither the return nor the next round leaks the
        // key.
        FreeBlock(childKey);
        if (same)
            return child;
        DEVINST sibling = 0;
        if (CmGetSibling(&sibling, child, 0) != CR_SUCCESS)
            return 0;
        child = sibling;
    }
}

// The two families differ in what true means. On Windows 9x it says only that the query and the
// removal were issued, in that order; on the NT family it says that the eject request was
// accepted. An unknown Windows gives false without any call.
bool EjectDevnode(DEVINST devnode) {
    int32_t code = OsCode();
    if (IsWin9xFamily(code)) {
        CmQueryRemoveSubTree(devnode, 0);
        CmRemoveSubTree(devnode, 0);
        return true;
    }
    if (IsNtFamily(code))
        return CmRequestDeviceEjectA(devnode, nullptr, nullptr, 0, 0) == CR_SUCCESS;
    return false;
}
