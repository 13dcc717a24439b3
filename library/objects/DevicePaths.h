// Device paths: prefix stripping, opening by path, the presence test, and the
// SetupAPI enumeration of a device-interface class into a device list.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include <cstdint>

class clDeviceList;

// The text after a leading "\\?\" or "\\.\" (only when more follows); the
// text itself otherwise; null for null.
const char* StripPathPrefix(const char* text);
char* StripPathPrefix(char* text);

// Opens "\\.\" + path, read and write, else read only; the invalid handle
// value for a null path, a path longer than 1019 characters, or a failure.
HANDLE OpenDevicePath(const char* path);
void CloseHandleIfValid(HANDLE handle);
// The path opens, or its open is refused with access denied.
bool CanOpen(const char* path);

HDEVINFO GetClassDevices(const GUID* interfaceClass, DWORD flags);
void FreeClassDevices(HDEVINFO set);
// 0 on success, else the error code.
DWORD EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* record);
DWORD EnumInterface(HDEVINFO set, const GUID* interfaceClass, DWORD index,
                    SP_DEVICE_INTERFACE_DATA* record);
// The interface's detail record in a new heap block (its path always ends in
// a NUL within the block), or null; the device record of the interface is
// filled when one is given. The caller frees the block with FreeBlock.
SP_DEVICE_INTERFACE_DETAIL_DATA_A* ReadInterfaceDetail(HDEVINFO set,
                                                       SP_DEVICE_INTERFACE_DATA* record,
                                                       SP_DEVINFO_DATA* device = nullptr);
// The interface path, prefix stripped and upper-cased, in a new heap block;
// null when it cannot be read or, with mustOpen, when CanOpen refuses it.
// The devnode of the interface itself goes to devinst when given.
char* ReadInterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* record, bool mustOpen,
                        uint32_t* devinst = nullptr);

// Adds to the list a new device for each present interface of the class whose
// path opens (or is refused with access denied) and that no present device of
// the list holds: devinst and path from the interface, then ReadInfo.
void EnumerateInterfaceClass(clDeviceList* list, const GUID* interfaceClass);
