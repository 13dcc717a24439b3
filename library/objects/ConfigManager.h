// Access to the configuration manager's device tree (devnodes). The CM_*
// entry points are bound by name at run time, from CFGMGR32.DLL on Windows 9x
// and SETUPAPI.DLL on the NT family; each wrapper returns -1 while its entry
// point is not bound. Texts returned are heap blocks freed with FreeBlock.
#pragma once

#include <windows.h>
#include <cfgmgr32.h>

#include <cstdint>

// Binds once; true when bound already. False for an unknown Windows or a
// library that does not load. A missing entry point stays unbound.
bool BindConfigManager();
// Releases the library and forgets every entry point.
void UnbindConfigManager();

// One wrapper per entry point: its own arguments and result; -1 when unbound.
CONFIGRET CmGetDevNodeStatus(PULONG status, PULONG problem, DEVINST devnode, ULONG flags);
CONFIGRET CmGetChild(PDEVINST child, DEVINST devnode, ULONG flags);
CONFIGRET CmGetSibling(PDEVINST sibling, DEVINST devnode, ULONG flags);
CONFIGRET CmGetParent(PDEVINST parent, DEVINST devnode, ULONG flags);
CONFIGRET CmGetDeviceIdA(DEVINST devnode, PCHAR buffer, ULONG size, ULONG flags);
CONFIGRET CmGetDeviceIdSize(PULONG size, DEVINST devnode, ULONG flags);
CONFIGRET CmRequestDeviceEjectA(DEVINST devnode, PPNP_VETO_TYPE vetoType, LPSTR vetoName,
                                ULONG vetoNameSize, ULONG flags);
CONFIGRET CmQueryAndRemoveSubTreeA(DEVINST devnode, PPNP_VETO_TYPE vetoType, LPSTR vetoName,
                                   ULONG vetoNameSize, ULONG flags);
CONFIGRET CmQueryRemoveSubTree(DEVINST devnode, ULONG flags);
CONFIGRET CmRemoveSubTree(DEVINST devnode, ULONG flags);
CONFIGRET CmGetDevNodeRegistryPropertyA(DEVINST devnode, ULONG property, PULONG type, PVOID buffer,
                                        PULONG size, ULONG flags);

// Navigation: 0 when there is no such devnode or the call fails.
DEVINST FirstChildOf(DEVINST devnode);
DEVINST NextSiblingOf(DEVINST devnode);
DEVINST ParentOf(DEVINST devnode);
// The devnode lies anywhere below the ancestor (not the ancestor itself).
bool IsDescendant(DEVINST ancestor, DEVINST devnode);

// The device instance id, or null.
char* DeviceIdOf(DEVINST devnode);
// A registry property in a heap block followed by at least one zero byte, so
// a text property always ends within the block; null when it is absent. The
// byte count of the property goes to size when given.
uint8_t* DevnodeProperty(DEVINST devnode, ULONG property, ULONG* size = nullptr);
char* DriverKeyOf(DEVINST devnode);
char* DeviceDescriptionOf(DEVINST devnode);
char* FriendlyNameOf(DEVINST devnode);
// The direct child whose driver key equals the key ignoring case, or 0.
DEVINST FindChildByDriverKey(DEVINST parent, const char* key);
// Asks Windows to remove or eject the device.
bool EjectDevnode(DEVINST devnode);
