/*
 * Creates the disk list matching the running Windows family; a null result means an unknown family
 * or a failed allocation.
 */
#include "library/disks/DiskListFactory.h"

#include <new>

#include "library/disks/NtDisk.h"
#include "library/disks/W98Disk.h"
#include "library/util/WinShortcutUtil.h"

clDiskList* CreateDiskList() {
    const int32_t code = OsCode();
    if (IsWin9xFamily(code))
        return new (std::nothrow) clW98DiskList;
    if (IsNtFamily(code))
        return new (std::nothrow) clNtDiskList;
    return nullptr;
}
