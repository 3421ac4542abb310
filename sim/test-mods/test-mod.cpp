// A mod that hooks nothing: it logs one line saying what it finds of its
// device, so tests see what a mod sees, then binds the runtime, so that the
// binding's whole start-up shows on the simulated device.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device-paths.hpp"
#include "export.hpp"
#include "il2cpp-functions.hpp"
#include "logging.hpp"

namespace {

// The file behind the first mapping of a library named libil2cpp.so, as the
// process memory map names it.
std::string mappedRuntimePath() {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return "";
    std::string found;
    char line[4096];
    while (found.empty() && std::fgets(line, sizeof line, maps) != nullptr) {
        const char* path = std::strchr(line, '/');
        if (path == nullptr) continue;
        std::string name(path);
        while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
            name.pop_back();
        constexpr std::string_view kLibraryName = "/libil2cpp.so";
        if (name.ends_with(kLibraryName)) found = name;
    }
    std::fclose(maps);
    return found;
}

} // namespace

extern "C" EMBERLINE_EXPORT void load() {
    const char* root = std::getenv(emberline::device::kDeviceRootVariable);
    // The main thread's id is the process id.
    const char* thread = gettid() == getpid() ? "the game's main thread" : "a thread of its own";
    LOG_INFO("Test mod: loaded on %s; device root '%s'; runtime mapped from '%s'", thread,
             root != nullptr ? root : "", mappedRuntimePath().c_str());
    il2cpp_functions::Init();
}
