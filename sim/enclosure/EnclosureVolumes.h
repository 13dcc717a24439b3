// The side of an enclosure that Windows shows every process of the session:
// the volume's drive letter, its files, and the device broadcasts that go to
// all top-level windows.
//
// A drive letter is a DOS device name of the session, which GetLogicalDrives
// lists in every process. Files reach the volume through the letter's link in
// the Wine prefix, which points to a folder "<volumes>\<letter>"; on removal
// that folder moves aside to "<volumes>\<letter>-detached", so that opens
// through the letter fail from then on while the files are kept for the next
// arrival. Without a volumes folder only the letter comes and goes.
//
// As on Windows, the two need not come and go together: a volume may be
// mounted after its disk's arrival, and its letter may outlive the volume for
// a moment after the disk's removal (the folder is aside, the letter still
// listed).
#pragma once

#include <windows.h>
#include <dbt.h>

#include <string>

namespace vexo::sim {

// Whether the session has the drive letter.
bool DriveLetterDefined(char letter);

// Whether the volume is there: its letter is defined and, with a volumes
// folder, its folder is in place.
bool VolumeMounted(char letter, const std::wstring& volumesFolder);

// The volume arrives: its folder moves back in place (when one is given) and
// the letter is defined. False when either step failed.
bool MountVolume(char letter, const std::wstring& volumesFolder);
// The volume goes: every definition of the letter is removed and its folder
// moves aside (when one is given). False when either step failed.
bool UnmountVolume(char letter, const std::wstring& volumesFolder);
// The volume goes but its letter stays until UnmountVolume: its folder moves
// aside. False without a volumes folder or when the move failed.
bool LeaveLetter(char letter, const std::wstring& volumesFolder);

// WM_DEVICECHANGE to every top-level window of the desktop, each waited for
// within a time limit, as Windows broadcasts it; record may be null
// (DBT_DEVNODES_CHANGED). Returns the number of windows that answered.
int BroadcastDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* record);
// A volume arrival or removal for the letter, with its unit mask.
int BroadcastVolume(WPARAM event, char letter);

} // namespace vexo::sim
