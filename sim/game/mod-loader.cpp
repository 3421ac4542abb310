/*
 * Opens a mod library and runs its entry point to completion before returning, so a caller that
 * loads mods in a loop gets them strictly in sequence.
 */
#include "mod-loader.hpp"

#include <dlfcn.h>

#include <thread>

namespace emberline::sim {

bool loadMod(const std::string& path, std::string& error) {
    // RTLD_NOW makes a missing function fail here, not midway through `load`.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = "cannot open the mod '" + path + "': " + (reason != nullptr ? reason : "unknown error");
        return false;
    }
    using Entry = void (*)();
    auto load = reinterpret_cast<Entry>(dlsym(library, "load"));
    if (load == nullptr) {
        error = "the mod '" + path + "' has no entry point 'load'";
        return false;
    }
    std::thread loader(load);
    loader.join();
    return true;
}

} // namespace emberline::sim
