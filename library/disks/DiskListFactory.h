// The disk list of the running Windows: the VxD-based list on the Windows 9x
// family, the interface-class list on the NT family, none when the family is
// unknown. The caller owns the list.
#pragma once

class clDiskList;

clDiskList* CreateDiskList();
