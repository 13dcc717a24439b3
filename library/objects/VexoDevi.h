// The client side of the VexoDevi kernel driver, which opens a device or a
// volume on the caller's behalf. The caller owns both the driver handle and
// the handle the driver hands back, and closes the returned one first.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr const char* VEXODEVI_DEVICE_NAME = "\\\\.\\VEXODEVI";
constexpr DWORD IOCTL_VEXODEVI_OPEN = 0x222040;       // input: the open request
constexpr DWORD IOCTL_VEXODEVI_GET_HANDLE = 0x222044; // output: a 4-byte handle

static_assert(IOCTL_VEXODEVI_OPEN ==
                  CTL_CODE(FILE_DEVICE_UNKNOWN, 0x810, METHOD_BUFFERED, FILE_ANY_ACCESS),
              "open control code");
static_assert(IOCTL_VEXODEVI_GET_HANDLE ==
                  CTL_CODE(FILE_DEVICE_UNKNOWN, 0x811, METHOD_BUFFERED, FILE_ANY_ACCESS),
              "handle control code");

// Which CreateFile entry point opens the driver: the monitor's library uses
// the ANSI one, the backup program the UTF-16 one.
enum class DriverEntry { Ansi, Wide };

// The open request for a device name of n characters: "\DosDevices\" in
// UTF-16, the name upper-cased and widened byte by byte, a NUL unit; exactly
// 2n + 26 bytes, stored in *length. Null for a null or empty name or when
// memory runs out; the caller frees the block with FreeBlock.
uint8_t* BuildOpenRequest(const char* name, uint32_t* length);

// Opens the driver itself, asking it nothing: the driver handle, or the
// invalid handle value when the driver is not there.
HANDLE OpenDriver(DriverEntry entry = DriverEntry::Ansi);

// Opens the driver and asks it to open the named device (what follows "\\.\"
// in the device's path, or a drive letter and colon). The driver handle, or
// the invalid handle value; nothing stays open on failure.
HANDLE OpenThroughDriver(const char* name, DriverEntry entry = DriverEntry::Ansi);

// The handle of the opened device, as the driver returns it, or the invalid
// handle value.
HANDLE DriverDiskHandle(HANDLE driver);

// Closes the device handle, then the driver handle; invalid ones are skipped.
void CloseDriverHandles(HANDLE device, HANDLE driver);
