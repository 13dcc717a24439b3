// Control codes of the USB host-controller and hub drivers, and the reading
// of the names they return.
#pragma once

#include <windows.h>
#include <usbioctl.h>

#include <cstdint>

constexpr DWORD kIoctlGetHcdDriverKeyName = IOCTL_GET_HCD_DRIVERKEY_NAME;
constexpr DWORD kIoctlGetRootHubName = IOCTL_USB_GET_ROOT_HUB_NAME;
constexpr DWORD kIoctlGetNodeInformation = IOCTL_USB_GET_NODE_INFORMATION;
constexpr DWORD kIoctlGetNodeConnectionInformation = IOCTL_USB_GET_NODE_CONNECTION_INFORMATION;
constexpr DWORD kIoctlGetDescriptorFromNodeConnection =
    IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION;
constexpr DWORD kIoctlGetNodeConnectionDriverKeyName = IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME;

static_assert(kIoctlGetHcdDriverKeyName == 0x220424, "host-controller driver key");
static_assert(kIoctlGetRootHubName == 0x220408, "root hub name");
static_assert(kIoctlGetNodeInformation == 0x220408, "node information");
static_assert(kIoctlGetNodeConnectionInformation == 0x22040C, "node connection information");
static_assert(kIoctlGetDescriptorFromNodeConnection == 0x220410, "descriptor request");
static_assert(kIoctlGetNodeConnectionDriverKeyName == 0x220420, "connection driver key");

// Record sizes the requests use.
constexpr DWORD kNodeInformationSize = 76;
constexpr DWORD kConnectionInfoSize = 365;
constexpr DWORD kConnectionInfoFixedSize = 35;
constexpr DWORD kDescriptorRequestHeader = 12;
static_assert(sizeof(USB_NODE_INFORMATION) == kNodeInformationSize, "node information record");
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION) == kConnectionInfoFixedSize,
              "connection information without pipes");
static_assert(sizeof(USB_DESCRIPTOR_REQUEST) == kDescriptorRequestHeader, "descriptor request");

// Largest name reply a driver may ask room for.
constexpr uint32_t kMaxNameReply = 0x10000;

// The UTF-16 name at offset in a reply of `returned` bytes within a block of
// `size` bytes, as a new ANSI text; read only within the bytes returned,
// ended at the first NUL or the reply's end. Null for an empty name or a
// reply that ends before it.
char* NameFromReply(const uint8_t* block, DWORD size, DWORD offset, DWORD returned);

uint32_t ReadUint32(const uint8_t* bytes);
void WriteUint32(uint8_t* bytes, uint32_t value);
