#include "function-extent.hpp"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>

namespace emberline::inline_hook {
namespace {

// The parts of an object's dynamic section the search reads.
struct DynamicTables {
    const ElfW(Sym) * symbols = nullptr;
    const uint32_t* hash = nullptr;    // DT_HASH
    const uint32_t* gnuHash = nullptr; // DT_GNU_HASH
    const char* strings = nullptr;     // DT_STRTAB
    size_t symbolEntryBytes = sizeof(ElfW(Sym));
};

struct ObjectTables {
    uintptr_t lowest = 0;  // the start of the lowest segment
    uintptr_t highest = 0; // the end of the highest
    DynamicTables tables;
};

// The number of dynamic symbols: DT_HASH states it; DT_GNU_HASH gives it as
// one past the last symbol of the longest-reaching chain.
size_t symbolCount(const DynamicTables& tables) {
    if (tables.hash) return tables.hash[1]; // nchain
    if (!tables.gnuHash) return 0;
    const uint32_t bucketCount = tables.gnuHash[0];
    const uint32_t firstHashed = tables.gnuHash[1];
    const uint32_t bloomWords = tables.gnuHash[2];
    // After four 32-bit header words come the Bloom words, which are address-sized, then the
    // 32-bit buckets and chains.
    const auto* bloom = reinterpret_cast<const ElfW(Addr)*>(tables.gnuHash + 4);
    const auto* buckets = reinterpret_cast<const uint32_t*>(bloom + bloomWords);
    const uint32_t* chains = buckets + bucketCount;
    uint32_t last = 0;
    for (uint32_t i = 0; i < bucketCount; ++i)
        last = std::max(last, buckets[i]);
    // Empty buckets hold 0, so this means nothing is hashed; the symbols before firstHashed still
    // count.
    if (last < firstHashed) return firstHashed;
    // A set low bit ends a chain. With firstHashed 5 and last 9, an even chains[4] and an odd
    // chains[5] move last to 10, giving 11 symbols.
    while ((chains[last - firstHashed] & 1) == 0)
        ++last;
    return last + 1;
}

// The object's load range and dynamic tables; false when it has none usable.
bool readDynamicTables(const dl_phdr_info& info, ObjectTables& object) {
    const uintptr_t bias = info.dlpi_addr;
    object.lowest = UINTPTR_MAX;
    object.highest = 0;
    const ElfW(Phdr)* dynamicHeader = nullptr;
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type == PT_DYNAMIC) dynamicHeader = &header;
        if (header.p_type != PT_LOAD) continue;
        object.lowest = std::min(object.lowest, bias + header.p_vaddr);
        object.highest = std::max(object.highest, bias + header.p_vaddr + header.p_memsz);
    }
    if (!dynamicHeader) return false;

    // glibc's loader rewrites the dynamic section's addresses to absolute
    // ones; Android's leaves them relative to the load bias.
    const auto resolve = [&](ElfW(Addr) value) -> uintptr_t {
        return value >= object.lowest && value < object.highest ? value : bias + value;
    };
    DynamicTables& tables = object.tables;
    for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(bias + dynamicHeader->p_vaddr);
         entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_SYMTAB:
            tables.symbols = reinterpret_cast<const ElfW(Sym)*>(resolve(entry->d_un.d_ptr));
            break;
        case DT_STRTAB:
            tables.strings = reinterpret_cast<const char*>(resolve(entry->d_un.d_ptr));
            break;
        case DT_HASH:
            tables.hash = reinterpret_cast<const uint32_t*>(resolve(entry->d_un.d_ptr));
            break;
        case DT_GNU_HASH:
            tables.gnuHash = reinterpret_cast<const uint32_t*>(resolve(entry->d_un.d_ptr));
            break;
        case DT_SYMENT:
            tables.symbolEntryBytes = entry->d_un.d_val;
            break;
        default:
            break;
        }
    }
    return tables.symbols && tables.symbolEntryBytes == sizeof(ElfW(Sym));
}

struct Search {
    uintptr_t address;
    std::optional<FunctionExtent> found;
};

int visitObject(dl_phdr_info* info, size_t, void* data) {
    auto& search = *static_cast<Search*>(data);
    bool holds = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_LOAD && search.address >= begin && search.address - begin < header.p_memsz)
            holds = true;
    }
    if (!holds) return 0;
    ObjectTables object;
    if (!readDynamicTables(*info, object)) return 1;

    const size_t count = symbolCount(object.tables);
    for (size_t i = 0; i < count; ++i) {
        const ElfW(Sym)& symbol = object.tables.symbols[i];
        if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF || symbol.st_size == 0)
            continue;
        const uintptr_t begin = info->dlpi_addr + symbol.st_value;
        if (search.address >= begin && search.address - begin < symbol.st_size) {
            search.found = FunctionExtent{begin, begin + symbol.st_size};
            break;
        }
    }
    return 1;
}

} // namespace

std::optional<FunctionExtent> findFunctionExtent(uintptr_t address) {
    Search search{address, std::nullopt};
    dl_iterate_phdr(visitObject, &search);
    return search.found;
}

uintptr_t findDefinedSymbol(const dl_phdr_info& info, const char* name) {
    ObjectTables object;
    if (!readDynamicTables(info, object) || !object.tables.strings) return 0;
    const size_t count = symbolCount(object.tables);
    for (size_t i = 0; i < count; ++i) {
        const ElfW(Sym)& symbol = object.tables.symbols[i];
        if (symbol.st_shndx != SHN_UNDEF && std::strcmp(object.tables.strings + symbol.st_name, name) == 0)
            return info.dlpi_addr + symbol.st_value;
    }
    return 0;
}

} // namespace emberline::inline_hook
