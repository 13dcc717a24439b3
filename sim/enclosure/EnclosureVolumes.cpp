/*
 * Makes a volume appear and vanish for the whole session by defining a DOS device name and
 * renaming a folder, and tells top-level windows about it. Mounting and unmounting handle letter
 * and folder as separate steps and attempt the second even if the first failed. They do not
 * broadcast, so the caller sends the change itself.
 */
#include "sim/enclosure/EnclosureVolumes.h"

#include <vector>

namespace vexo::sim {

namespace {

// A busy program answers a broadcast once its current work is done (the
// backup window waits seconds on an arrival); a hung one is given up on.
const UINT kAnswerLimitMs = 20000;

std::string DeviceName(char letter) {
    return std::string(1, letter) + ":";
}

// For R this gives "<volumes>\R" in place and "<volumes>\R-detached" aside.
std::wstring VolumeFolder(const std::wstring& volumes, char letter, bool aside) {
    std::wstring folder = volumes + L"\\" + wchar_t(letter);
    return aside ? folder + L"-detached" : folder;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Moves the volume's folder to where it belongs; already there counts as done.
bool PlaceFolder(const std::wstring& volumes, char letter, bool aside) {
    // Without a volumes folder there is nothing to move, and callers can treat this step as done.
    if (volumes.empty())
        return true;
    const std::wstring to = VolumeFolder(volumes, letter, aside);
    const std::wstring from = VolumeFolder(volumes, letter, !aside);
    // Checking the target first makes a repeated call harmless. If neither folder exists, the move
    // fails and so does the call.
    if (IsFolder(to))
        return true;
    return MoveFileW(from.c_str(), to.c_str()) != FALSE;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    // TRUE keeps the enumeration going; FALSE would end it after the first window.
    return TRUE;
}

} // namespace

bool DriveLetterDefined(char letter) {
    char target[512];
    return QueryDosDeviceA(DeviceName(letter).c_str(), target, sizeof(target)) != 0;
}

bool VolumeMounted(char letter, const std::wstring& volumesFolder) {
    return DriveLetterDefined(letter) &&
           (volumesFolder.empty() || IsFolder(VolumeFolder(volumesFolder, letter, false)));
}

bool MountVolume(char letter, const std::wstring& volumesFolder) {
    // The folder moves first, so that the files are there when the letter appears.
    const bool placed = PlaceFolder(volumesFolder, letter, false);
    // Defining a letter again would stack a second definition on the first, so an existing one is
    // left alone.
    if (DriveLetterDefined(letter))
        return placed;
    const std::string target = std::string("\\Device\\VexoEnclosureVolume") + letter;
    return DefineDosDeviceA(DDD_RAW_TARGET_PATH, DeviceName(letter).c_str(), target.c_str()) &&
           placed;
}

// Each pass removes one definition. The limit of 8 ends the loop when a definition cannot be
// removed.
bool UnmountVolume(char letter, const std::wstring& volumesFolder) {
    // Definitions stack; the session may also have made one of its own at start.
    for (int i = 0; i < 8 && DriveLetterDefined(letter); ++i)
        DefineDosDeviceA(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH, DeviceName(letter).c_str(),
                         nullptr);
    const bool removed = !DriveLetterDefined(letter);
    // PlaceFolder stands first in the condition so that the folder moves even if the letter is
    // still defined.
    return PlaceFolder(volumesFolder, letter, true) && removed;
}

bool LeaveLetter(char letter, const std::wstring& volumesFolder) {
    // PlaceFolder reports success for an empty folder name, so that case is refused beforehand.
    return !volumesFolder.empty() && PlaceFolder(volumesFolder, letter, true);
}

int BroadcastDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* record) {
    std::vector<HWND> windows;
    // Handles are collected first, so that the slow sends do not run inside the enumeration. A
    // window closed meanwhile fails its send and is not counted.
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    int answered = 0;
    for (HWND window : windows) {
        DWORD_PTR answer = 0;
        // Sent and not posted, since the record may live on the caller's stack. The limit applies
        // per window, so several slow ones add up; the answer's value is ignored.
        if (SendMessageTimeoutA(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record),
                                SMTO_ABORTIFHUNG, kAnswerLimitMs, &answer))
            ++answered;
    }
    return answered;
}

int BroadcastVolume(WPARAM event, char letter) {
    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    // Bit 0 stands for A, so R gives 1 << 17 = 0x20000. The letter must be upper case.
    volume.dbcv_unitmask = DWORD(1) << (letter - 'A');
    return BroadcastDeviceChange(event, reinterpret_cast<const DEV_BROADCAST_HDR*>(&volume));
}

} // namespace vexo::sim
