// Sends WM_DEVICECHANGE broadcasts to the window given on the command line, as
// Windows would from outside the receiving process:
//   devicechange_sender <window handle> <interface name> <unit mask>
// sends an interface arrival with the name, then a volume arrival with media.
#include <windows.h>
#include <dbt.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    HWND window = reinterpret_cast<HWND>(std::strtoul(argv[1], nullptr, 0));
    if (!IsWindow(window))
        return 3;

    const size_t length = std::strlen(argv[2]);
    std::vector<char> record(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + length + 1);
    auto* device = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(record.data());
    device->dbcc_size = static_cast<DWORD>(record.size());
    device->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(device->dbcc_name, argv[2], length + 1);
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                             reinterpret_cast<LPARAM>(device), SMTO_NORMAL, 10000, &answer))
        return 4;

    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = std::strtoul(argv[3], nullptr, 0);
    volume.dbcv_flags = DBTF_MEDIA;
    if (!SendMessageTimeoutA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                             reinterpret_cast<LPARAM>(&volume), SMTO_NORMAL, 10000, &answer))
        return 5;
    return 0;
}
