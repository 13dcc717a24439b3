/*
 * Walks the import table of the running executable in memory, finds the slot that holds the
 * address of the named function and swaps the pointer there; the destructor writes the old one
 * back. Other loaded modules have import tables of their own, so their calls are not redirected.
 */
#include "tests/backup/tree/ImportPatch.h"

#include <cstring>

ImportPatch::ImportPatch(const char* module, const char* function, void* standIn) {
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!directory.VirtualAddress)
        return;
    for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name; ++import) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + import->Name), module) != 0)
            continue;
        // The loader overwrites the slots with addresses, so names are read from the separate name
        // table. Both tables run in step: the third name belongs to the third slot.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (import->OriginalFirstThunk ? import->OriginalFirstThunk : import->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(name->Name), function) != 0)
                continue;
            m_slot = reinterpret_cast<void**>(&slots->u1.Function);
            m_original = *m_slot;
            Write(standIn);
            return;
        }
    }
}

ImportPatch::~ImportPatch() {
    if (m_slot)
        Write(m_original);
}

void ImportPatch::Write(void* value) {
    DWORD previous = 0;
    // The page with the slots may be read-only, where a plain store would fault.
    VirtualProtect(m_slot, sizeof(void*), PAGE_READWRITE, &previous);
    *m_slot = value;
    VirtualProtect(m_slot, sizeof(void*), previous, &previous);
}
