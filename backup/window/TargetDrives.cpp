/*
 * Finds the USB volumes a backup can go to and drops ticked paths when a volume is removed. A
 * refresh turns the logical-drive mask into letters, filters them by disk number and bus type, and
 * fills TargetDriveList and the combo box alike. GoingDrives carries state between calls: a
 * reported removal adds letters, and later refreshes ask those drives quietly until they answer or
 * vanish.
 */
#include "backup/window/TargetDrives.h"

#include <dbt.h>

#include <cstddef>

#include "backup/tree/BrowserTree.h"
#include "backup/worker/DiskIdentity.h"
#include "backup/settings/ProgramState.h"
#include "platform/seam/DeviceSeam.h"

// DropRemovedVolumes reads these records through a cast pointer, so their layout is checked at
// compile time.
static_assert(offsetof(DEV_BROADCAST_HDR, dbch_devicetype) == 4, "device type at offset 4");
static_assert(offsetof(DEV_BROADCAST_VOLUME, dbcv_unitmask) == 12, "unit mask at offset 12");

namespace {

const DWORD kRemovalWaitMs = 1000;

} // namespace

std::vector<CString> FindTargetDrives(DWORD logicalDrives, int diskNumber, DWORD* going) {
    std::vector<CString> drives;
    // Drive A: is never a target.
    DWORD mask = logicalDrives >> 1;
    // After the shift, bit 0 stands for B:. For E: alone, 0x10 becomes 0x8, i reaches 3, L'B' + 3
    // is E, and DWORD(2) << 3 gives back the unshifted bit 0x10.
    for (int i = 0; mask != 0; ++i, mask >>= 1) {
        if (!(mask & 1))
            continue;
        const wchar_t letterText[2] = {static_cast<wchar_t>(L'B' + i), 0};
        CString letter(letterText);
        const DWORD bit = DWORD(2) << i;
        if (going && (*going & bit)) {
            if (DriverRefusesVolume(letter))
                continue;
            *going &= ~bit;
        }
        if (!IsOnReportedDisk(letter, diskNumber))
            continue;
        if (QueryBusType(letter) == StorageBusType::Usb)
            drives.push_back(letter + L":\\");
    }
    return drives;
}

void RefreshTargetDrives(CComboBox& combo, HFONT font) {
    TargetDriveList.clear();
    combo.ResetContent();
    combo.SetFont(font, TRUE);
    if (RemovalSeen == 1)
        vexo::Devices().Sleep(kRemovalWaitMs);
    const DWORD logicalDrives = GetLogicalDrives();
    // Forgets letters that are gone, so a volume that later takes one of them is asked in the
    // normal way.
    GoingDrives &= logicalDrives;
    TargetDriveList = FindTargetDrives(logicalDrives, ReportedDiskNumber, &GoingDrives);
    for (const CString& drive : TargetDriveList)
        combo.AddString(drive);
    combo.SetCurSel(0);
}

void MarkDrivesGoing() {
    GoingDrives |= GetLogicalDrives();
}

CString DriveLetterFromMask(DWORD mask) {
    for (int i = 0; i < 26; ++i) {
        if (mask & (DWORD(1) << i)) {
            const wchar_t letter[2] = {static_cast<wchar_t>(L'A' + i), 0};
            return CString(letter);
        }
    }
    return CString();
}

int DropRemovedVolumes(CBrowserTree& tree, DWORD_PTR data) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // The unit mask is read only from a record long enough to hold it.
    if (!header || header->dbch_devicetype != DBT_DEVTYP_VOLUME ||
        header->dbch_size < sizeof(DEV_BROADCAST_VOLUME))
        return 1;
    const CString letter =
        DriveLetterFromMask(reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header)->dbcv_unitmask);
    if (letter.IsEmpty())
        return 1;
    // The letter is captured by value because a busy tree stores the change and runs it after this
    // function has returned.
    tree.ChangeSelection([letter](std::vector<CString>& list) {
        for (size_t i = 0; i < list.size();) {
            // An empty entry yields an empty string and never matches. After an erase the index
            // stays, since the next entry has moved into its place.
            if (CString(list[i].GetString(), list[i].IsEmpty() ? 0 : 1) == letter)
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
    });
    return 1;
}
