// Per-chip INI button maps: the file named by the chip class lies beside the
// program; section "Button" holds one key "Button_<i>" per button i from 1 up
// to the chip's pin count, whose value names the pin that acts as button i.
#pragma once

#include <cstdint>

class clChipDisk;
class clIniFile;

// Binds the buttons from the chip's INI file beside the program; 1 when the
// file was read, else 0.
int32_t LoadChipIni(clChipDisk* chip, const char* fileName);
// The same with the file in the given folder, which ends in a backslash.
int32_t LoadChipIniFrom(clChipDisk* chip, const char* folder, const char* fileName);
// MapButtonKey for every button from 1 to the chip's pin count.
void MapAllButtonKeys(clChipDisk* chip, clIniFile* ini);
// True when the key of button i named a pin the chip accepted.
bool MapButtonKey(clChipDisk* chip, clIniFile* ini, int32_t i);
// The folder of the application's ExeName with its trailing backslash, in a new heap
// block the caller frees with FreeBlock; null when it cannot be read.
char* ProgramFolder();
