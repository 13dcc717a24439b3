// The drives a backup can go to: the USB volumes of the disk whose buttons
// were used, shown in the target-drive box and kept in TargetDriveList; and
// the ticked paths that go when Windows reports a volume removed.
#pragma once

#include "platform/afx/Afx.h"

#include <vector>

class CBrowserTree;

// The roots ("E:\") of the drives of the logical-drive mask, A: never, that
// lie on the numbered disk over USB, in drive-letter order. A drive whose
// query fails (with its message) is left out. A drive of *going whose volume
// the driver refuses is left out without a message; any other leaves *going
// and is asked as above.
std::vector<CString> FindTargetDrives(DWORD logicalDrives, int diskNumber, DWORD* going = nullptr);

// Rebuilds TargetDriveList and the combo box from the drives Windows has now
// and ReportedDiskNumber, and selects the first. Once a removal has been seen
// (RemovalSeen), it first waits a second for Windows to let go of the volumes.
// The drives of GoingDrives are asked quietly; those Windows no longer lists
// leave it.
void RefreshTargetDrives(CComboBox& combo, HFONT font);

// A disk was reported removed: every letter Windows lists now joins
// GoingDrives. Windows may list a letter a moment longer than the volume
// behind it, and which letters were the removed disk's is not known: they
// need not have been listed, nor even asked.
void MarkDrivesGoing();

// The upper-case letter of the lowest set bit of a unit mask ("E" for 0x30);
// empty for an empty mask.
CString DriveLetterFromMask(DWORD mask);

// For a removed volume (data: the notification's DEV_BROADCAST_HDR), drops the
// ticked paths that begin with its drive letter (exact case); other devices
// change nothing. While a backup reads the list, the change waits for its end.
// Always 1.
int DropRemovedVolumes(CBrowserTree& tree, DWORD_PTR data);
