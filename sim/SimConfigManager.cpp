/*
 * Gives the CM_* names functions with the signatures and calling convention of the real ones, each
 * passing its arguments on to the installed machine's devnode tree. Callers get them from
 * ConfigManagerEntryPoints as untyped pointers by name. Nothing is stored here: the tree is looked
 * up at each call, so a pointer bound earlier follows a change of the installed machine.
 */
#include "sim/SimConfigManager.h"

#include <cfgmgr32.h>

#include "sim/SimMachine.h"

namespace vexo::sim {

namespace {

// The tree belongs to the machine, so callers use the pointer for one call and do not keep it.
SimDevnodes* Tree() {
    SimMachine* machine = SimMachine::Installed();
    return machine ? &machine->Devnodes() : nullptr;
}

// The unnamed last parameter is the flags word of the real function. It stays in the signature so
// that the stack matches the caller's, and its value is ignored; the wrappers below do the same.
CONFIGRET WINAPI GetDevNodeStatus(PULONG status, PULONG problem, DEVINST devnode, ULONG) {
    SimDevnodes* tree = Tree();
    return tree ? tree->GetStatus(status, problem, devnode) : CR_FAILURE;
}

CONFIGRET WINAPI GetChild(PDEVINST result, DEVINST devnode, ULONG) {
    SimDevnodes* tree = Tree();
    return tree ? tree->GetChild(result, devnode) : CR_FAILURE;
}

CONFIGRET WINAPI GetSibling(PDEVINST result, DEVINST devnode, ULONG) {
    SimDevnodes* tree = Tree();
    return tree ? tree->GetSibling(result, devnode) : CR_FAILURE;
}

CONFIGRET WINAPI GetParent(PDEVINST result, DEVINST devnode, ULONG) {
    SimDevnodes* tree = Tree();
    return tree ? tree->GetParent(result, devnode) : CR_FAILURE;
}

CONFIGRET WINAPI GetDeviceIdA(DEVINST devnode, PCHAR buffer, ULONG size, ULONG) {
    SimDevnodes* tree = Tree();
    return tree ? tree->GetDeviceId(devnode, buffer, size) : CR_FAILURE;
}

CONFIGRET WINAPI GetDeviceIdSize(PULONG size, DEVINST devnode, ULONG) {
    SimDevnodes* tree = Tree();
    return tree ? tree->GetDeviceIdSize(size, devnode) : CR_FAILURE;
}

CONFIGRET WINAPI RequestDeviceEjectA(DEVINST devnode, PPNP_VETO_TYPE vetoType, LPSTR vetoName,
                                     ULONG vetoNameSize, ULONG) {
    SimDevnodes* tree = Tree();
    return tree ? tree->RequestEject(devnode, vetoType, vetoName, vetoNameSize) : CR_FAILURE;
}

// Ends in the same RequestEject as RequestDeviceEjectA, so the tree cannot tell the two calls
// apart. A change to that method affects both names.
CONFIGRET WINAPI QueryAndRemoveSubTreeA(DEVINST devnode, PPNP_VETO_TYPE vetoType, LPSTR vetoName,
                                        ULONG vetoNameSize, ULONG) {
    SimDevnodes* tree = Tree();
    return tree ? tree->RequestEject(devnode, vetoType, vetoName, vetoNameSize) : CR_FAILURE;
}

// Has no veto parameters, unlike the two calls above, so a refusal can show only in the returned
// code.
CONFIGRET WINAPI QueryRemoveSubTree(DEVINST devnode, ULONG) {
    SimDevnodes* tree = Tree();
    return tree ? tree->QueryRemoveSubtree(devnode) : CR_FAILURE;
}

CONFIGRET WINAPI RemoveSubTree(DEVINST devnode, ULONG) {
    SimDevnodes* tree = Tree();
    return tree ? tree->RemoveSubtree(devnode) : CR_FAILURE;
}

CONFIGRET WINAPI GetDevNodeRegistryPropertyA(DEVINST devnode, ULONG property, PULONG type,
                                             PVOID buffer, PULONG size, ULONG) {
    SimDevnodes* tree = Tree();
    return tree ? tree->GetRegistryProperty(devnode, property, type, buffer, size) : CR_FAILURE;
}

// Entry points travel as FARPROC and are cast back to their own type by the caller.
template <typename F> FARPROC Entry(F function) {
    // The step through void (*)() avoids a direct cast between unlike function types, which some
    // compilers warn about. A call is defined only after a cast back to the exact original type,
    // so a wrapper's parameters and WINAPI must agree with the type the caller uses.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

} // namespace

std::map<std::string, FARPROC> ConfigManagerEntryPoints() {
    // The keys are matched by exact spelling, including the A that ends the ANSI names. A further
    // entry point needs both a wrapper above and a row here.
    return {
        {"CM_Get_DevNode_Status", Entry(&GetDevNodeStatus)},
        {"CM_Get_Child", Entry(&GetChild)},
        {"CM_Get_Sibling", Entry(&GetSibling)},
        {"CM_Get_Parent", Entry(&GetParent)},
        {"CM_Get_Device_IDA", Entry(&GetDeviceIdA)},
        {"CM_Get_Device_ID_Size", Entry(&GetDeviceIdSize)},
        {"CM_Request_Device_EjectA", Entry(&RequestDeviceEjectA)},
        {"CM_Query_And_Remove_SubTreeA", Entry(&QueryAndRemoveSubTreeA)},
        {"CM_Query_Remove_SubTree", Entry(&QueryRemoveSubTree)},
        {"CM_Remove_SubTree", Entry(&RemoveSubTree)},
        {"CM_Get_DevNode_Registry_PropertyA", Entry(&GetDevNodeRegistryPropertyA)},
    };
}

} // namespace vexo::sim
