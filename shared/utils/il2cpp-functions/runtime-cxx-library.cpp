// The runtime's C++ library, told from the names in its dynamic section, and
// the std::string layouts its Type::GetName may return.

#include "il2cpp-functions/runtime-cxx-library.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "il2cpp-functions.hpp"
#include "il2cpp-functions/file-image.hpp"

namespace emberline::binding {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
bool mentions(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The dynamic section of a library laid out at `bias` (its addresses counted
// from there), `span` bytes long. The C library may have relocated the
// section's addresses in place (glibc) or not (bionic): an address inside the
// image is taken as it is, any other as counted from the bias.
struct DynamicSection {
    const ElfW(Dyn) * entries;
    uintptr_t bias;
    size_t span;

    uintptr_t resolve(uintptr_t address) const {
        return address >= bias && address - bias < span ? address : bias + address;
    }
};

// Gives the evidence each name of a dynamic string table holds: the needed
// libraries' names are in it too, and say nothing as symbols.
void addDynamicStrings(CxxLibraryEvidence& evidence, std::string_view strings) {
    for (size_t at = 0; at < strings.size();) {
        std::string_view name = strings.substr(at, strnlen(strings.data() + at, strings.size() - at));
        if (!name.empty()) evidence.addSymbol(name);
        at += name.size() + 1;
    }
}

CxxStringLayout layoutOfDynamic(const DynamicSection& dynamic) {
    uintptr_t strtab = 0;
    size_t strsz = 0;
    std::vector<size_t> needed;
    for (const ElfW(Dyn)* entry = dynamic.entries; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_STRTAB) strtab = dynamic.resolve(entry->d_un.d_ptr);
        if (entry->d_tag == DT_STRSZ) strsz = entry->d_un.d_val;
        if (entry->d_tag == DT_NEEDED) needed.push_back(entry->d_un.d_val);
    }
    if (strtab == 0 || strsz == 0) return CxxStringLayout::Unknown;
    // The string table holds the needed libraries' names and every dynamic
    // symbol's name (and a few version names, which name no C++ library).
    std::string_view strings(reinterpret_cast<const char*>(strtab), strsz);
    CxxLibraryEvidence evidence;
    for (size_t at : needed)
        if (at < strsz) evidence.addNeeded(strings.substr(at, strnlen(strings.data() + at, strsz - at)));
    addDynamicStrings(evidence, strings);
    return evidence.layout();
}

struct LoadedSearch {
    uintptr_t address;
    CxxStringLayout layout = CxxStringLayout::Unknown;
    bool found = false;
};

int searchLoaded(struct dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<LoadedSearch*>(data);
    bool holds = false;
    size_t span = 0;
    const ElfW(Dyn)* dynamic = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD) {
            uintptr_t start = info->dlpi_addr + header.p_vaddr;
            holds |= search->address >= start && search->address - start < header.p_memsz;
            span = std::max<size_t>(span, header.p_vaddr + header.p_memsz);
        } else if (header.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
        }
    }
    if (!holds) return 0;
    search->found = true;
    if (dynamic != nullptr) search->layout = layoutOfDynamic(DynamicSection{dynamic, info->dlpi_addr, span});
    return 1;
}

std::mutex internedMutex;
// Never destroyed: texts handed out stay valid through the process's exit.
std::unordered_set<std::string>& interned() {
    static auto* texts = new std::unordered_set<std::string>();
    return *texts;
}

const char* intern(const char* chars, size_t length) {
    std::lock_guard<std::mutex> lock(internedMutex);
    return interned().emplace(chars, length).first->c_str();
}

} // namespace

const char* cxxStringLayoutName(CxxStringLayout layout) {
    switch (layout) {
    case CxxStringLayout::Libcxx:
        return "libc++";
    case CxxStringLayout::GnuOnePointer:
        return "libstdc++ reference-counted (one pointer)";
    case CxxStringLayout::GnuSso:
        return "libstdc++ (32 bytes, pointer first)";
    case CxxStringLayout::Unknown:
        break;
    }
    return "unknown";
}

void CxxLibraryEvidence::addNeeded(std::string_view library) {
    if (startsWith(library, "libc++")) libcxx_ = true;           // libc++_shared.so, libc++.so.1
    if (startsWith(library, "libstdc++")) gnuLibrary_ = true;    // either string, by the symbols
    if (startsWith(library, "libgnustl")) gnuOnePointer_ = true; // the older NDKs' GNU library
}

void CxxLibraryEvidence::addSymbol(std::string_view symbol) {
    if (!startsWith(symbol, "_Z")) return;
    if (mentions(symbol, "St3__1") || mentions(symbol, "St6__ndk1")) libcxx_ = true;
    if (mentions(symbol, "St7__cxx11")) gnuSso_ = true;
    // std::string of the reference-counted ABI is mangled "Ss": its members
    // (_ZNSs..., _ZNKSs...) and a parameter by reference (...RKSs...).
    if (startsWith(symbol, "_ZNSs") || startsWith(symbol, "_ZNKSs") || mentions(symbol, "RKSs"))
        gnuOnePointer_ = true;
}

CxxStringLayout CxxLibraryEvidence::layout() const {
    const int named = int{libcxx_} + int{gnuOnePointer_} + int{gnuSso_};
    if (named != 1) return CxxStringLayout::Unknown;
    if (libcxx_) return gnuLibrary_ ? CxxStringLayout::Unknown : CxxStringLayout::Libcxx;
    return gnuSso_ ? CxxStringLayout::GnuSso : CxxStringLayout::GnuOnePointer;
}

CxxStringLayout cxxStringLayoutOfLoadedLibrary(const void* address) {
    LoadedSearch search{reinterpret_cast<uintptr_t>(address)};
    dl_iterate_phdr(searchLoaded, &search);
    return search.layout;
}

CxxStringLayout cxxStringLayoutOf(const FileImage& image) {
    if (!image.ok()) return CxxStringLayout::Unknown;
    CxxLibraryEvidence evidence;
    for (const std::string& library : image.neededLibraries())
        evidence.addNeeded(library);
    addDynamicStrings(evidence, image.dynamicStrings());
    return evidence.layout();
}

const char* readRuntimeString(CxxStringLayout layout, const Il2CppTypeNameResult& result) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&result);
    uint64_t words[4];
    std::memcpy(words, bytes, sizeof words);
    switch (layout) {
    case CxxStringLayout::Libcxx:
        // Bit 0 of the first byte marks a long string.
        if (bytes[0] & 1) return reinterpret_cast<const char*>(words[2]);
        return intern(reinterpret_cast<const char*>(bytes + 1), bytes[0] >> 1);
    case CxxStringLayout::GnuSso:
        // A short text lies in the string's own buffer, from byte 16.
        if (words[0] == reinterpret_cast<uintptr_t>(bytes + 16))
            return intern(reinterpret_cast<const char*>(bytes + 16), words[1]);
        return reinterpret_cast<const char*>(words[0]);
    case CxxStringLayout::GnuOnePointer:
        return reinterpret_cast<const char*>(words[0]);
    case CxxStringLayout::Unknown:
        break;
    }
    return nullptr;
}

} // namespace emberline::binding

namespace il2cpp_functions {

namespace {

void* ownOperatorNew(size_t size) { return ::operator new(size); }
void ownOperatorDelete(void* pointer) { ::operator delete(pointer); }

RuntimeCxxLibrary findRuntimeCxx() {
    RuntimeCxxLibrary library{emberline::binding::CxxStringLayout::Unknown, ownOperatorNew,
                              ownOperatorDelete};
    const void* runtimeCode = reinterpret_cast<const void*>(init);
    library.stringLayout = emberline::binding::cxxStringLayoutOfLoadedLibrary(runtimeCode);
    Dl_info info;
    if (dladdr(runtimeCode, &info) == 0 || info.dli_fname == nullptr) return library;
    // Looked up from the runtime's handle: its own definitions first, then
    // those of the libraries it needs (where an import of them comes from).
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return library;
    void* operatorNew = dlsym(handle, "_Znwm");
    void* operatorDelete = dlsym(handle, "_ZdlPv");
    if (operatorNew != nullptr && operatorDelete != nullptr) {
        library.operatorNew = reinterpret_cast<void* (*)(size_t)>(operatorNew);
        library.operatorDelete = reinterpret_cast<void (*)(void*)>(operatorDelete);
    }
    dlclose(handle);
    return library;
}

} // namespace

const RuntimeCxxLibrary& RuntimeCxx() {
    static const RuntimeCxxLibrary unbound{emberline::binding::CxxStringLayout::Unknown, ownOperatorNew,
                                           ownOperatorDelete};
    if (init == nullptr) return unbound;
    static const RuntimeCxxLibrary found = findRuntimeCxx();
    return found;
}

} // namespace il2cpp_functions
