#include "memory-utils.hpp"

#include <dlfcn.h>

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
