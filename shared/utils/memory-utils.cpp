#include "memory-utils.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "device-paths.hpp"
#include "logging.hpp"

uintptr_t location = 0;

namespace {

constexpr const char kFieldSeparators[] = "\t ";
// Before the path: the address range, permissions, file offset, device, inode.
constexpr int kFieldsBeforePath = 5;

// Strips trailing tabs, line feeds, carriage returns and spaces.
void trimTrailing(std::string_view& text) {
    while (!text.empty() && strchr("\t\n\r ", text.back()) != nullptr)
        text.remove_suffix(1);
}

// The rest of `line` after its first `count` fields, without the separators
// in front of it; empty when the line has no more.
std::string_view afterFields(std::string_view line, int count) {
    for (int i = 0; i < count; ++i) {
        size_t start = line.find_first_not_of(kFieldSeparators);
        if (start == std::string_view::npos) return {};
        size_t end = line.find_first_of(kFieldSeparators, start);
        if (end == std::string_view::npos) return {};
        line.remove_prefix(end);
    }
    size_t start = line.find_first_not_of(kFieldSeparators);
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

// What identifies a library in the loader's list, and the start of its lowest
// load segment once found.
struct LoadedLibrary {
    const char* name;
    const char* otherName; // the same library under its real path, or null
    uintptr_t bias;
    bool checkBias;
    uint64_t start = 0;
};

int findLoadedLibrary(dl_phdr_info* info, size_t, void* data) {
    auto* wanted = static_cast<LoadedLibrary*>(data);
    const char* name = info->dlpi_name;
    if (name == nullptr || (std::strcmp(name, wanted->name) != 0 &&
                            (wanted->otherName == nullptr || std::strcmp(name, wanted->otherName) != 0)))
        return 0;
    if (wanted->checkBias && info->dlpi_addr != wanted->bias) return 0;
    // The memory map's first line of the library is its lowest load segment,
    // from the start of its page.
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = info->dlpi_phdr[i].p_vaddr;
    if (lowest == UINTPTR_MAX) return 0;
    wanted->start = info->dlpi_addr + (lowest & ~(page - 1));
    return 1;
}

// What baseAddr finds for the library the loader opened as `handle` from
// `path`, asked of the loader instead of read from the memory map; 0 when the
// loader's list does not name it. glibc's handle is the library's link map;
// other loaders (bionic) list a library under its real path.
uint64_t loadedLibraryStart(void* handle, const char* path) {
#if defined(__GLIBC__)
    (void)path;
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return 0;
    LoadedLibrary wanted{map->l_name, nullptr, map->l_addr, true};
#else
    (void)handle;
    char realPath[PATH_MAX];
    LoadedLibrary wanted{path, realpath(path, realPath), 0, false};
#endif
    dl_iterate_phdr(findLoadedLibrary, &wanted);
    return wanted.start;
}

} // namespace

namespace emberline::memory {

uint64_t findMappingBase(FILE* maps, const char* path) {
    const std::string_view wanted(path);
    // Each line is read whole, however long: a piece of a long line is never
    // taken for a line of its own. The path is everything after the fifth
    // field, spaces included, so a folder with a space in its name is named
    // whole too.
    char* line = nullptr;
    size_t capacity = 0;
    uint64_t base = 0;
    for (ssize_t length; base == 0 && (length = getline(&line, &capacity, maps)) >= 0;) {
        std::string_view text(line, static_cast<size_t>(length));
        std::string_view mapped = afterFields(text, kFieldsBeforePath);
        trimTrailing(mapped);
        // An anonymous mapping has no path. The line starts with the start
        // address in hexadecimal, up to the "-" before the end address.
        if (!mapped.empty() && mapped.ends_with(wanted)) base = strtoull(line, nullptr, 16);
    }
    free(line);
    return base;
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
        // root may be set only after an earlier, failed try. The loader knows
        // where it put the library; the memory map is read only when it
        // cannot say.
        std::string runtimePath = emberline::device::path(emberline::device::kRuntimeLibraryPath);
        if (void* handle = dlopen(runtimePath.c_str(), RTLD_LAZY)) { // kept open, as baseAddr keeps it
            uint64_t start = loadedLibraryStart(handle, runtimePath.c_str());
            location = static_cast<uintptr_t>(start != 0 ? start : baseAddr(runtimePath.c_str()));
        }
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
