// Points one imported function of the test program at a stand-in while the
// object lives, so that a test can see how the code under test calls the
// system, or make the system fail.
#pragma once

#include <windows.h>

class ImportPatch {
public:
    // module: the DLL as the import table names it (any letter case).
    ImportPatch(const char* module, const char* function, void* standIn);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    // False when the program does not import the function.
    bool Active() const { return m_slot != nullptr; }
    // The function the import pointed to.
    void* Original() const { return m_original; }

private:
    void Write(void* value);

    void** m_slot = nullptr;
    void* m_original = nullptr;
};
