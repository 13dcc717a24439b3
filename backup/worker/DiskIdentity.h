// Which disk a drive letter lies on and over which bus, asked through the
// VexoDevi driver: the driver opens the volume for us and hands back a handle
// on which Windows answers the storage queries.
#pragma once

#include "platform/afx/Afx.h"

#include <cstdint>

// The bus type Windows reports for a disk (its STORAGE_BUS_TYPE values),
// kept apart from the library's own BusType codes.
enum class StorageBusType : uint32_t { Ata = 3, Usb = 7 };

// What both queries answer when they cannot answer.
const int32_t kDiskQueryFailed = 100;

// The driver handle once the driver has opened the device named by the ANSI
// text (a letter and a colon), or INVALID_HANDLE_VALUE.
HANDLE OpenVolumeThroughDriver(const char* text);

// Whether the driver answers but cannot open the drive letter's volume now
// ("E"), as for a volume that has gone; no message. False when the volume
// opens and when the driver itself cannot be opened.
bool DriverRefusesVolume(const CString& letter);

// The physical device number of the drive letter's volume, or
// kDiskQueryFailed, also for a volume that is not on a disk (device type
// other than FILE_DEVICE_DISK). The letter comes alone ("E").
int32_t QueryDiskNumber(const CString& letter);
// The storage bus type of the drive letter's disk, or kDiskQueryFailed.
StorageBusType QueryBusType(const CString& letter);
// 1 when the drive letter's volume lies on the numbered disk, else 0; a
// volume of another device type never does. A failed query counts as number
// kDiskQueryFailed.
int IsOnReportedDisk(const CString& letter, int32_t diskNumber);
