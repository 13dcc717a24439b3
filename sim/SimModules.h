// Simulated libraries loaded by name: each has a module handle, entry points
// that GetProcAddress hands out (real functions of the simulator), and a load
// count. An entry point can be left out to model an older library.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace vexo::sim {

class SimModules {
public:
    void Add(const std::string& name, const std::map<std::string, FARPROC>& entryPoints);
    void Remove(const std::string& name);
    void RemoveEntryPoint(const std::string& module, const std::string& entryPoint);

    HMODULE Load(LPCSTR name, DWORD& error);
    FARPROC Find(HMODULE module, LPCSTR name, DWORD& error) const;
    BOOL Free(HMODULE module, DWORD& error);

    // Loads not yet freed, by module name.
    int LoadCount(const std::string& name) const;
    int LoadsTotal() const { return loadsTotal_; }

private:
    struct Module {
        HMODULE handle;
        std::map<std::string, FARPROC> entryPoints;
        int loads = 0;
    };
    static std::string Key(const std::string& name);
    Module* ByHandle(HMODULE module);
    const Module* ByHandle(HMODULE module) const;

    std::map<std::string, Module> modules_;
    UINT_PTR next_ = 0x6D000000;
    int loadsTotal_ = 0;
};

} // namespace vexo::sim
