#include "memory-utils.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device-paths.hpp"
#include "logging.hpp"

uintptr_t location = 0;

namespace {

// One read of the maps file: at most 198 characters, as a 200-byte buffer gives.
constexpr int kMapsReadSize = 200 - 1;

// Strips trailing tabs, line feeds, carriage returns and spaces in place.
void trimTrailing(char* text) {
    size_t length = strlen(text);
    while (length > 0 && strchr("\t\n\r ", text[length - 1]) != nullptr)
        text[--length] = '\0';
}

bool endsWith(const char* text, const char* tail) {
    size_t textLength = strlen(text), tailLength = strlen(tail);
    return textLength >= tailLength && strcmp(text + textLength - tailLength, tail) == 0;
}

} // namespace

namespace emberline::memory {

uint64_t findMappingBase(FILE* maps, const char* path) {
    char line[kMapsReadSize + 1];
    while (fgets(line, sizeof line - 1, maps) != nullptr) {
        char* save = nullptr;
        const char* start = strtok_r(line, "-", &save);
        if (start == nullptr) continue;
        // end address, permissions, file offset, device, inode, path
        char* field = nullptr;
        for (int i = 0; i < 6; ++i) {
            field = strtok_r(nullptr, "\t ", &save);
            if (field == nullptr) break;
        }
        if (field == nullptr) continue; // an anonymous mapping has no path
        trimTrailing(field);
        if (*field != '\0' && endsWith(field, path))
            return static_cast<uint64_t>(strtoll(start, nullptr, 16));
    }
    return 0;
}

} // namespace emberline::memory

uint64_t baseAddr(const char* path) {
    if (path == nullptr || dlopen(path, RTLD_LAZY) == nullptr) return 0; // the handle is kept open
    FILE* maps = fopen("/proc/self/maps", "r");
    if (maps == nullptr) return 0;
    uint64_t base = emberline::memory::findMappingBase(maps, path);
    fclose(maps);
    return base;
}

void* getRealOffset(uint64_t offset) {
    if (location == 0) {
        // The path is composed on every try: in simulation builds the device
        // root may be set only after an earlier, failed try.
        std::string runtimePath = emberline::device::path(emberline::device::kRuntimeLibraryPath);
        location = static_cast<uintptr_t>(baseAddr(runtimePath.c_str()));
    }
    return reinterpret_cast<void*>(location + offset);
}

void dump(int before, int after, const void* address) {
    auto* word = static_cast<const uint32_t*>(address);
    LOG_DEBUG("Dumping Immediate Pointer: %p: %08x", address, *word);
    if (before + after == 0) return;
    for (const uint32_t* cur = word - before; cur < word + after; ++cur)
        LOG_DEBUG("%p: %08x", cur, *cur);
}
