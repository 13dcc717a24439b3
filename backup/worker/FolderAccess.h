// Gives the local group "users" full access to a backup folder: an explicit
// allowed entry with GENERIC_ALL for the folder itself is put between the
// folder's own entries and its inherited ones, replacing any explicit entry
// the group already had, so that granting twice equals granting once.
//
// Every step returns 0 on success or a Windows error code;
// ERROR_INSUFFICIENT_BUFFER also stands for memory that could not be had, and
// -1 for a failure without a code. Blocks that a step hands out are freed
// with FreeBlock.
#pragma once

#include <windows.h>

// The folder's current security descriptor, holding its DACL only.
LONG ReadFileSecurityDacl(LPCWSTR path, PSECURITY_DESCRIPTOR* descriptor);
// The SID of the local account "users".
LONG LookupUsersSid(PSID* sid);
// Whether the entry is one for the SID: the SID that follows the 4-byte
// header and the 4-byte mask, as in the allowed and denied entries.
bool AceHasSid(const ACE_HEADER* ace, PSID sid);
// Appends the entries of old before its first inherited one, leaving out
// those for the SID; *firstInherited is the index where it stopped.
LONG CopyExplicitAces(PACL oldDacl, PACL newDacl, PSID sid, DWORD* firstInherited);
// Appends entry index of old at the end of the new list.
LONG CopyAceAt(PACL oldDacl, DWORD index, PACL newDacl);
// The new list: old explicit entries without the SID's, the SID's entry,
// then the inherited entries unchanged. A missing or null old list counts as
// empty.
LONG BuildGrantAcl(BOOL daclPresent, PACL oldDacl, PSID sid, PACL* newDacl);
// Carries the old descriptor's automatic inheritance (as both auto-inherit
// bits) and its protection over.
LONG CopyDaclControl(PSECURITY_DESCRIPTOR oldDescriptor, PSECURITY_DESCRIPTOR newDescriptor);
// Fills the absolute descriptor newDescriptor with the new list (kept in
// *newDacl for the caller to free after use).
LONG BuildGrantDescriptor(PSECURITY_DESCRIPTOR newDescriptor, PSECURITY_DESCRIPTOR oldDescriptor,
                          PACL* newDacl);

// Rewrites the folder's DACL; 0, or the code of the step that failed.
LONG GrantUsersFullControl(LPCWSTR path);
