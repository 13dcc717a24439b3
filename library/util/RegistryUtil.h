// Registry reads of device class keys and the UTF-16 to ANSI conversion.
#pragma once

#include <windows.h>

#include <string>

#include "platform/vcl/Registry.h"

// New ANSI heap block (free with FreeBlock), or null.
char* WideToAnsi(const wchar_t* text);

// A new registry object with the key open for reading, or null. The caller
// frees it.
vcl::TRegistry* OpenRegistryKeyReadOnly(HKEY root, const char* path);

// The text of a value; the empty text when the key or value is missing or the
// value is not text.
std::string ReadRegistryString(HKEY root, const char* path, const char* name);

// The "DriverDesc" of a device class instance ("{class}\0003"), as a new heap
// block (free with FreeBlock), or null when there is none.
char* DriverDescription(const char* driverKey);
