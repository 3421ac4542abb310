// The runtime's C++ library told from its dynamic section, over real runtime
// builds (libc++ and libstdc++) and the stand-in's libraries, and the
// std::string layouts read as the compiler's own library lays them out.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "il2cpp-functions.hpp"
#include "il2cpp-functions/file-image.hpp"
#include "il2cpp-functions/runtime-cxx-library.hpp"

// Formatters of the test's own, returning std::string by value as the
// runtime's Type::GetName does: the GNU library's 32-byte string here, its
// reference-counted one from a file compiled with the older ABI.
std::string gnuFormatter(const Il2CppType*, Il2CppTypeNameFormat format);
extern Il2CppTypeNameResult (*const gnuOnePointerFormatter)(const Il2CppType*, Il2CppTypeNameFormat);
void destroyGnuOnePointer(Il2CppTypeNameResult* result);

namespace emberline::binding {
namespace {

using Layout = CxxStringLayout;

TEST(RuntimeCxxLibrary, IsToldByTheNamesOfTheDynamicSection) {
    struct Case {
        std::vector<std::string> needed;
        std::vector<std::string> symbols;
        Layout expected;
    };
    const Case cases[] = {
        {{"libc++_shared.so", "libc.so"}, {}, Layout::Libcxx},
        {{},
         {"_ZNSt6__ndk112basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEE6appendEPKcm"},
         Layout::Libcxx},
        {{}, {"_ZNKSt3__112basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEE4findEcm"}, Layout::Libcxx},
        {{"libstdc++.so.6"},
         {"_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_createERmm"},
         Layout::GnuSso},
        {{"libstdc++.so.6"}, {"_ZNSs4_Rep10_M_destroyERKSaIcE", "_ZNKSs4findEPKcmm"}, Layout::GnuOnePointer},
        {{"libgnustl_shared.so"}, {}, Layout::GnuOnePointer},
        {{}, {"_ZN6il2cpp2vm4Type7GetNameERKSs"}, Layout::GnuOnePointer},
        // Nothing, or the GNU library without its string, or two libraries.
        {{"libc.so", "libm.so"}, {"il2cpp_init", "GLIBC_2.17"}, Layout::Unknown},
        {{"libstdc++.so.6"}, {"_Znwm", "_ZdlPv"}, Layout::Unknown},
        {{"libc++_shared.so", "libstdc++.so.6"}, {}, Layout::Unknown},
        {{}, {"_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEED1Ev", "_ZNSsD1Ev"}, Layout::Unknown},
        {{}, {"_ZNSt6__ndk16vectorIiNS_9allocatorIiEEE6resizeEm", "_ZNSsD1Ev"}, Layout::Unknown},
    };
    for (const Case& c : cases) {
        CxxLibraryEvidence evidence;
        for (const std::string& library : c.needed)
            evidence.addNeeded(library);
        for (const std::string& symbol : c.symbols)
            evidence.addSymbol(symbol);
        EXPECT_EQ(evidence.layout(), c.expected) << (c.needed.empty() ? c.symbols[0] : c.needed[0]);
    }
}

TEST(RuntimeCxxLibrary, OfRealRuntimeBuildsAndTheStandIn) {
    struct Case {
        std::string path;
        Layout expected;
    };
    std::vector<Case> cases = {
        {EMBERLINE_RUNTIME_BUILDS_DIR "/libil2cpp-2019.3.15-clang14-O2-android.so", Layout::Libcxx},
        {EMBERLINE_RUNTIME_BUILDS_DIR "/libil2cpp-2019.3.15-clang14-O2-gnu.so", Layout::GnuSso},
        // Told by the library it needs, its addresses counted from an image base above 0.
        {EMBERLINE_CXX_FIXTURES_DIR "/libat-image-base.so", Layout::Libcxx},
    };
#ifdef EMBERLINE_RUNTIME_LIBRARY_DIR
    cases.push_back({EMBERLINE_RUNTIME_LIBRARY_DIR "/libil2cpp.so", Layout::Libcxx});
    cases.push_back(
        {EMBERLINE_RUNTIME_LIBRARY_DIR "/libil2cpp-one-pointer-string.so", Layout::GnuOnePointer});
    cases.push_back({EMBERLINE_RUNTIME_LIBRARY_DIR "/libil2cpp-too-few-branches.so", Layout::Libcxx});
    cases.push_back({EMBERLINE_RUNTIME_LIBRARY_DIR "/libil2cpp-hidden-cxx-library.so", Layout::Unknown});
#endif
    for (const Case& c : cases) {
        FileImage image = FileImage::read(c.path);
        ASSERT_TRUE(image.ok()) << c.path << ": " << image.error();
        EXPECT_EQ(cxxStringLayoutOf(image), c.expected) << c.path;
    }
    EXPECT_EQ(cxxStringLayoutOf(FileImage::read("/nonexistent/libil2cpp.so")), Layout::Unknown);
}

TEST(RuntimeCxxLibrary, OfALoadedLibraryIsFoundByAnAddressInIt) {
    // This program is not the runtime, but it is a loaded object with a
    // dynamic section: the answer is whatever its names say, never a crash.
    int onTheStack = 0;
    EXPECT_EQ(cxxStringLayoutOfLoadedLibrary(&onTheStack), Layout::Unknown); // in no library
    cxxStringLayoutOfLoadedLibrary(reinterpret_cast<const void*>(&cxxStringLayoutName));
}

// The text a formatter returned, read as Type_GetName reads it. A text the
// string holds inside itself must be read out of it (the storage is the
// caller's and goes away). The runtime never destroys its string; the test
// does, with `destroy`, so that the leak checker sees none.
template <typename Formatter>
std::string readThrough(Formatter formatter, void (*destroy)(Il2CppTypeNameResult*), Layout layout,
                        Il2CppTypeNameFormat format) {
    auto call = reinterpret_cast<Il2CppTypeNameResult (*)(const Il2CppType*, Il2CppTypeNameFormat)>(
        reinterpret_cast<void (*)()>(formatter));
    Il2CppTypeNameResult result = call(nullptr, format);
    const char* chars = readRuntimeString(layout, result);
    auto storage = reinterpret_cast<uintptr_t>(&result);
    auto at = reinterpret_cast<uintptr_t>(chars);
    EXPECT_FALSE(at >= storage && at < storage + sizeof result) << "read in place: " << chars;
    std::string text = chars ? chars : "(null)";
    destroy(&result);
    return text;
}

void destroyGnu(Il2CppTypeNameResult* result) {
    using String = std::string;
    reinterpret_cast<String*>(result)->~String();
}

TEST(RuntimeCxxLibrary, GnuStringsAreReadShortAndLong) {
    // The formatters give a short name for the IL format and a long one for the others.
    EXPECT_EQ(readThrough(&gnuFormatter, destroyGnu, Layout::GnuSso, IL2CPP_TYPE_NAME_FORMAT_IL),
              "Inventory.Item9");
    EXPECT_EQ(readThrough(&gnuFormatter, destroyGnu, Layout::GnuSso, IL2CPP_TYPE_NAME_FORMAT_REFLECTION),
              "System.Collections.Generic.List`1[System.Int32]");
    EXPECT_EQ(readThrough(gnuOnePointerFormatter, destroyGnuOnePointer, Layout::GnuOnePointer,
                          IL2CPP_TYPE_NAME_FORMAT_IL),
              "Inventory.Item9");
    EXPECT_EQ(readThrough(gnuOnePointerFormatter, destroyGnuOnePointer, Layout::GnuOnePointer,
                          IL2CPP_TYPE_NAME_FORMAT_REFLECTION),
              "System.Collections.Generic.List`1[System.Int32]");
    EXPECT_EQ(readThrough(&gnuFormatter, destroyGnu, Layout::Unknown, IL2CPP_TYPE_NAME_FORMAT_IL), "(null)");
}

TEST(RuntimeCxxLibrary, LibcxxStringsAreReadShortAndLong) {
    Il2CppTypeNameResult result = {};
    auto* bytes = reinterpret_cast<unsigned char*>(&result);
    bytes[0] = 15 << 1;
    std::memcpy(bytes + 1, "Inventory.Item9", 16);
    const char* shortText = readRuntimeString(Layout::Libcxx, result);
    std::memset(&result, 0, sizeof result);
    EXPECT_STREQ(shortText, "Inventory.Item9");

    // Twenty-two characters still fit inside.
    bytes[0] = 22 << 1;
    std::memcpy(bytes + 1, "UnityEngine.UI.Graphic", 23);
    EXPECT_STREQ(readRuntimeString(Layout::Libcxx, result), "UnityEngine.UI.Graphic");

    static const char longText[] = "System.Collections.Generic.List`1[System.Int32]";
    result.words[0] = 48 | 1;
    result.words[1] = sizeof longText - 1;
    result.words[2] = reinterpret_cast<uintptr_t>(longText);
    EXPECT_EQ(readRuntimeString(Layout::Libcxx, result), longText);
}

} // namespace
} // namespace emberline::binding

std::string gnuFormatter(const Il2CppType*, Il2CppTypeNameFormat format) {
    return format == IL2CPP_TYPE_NAME_FORMAT_IL ? "Inventory.Item9"
                                                : "System.Collections.Generic.List`1[System.Int32]";
}
