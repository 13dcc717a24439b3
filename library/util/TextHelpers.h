// Heap blocks, the process-wide scratch block, byte helpers and small text
// functions. Blanks are space and tab; the W functions work on UTF-16 units.
#pragma once

#include <cstdint>

// Zero-filled block of n bytes from the run-time heap, or null. Released only
// with FreeBlock.
void* AllocZeroed(int32_t n);
void FreeBlock(void* block);

// The shared scratch block, zeroed over its first n bytes. The text built in
// it is valid only until the next request anywhere in the process.
char* ScratchBuffer(int32_t n);
void ReleaseScratch();
int32_t ScratchSize();
// Next multiple of 256 strictly above n; 0 when that does not fit.
int32_t RoundScratchSize(int32_t n);

uint32_t SwapBytes32(uint32_t value);
// Sum of n bytes modulo 256.
uint8_t ByteSum(const void* bytes, int32_t n);

// First unit that is not a blank, or null for a null, empty or blank text.
const char* SkipBlanks(const char* text);
char* SkipBlanks(char* text);
const wchar_t* SkipBlanksW(const wchar_t* text);
wchar_t* SkipBlanksW(wchar_t* text);

// Overwrite trailing blanks with zeros; the text, or null when nothing but
// blanks was there.
char* TrimRight(char* text);
wchar_t* TrimRightW(wchar_t* text);

// The text without leading and trailing blanks (the trailing ones are cut in
// place), or null when nothing but blanks was there.
char* TrimBlanks(char* text);
wchar_t* TrimBlanksW(wchar_t* text);

// Copy in a new heap block; null for a null text or when the heap is empty.
char* DuplicateText(const char* text);

// Characters up to and including the last one that is not a space.
int32_t TrimmedLength(const char* text);

// Copies n characters, each space becoming '_'; writes no terminator.
void CopyBlanksAsUnderscores(char* destination, const char* source, int32_t n);
