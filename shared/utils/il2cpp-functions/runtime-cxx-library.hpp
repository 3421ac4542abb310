#pragma once
// The C++ library the runtime was built with, as far as the framework meets
// it: the layout of the std::string that Type::GetName returns by value, and
// the global operator new and delete that allocate the runtime's own tables
// (the name-to-class tables' bucket arrays, which the framework grows).
//
// A game's runtime shows its library in its dynamic section: the library it
// needs (libc++_shared.so, libstdc++.so.6, libgnustl_shared.so) and the names
// of the C++ symbols it imports or exports (libc++'s std::__ndk1 or std::__1,
// the GNU library's std::__cxx11 string, or its older reference-counted
// std::string, mangled "Ss").

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "export.hpp"

struct Il2CppTypeNameResult;

namespace emberline::binding {

class FileImage;

enum class CxxStringLayout : uint8_t {
    Unknown,
    // libc++: three words; a short text (up to 22 characters) inside them
    // after a size byte, a long one elsewhere, its address in the third word.
    Libcxx,
    // The GNU library's reference-counted string (older NDKs): one word
    // pointing at the characters.
    GnuOnePointer,
    // The GNU library's string of today: 32 bytes, the first word pointing at
    // the characters (inside the string itself for a short text).
    GnuSso,
};

// "libc++", "libstdc++ reference-counted (one pointer)", "libstdc++ (32 bytes,
// pointer first)", "unknown".
EMBERLINE_EXPORT const char* cxxStringLayoutName(CxxStringLayout layout);

// What the names of a dynamic section say about the string layout, given one
// at a time: a needed library's or a symbol's name.
class CxxLibraryEvidence {
public:
    void addNeeded(std::string_view library);
    void addSymbol(std::string_view symbol);
    // The layout when the names agree on one; Unknown when they name none, or
    // more than one, or only the GNU library without saying which string.
    CxxStringLayout layout() const;

private:
    bool libcxx_ = false;
    bool gnuLibrary_ = false;
    bool gnuOnePointer_ = false;
    bool gnuSso_ = false;
};

// The layout named by the dynamic section of the loaded library that holds
// `address` (Unknown when no loaded library holds it).
EMBERLINE_EXPORT CxxStringLayout cxxStringLayoutOfLoadedLibrary(const void* address);
// The layout named by the dynamic section of a library read from its file.
EMBERLINE_EXPORT CxxStringLayout cxxStringLayoutOf(const FileImage& image);

// The characters of a string the runtime returned by value into `result`,
// read in `layout`; null for Unknown. A text held inside the string itself is
// copied into storage kept for the life of the process (one copy per
// distinct text), so every answer stays valid, as the runtime's own long
// texts do: the runtime's string is never destroyed.
EMBERLINE_EXPORT const char* readRuntimeString(CxxStringLayout layout, const Il2CppTypeNameResult& result);

} // namespace emberline::binding

namespace il2cpp_functions {

struct RuntimeCxxLibrary {
    emberline::binding::CxxStringLayout stringLayout = emberline::binding::CxxStringLayout::Unknown;
    // The runtime's global operator new and delete: the ones its library
    // exports or imports, or this library's own when the runtime's are hidden.
    void* (*operatorNew)(size_t) = nullptr;
    void (*operatorDelete)(void*) = nullptr;
};

// The runtime's C++ library, found from the runtime library in the process
// once the table is bound (the library that holds il2cpp_init); before that,
// an unknown layout and this library's own operators, not kept.
EMBERLINE_EXPORT const RuntimeCxxLibrary& RuntimeCxx();

} // namespace il2cpp_functions
