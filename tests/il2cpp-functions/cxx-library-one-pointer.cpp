// A formatter returning the GNU library's reference-counted std::string by
// value: this file is compiled with the library's older ABI.

#include <string>

#include "il2cpp-functions.hpp"

#if _GLIBCXX_USE_CXX11_ABI
#error "compiled with the older ABI of the GNU library's std::string"
#endif

namespace {

std::string onePointerFormatter(const Il2CppType*, Il2CppTypeNameFormat format) {
    return format == IL2CPP_TYPE_NAME_FORMAT_IL ? "Inventory.Item9"
                                                : "System.Collections.Generic.List`1[System.Int32]";
}

} // namespace

extern Il2CppTypeNameResult (*const gnuOnePointerFormatter)(const Il2CppType*, Il2CppTypeNameFormat);
Il2CppTypeNameResult (*const gnuOnePointerFormatter)(const Il2CppType*, Il2CppTypeNameFormat) =
    reinterpret_cast<Il2CppTypeNameResult (*)(const Il2CppType*, Il2CppTypeNameFormat)>(
        reinterpret_cast<void (*)()>(&onePointerFormatter));

void destroyGnuOnePointer(Il2CppTypeNameResult* result) {
    using String = std::string;
    reinterpret_cast<String*>(result)->~String();
}
