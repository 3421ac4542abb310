// The runtime's own C++ library as the rest of the process meets it: its
// global operator new and delete, and the std::string that Type_GetName
// returns by value.
//
// A game's runtime is built with the C++ library of its NDK, and its
// std::string is laid out as that library lays it out. The stand-in is linked
// with its build's C++ library inside it and hidden (nothing of it shows in the
// dynamic section), and shows instead the library it imitates: the string
// destructor exported under that library's name. By default that is libc++
// (NDK r18 and later, Unity 2019 and later):
//
//   short (up to 22 characters)   byte 0: size << 1 (bit 0 clear), bytes 1-23: the characters and a NUL
//   long                          word 0: capacity | 1, word 1: size, word 2: the characters (operator new)
//
// The one-pointer variant imitates the GNU library's reference-counted string
// (older NDKs, Unity 2018 and earlier): one word, pointing at the characters,
// which are preceded by their length, capacity and reference count.
//
// Operator new puts a header in front of what it hands out, so memory of this
// runtime freed with anything but its operator delete (free, or another
// library's delete) ends the process instead of passing unnoticed.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "runtime-internal.hpp"

// The variant's traits, from the hand-written code of each library (a build
// without it, such as the core's own tests, is the plain runtime). Not const:
// the compiler would take a constant's value here for the value it has.
extern "C" __attribute__((weak)) uint32_t Sim_VariantTraits = 0;

namespace {

constexpr uint64_t kAllocationMagic = 0x52554e54494d454eull; // "RUNTIMEN"
constexpr uint64_t kFreedMagic = 0x46524545444e4f57ull;      // "FREEDNOW"

struct alignas(16) AllocationHeader {
    uint64_t magic;
    uint64_t size;
};
static_assert(sizeof(AllocationHeader) == 16);

constexpr size_t kLibcxxShortCapacity = 22;

struct LibcxxLong {
    uint64_t capacityAndFlag;
    uint64_t size;
    char* data;
};
static_assert(sizeof(LibcxxLong) == sizeof(SimRuntimeString));

// The GNU reference-counted string's header, right before the characters.
struct GnuRep {
    uint64_t length;
    uint64_t capacity;
    int32_t references; // 0: one owner
    int32_t padding;
};
static_assert(sizeof(GnuRep) == 24);

// The empty string every empty one-pointer string points into.
struct {
    GnuRep rep;
    char chars[8];
} emptyRep = {};

bool onePointer() { return (Sim_VariantTraits & SIM_TRAIT_ONE_POINTER_STRING) != 0; }

uint64_t& word(SimRuntimeString* string, int index) {
    return reinterpret_cast<uint64_t*>(string->bytes)[index];
}

} // namespace

void* operator new(size_t size) {
    auto* header = static_cast<AllocationHeader*>(std::malloc(sizeof(AllocationHeader) + size));
    if (!header) throw std::bad_alloc();
    *header = {kAllocationMagic, size};
    return header + 1;
}

void operator delete(void* pointer) noexcept {
    if (!pointer) return;
    auto* header = static_cast<AllocationHeader*>(pointer) - 1;
    if (header->magic != kAllocationMagic)
        emberline::sim::runtime::fatal("operator delete", "%p was not made by this runtime's operator new%s",
                                       pointer,
                                       header->magic == kFreedMagic ? " (or was deleted before)" : "");
    header->magic = kFreedMagic;
    std::free(header);
}

void operator delete(void* pointer, size_t) noexcept { operator delete(pointer); }
void* operator new[](size_t size) { return operator new(size); }
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, size_t) noexcept { operator delete(pointer); }

namespace emberline::sim::runtime {

SimRuntimeString makeRuntimeString(const std::string& text) {
    SimRuntimeString string = {};
    if (onePointer()) {
        char* chars = emptyRep.chars;
        if (!text.empty()) {
            auto* rep = static_cast<GnuRep*>(operator new(sizeof(GnuRep) + text.size() + 1));
            *rep = {text.size(), text.size(), 0, 0};
            chars = reinterpret_cast<char*>(rep + 1);
            std::memcpy(chars, text.c_str(), text.size() + 1);
        }
        std::memcpy(string.bytes, &chars, sizeof chars);
        return string;
    }
    if (text.size() <= kLibcxxShortCapacity) {
        string.bytes[0] = static_cast<uint8_t>(text.size() << 1);
        std::memcpy(string.bytes + 1, text.c_str(), text.size() + 1);
        return string;
    }
    // The allocation is rounded up to 16 bytes, as libc++ rounds it.
    uint64_t allocation = (text.size() + 1 + 15) & ~uint64_t{15};
    auto* data = static_cast<char*>(operator new(allocation));
    std::memcpy(data, text.c_str(), text.size() + 1);
    LibcxxLong form = {allocation | 1, text.size(), data};
    std::memcpy(string.bytes, &form, sizeof form);
    return string;
}

const char* runtimeStringChars(const SimRuntimeString* string) {
    if (onePointer()) {
        const char* chars;
        std::memcpy(&chars, string->bytes, sizeof chars);
        return chars;
    }
    if (string->bytes[0] & 1) {
        LibcxxLong form;
        std::memcpy(&form, string->bytes, sizeof form);
        return form.data;
    }
    return reinterpret_cast<const char*>(string->bytes + 1);
}

} // namespace emberline::sim::runtime

using namespace emberline::sim::runtime;

extern "C" void Sim_RuntimeString_Destroy(SimRuntimeString* string) {
    if (!string) return;
    if (onePointer()) {
        char* chars = const_cast<char*>(runtimeStringChars(string));
        if (chars && chars != emptyRep.chars) operator delete(reinterpret_cast<GnuRep*>(chars) - 1);
    } else if (string->bytes[0] & 1) {
        operator delete(reinterpret_cast<char*>(word(string, 2)));
    }
    *string = makeRuntimeString({});
}
