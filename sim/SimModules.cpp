/*
 * Keeps a table of made-up libraries under upper-cased names and answers load, lookup and free
 * requests from it. Load finds an entry by name and raises its count; Find and Free go by handle
 * and succeed only while that count is above zero. Results come back through the error argument,
 * which is set to 0 on success.
 */
#include "sim/SimModules.h"

namespace vexo::sim {

std::string SimModules::Key(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// Adding a name again replaces its entry with a new handle and a count of 0, so the earlier handle
// no longer matches. Handles step by 0x10000: first 0x6D000000, then 0x6D010000.
void SimModules::Add(const std::string& name, const std::map<std::string, FARPROC>& entryPoints) {
    Module module;
    module.handle = reinterpret_cast<HMODULE>(next_);
    next_ += 0x10000;
    module.entryPoints = entryPoints;
    modules_[Key(name)] = module;
}

void SimModules::Remove(const std::string& name) {
    modules_.erase(Key(name));
}

void SimModules::RemoveEntryPoint(const std::string& module, const std::string& entryPoint) {
    auto it = modules_.find(Key(module));
    if (it != modules_.end())
        it->second.entryPoints.erase(entryPoint);
}

SimModules::Module* SimModules::ByHandle(HMODULE handle) {
    for (auto& [name, module] : modules_)
        if (module.handle == handle)
            return &module;
    return nullptr;
}

const SimModules::Module* SimModules::ByHandle(HMODULE handle) const {
    for (const auto& [name, module] : modules_)
        if (module.handle == handle)
            return &module;
    return nullptr;
}

HMODULE SimModules::Load(LPCSTR name, DWORD& error) {
    auto it = name ? modules_.find(Key(name)) : modules_.end();
    if (it == modules_.end()) {
        error = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    // Repeated loads return the same handle, and each needs its own Free. The total is not lowered
    // by Free.
    ++it->second.loads;
    ++loadsTotal_;
    error = 0;
    return it->second.handle;
}

FARPROC SimModules::Find(HMODULE handle, LPCSTR name, DWORD& error) const {
    const Module* module = ByHandle(handle);
    if (!module || module->loads == 0) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // Names only: an ordinal (a value below 0x10000) finds nothing here.
    if (reinterpret_cast<UINT_PTR>(name) < 0x10000) {
        error = ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    // The lookup builds a string from name, so null and ordinals must have been turned away before
    // this point.
    auto it = module->entryPoints.find(name);
    if (it == module->entryPoints.end()) {
        error = ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    error = 0;
    return it->second;
}

BOOL SimModules::Free(HMODULE handle, DWORD& error) {
    Module* module = ByHandle(handle);
    if (!module || module->loads == 0) {
        error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    // The entry stays in the table at 0, so a later Load revives the same handle.
    --module->loads;
    error = 0;
    return TRUE;
}

int SimModules::LoadCount(const std::string& name) const {
    auto it = modules_.find(Key(name));
    return it == modules_.end() ? 0 : it->second.loads;
}

} // namespace vexo::sim
