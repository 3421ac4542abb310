// Arrays. Each array object lies at the end of pages of its own, right before
// a page that may not be touched, so that an access past its last element
// faults at once; the fault handler names the array before the process ends.
// The object starts eight-byte aligned, so up to seven bytes may lie between
// its end and that page: they hold a canary, checked whenever an array is
// made, the collector runs, and the process exits. The device has neither:
// there a write past an array silently reaches whatever follows it.

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "runtime-internal.hpp"

using namespace emberline::sim::runtime;

namespace {

// The device's largest array index: a longer array raises OverflowException.
constexpr il2cpp_array_size_t kMaxArrayLength = 0x7FFFFFFF;

constexpr uint8_t kCanary = 0xA5;

struct GuardedArray {
    uintptr_t end; // one past the array object's last byte
    const Il2CppClass* klass;
    il2cpp_array_size_t length;
    const char* call;
};

struct ArrayPages {
    size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::map<uintptr_t, GuardedArray> byGuardPage;
    bool handlerInstalled = false;
    struct sigaction previous = {};
};

ArrayPages& arrayPages() {
    static ArrayPages pages;
    return pages;
}

// The process is ending, so the line is formatted on the spot.
void onSegmentationFault(int, siginfo_t* info, void*) {
    ArrayPages& pages = arrayPages();
    auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    auto found = pages.byGuardPage.upper_bound(address);
    if (found != pages.byGuardPage.begin()) {
        --found;
        const GuardedArray& array = found->second;
        if (address < found->first + pages.pageSize) {
            char line[768];
            int length = std::snprintf(
                line, sizeof line,
                "IL2CPP: fatal: %s: an access %llu bytes past the end of an array of %s%s%s, length %llu%s\n",
                array.call, static_cast<unsigned long long>(address - array.end), array.klass->namespaze,
                *array.klass->namespaze ? "." : "", array.klass->name,
                static_cast<unsigned long long>(array.length),
                array.klass->rank ? ""
                                  : " (not an array class: its elements take no room, the array is a bare "
                                    "header)");
            if (length > 0) (void)!write(STDERR_FILENO, line, static_cast<size_t>(length));
            std::abort();
        }
    }
    // Not an array's guard page: fault again under the handler that was there.
    sigaction(SIGSEGV, &pages.previous, nullptr);
}

void checkArraysAtExit() { checkArrays("exit"); }

void installFaultHandler(ArrayPages& pages) {
    if (pages.handlerInstalled) return;
    std::atexit(checkArraysAtExit);
    struct sigaction action = {};
    action.sa_sigaction = onSegmentationFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &pages.previous);
    pages.handlerInstalled = true;
}

// A zeroed array object of `size` bytes whose end meets its guard page.
Il2CppArray* allocateArray(Il2CppClass* klass, size_t size, il2cpp_array_size_t length, const char* call) {
    checkArrays(call);
    ArrayPages& pages = arrayPages();
    size_t dataPages = (size + pages.pageSize - 1) / pages.pageSize;
    size_t mappingSize = (dataPages + 1) * pages.pageSize;
    void* mapping = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) fatal(call, "no memory for an array of %zu bytes", size);
    uintptr_t guard = reinterpret_cast<uintptr_t>(mapping) + dataPages * pages.pageSize;
    if (mprotect(reinterpret_cast<void*>(guard), pages.pageSize, PROT_NONE) != 0)
        fatal(call, "cannot protect the page after an array");
    // Eight-byte aligned: at most seven bytes lie between the end and the guard.
    uintptr_t start = (guard - size) & ~uintptr_t{7};
    auto* array = reinterpret_cast<Il2CppArray*>(start);
    array->obj.klass = klass;
    array->max_length = length;
    trackObject(&array->obj, size);
    std::memset(reinterpret_cast<void*>(start + size), kCanary, guard - (start + size));
    installFaultHandler(pages);
    pages.byGuardPage[guard] = {start + size, klass, length, call};
    countAllocation(size);
    return array;
}

// The bytes of an array object: the header, then `count` elements of
// `elementSize` bytes, then `extra` bytes.
size_t arrayObjectSize(const char* call, il2cpp_array_size_t count, size_t elementSize, size_t extra) {
    if (count > kMaxArrayLength)
        fatal(call,
              "length %llu is more than the largest array index (2147483647); the device raises "
              "System.OverflowException",
              static_cast<unsigned long long>(count));
    return sizeof(Il2CppArray) + count * elementSize + extra;
}

} // namespace

namespace emberline::sim::runtime {

void checkArrays(const char* checkPoint) {
    ArrayPages& pages = arrayPages();
    for (const auto& [guard, array] : pages.byGuardPage)
        for (uintptr_t byte = array.end; byte < guard; ++byte)
            if (*reinterpret_cast<const uint8_t*>(byte) != kCanary)
                fatal(array.call,
                      "a write %llu bytes past the end of an array of %s, length %llu, found at the check "
                      "point of %s",
                      static_cast<unsigned long long>(byte - array.end), classFullName(array.klass).c_str(),
                      static_cast<unsigned long long>(array.length), checkPoint);
}

} // namespace emberline::sim::runtime

extern "C" {

Il2CppClass* Sim_array_class_get(Il2CppClass* element_class, uint32_t rank) {
    return arrayClassOf(element_class, rank, false);
}

Il2CppClass* Sim_bounded_array_class_get(Il2CppClass* element_class, uint32_t rank, bool bounded) {
    return arrayClassOf(element_class, rank, bounded);
}

uint32_t Sim_array_length(Il2CppArray* array) { return array ? static_cast<uint32_t>(array->max_length) : 0; }

uint32_t Sim_array_get_byte_length(Il2CppArray* array) {
    return array ? static_cast<uint32_t>(array->max_length * array->obj.klass->element_size) : 0;
}

int Sim_array_element_size(const Il2CppClass* array_class) {
    return array_class ? static_cast<int>(array_class->element_size) : 0;
}

int Sim_class_array_element_size(const Il2CppClass* klass) {
    return klass ? static_cast<int>(valueSize(&klass->byval_arg)) : 0;
}

// Sized by the class's element size, which only array classes have: given a
// class that is not an array class (System.Type where System.Type[] was meant)
// the array is a bare header whose length says `length`, and its first
// element already lies past its end.
Il2CppArray* Sim_array_new_specific(Il2CppClass* arrayTypeInfo, il2cpp_array_size_t length) {
    if (!arrayTypeInfo) return nullptr;
    Class_Init(arrayTypeInfo);
    size_t size = arrayObjectSize("il2cpp_array_new_specific", length, arrayTypeInfo->element_size, 0);
    return allocateArray(arrayTypeInfo, size, length, "il2cpp_array_new_specific");
}

Il2CppArray* Sim_array_new(Il2CppClass* elementTypeInfo, il2cpp_array_size_t length) {
    return Sim_array_new_specific(arrayClassOf(elementTypeInfo, 1, false), length);
}

Il2CppArray* Sim_array_new_full(Il2CppClass* array_class, il2cpp_array_size_t* lengths,
                                il2cpp_array_size_t* lower_bounds) {
    if (!array_class || !array_class->rank || !lengths) return nullptr;
    Class_Init(array_class);
    uint32_t rank = array_class->rank;
    il2cpp_array_size_t total = 1;
    for (uint32_t i = 0; i < rank; ++i)
        if (__builtin_mul_overflow(total, lengths[i], &total)) total = ~il2cpp_array_size_t{0};
    bool bounded = array_class->byval_arg.type == IL2CPP_TYPE_ARRAY;
    size_t boundsSize = bounded ? rank * sizeof(Il2CppArrayBounds) : 0;
    size_t size = arrayObjectSize("il2cpp_array_new_full", total, array_class->element_size, boundsSize);
    Il2CppArray* array = allocateArray(array_class, size, total, "il2cpp_array_new_full");
    if (bounded) {
        // The bounds follow the elements.
        array->bounds =
            reinterpret_cast<Il2CppArrayBounds*>(reinterpret_cast<char*>(array) + size - boundsSize);
        for (uint32_t i = 0; i < rank; ++i)
            array->bounds[i] = {lengths[i],
                                lower_bounds ? static_cast<il2cpp_array_lower_bound_t>(lower_bounds[i]) : 0};
    }
    return array;
}

} // extern "C"
