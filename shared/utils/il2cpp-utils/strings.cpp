/*
 * Moves text between native strings and the runtime's managed strings, either through a view or by
 * writing in place, and converts between 8-bit and 16-bit units without any shared state.
 */
#include "il2cpp-utils/strings.hpp"

#include <cstring>

#include "il2cpp-functions.hpp"
#include "logging.hpp"

namespace il2cpp_utils {

Il2CppString* createcsstr(std::string_view inp) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: createcsstr")) return nullptr;
    // The length is passed explicitly, so the view needs no terminating zero.
    return il2cpp_functions::string_new_len(inp.data(), static_cast<uint32_t>(inp.length()));
}

} // namespace il2cpp_utils

std::u16string_view csstrtostr(Il2CppString* in) {
    if (!in) return {};
    return {in->chars, static_cast<size_t>(in->length)};
}

void setcsstr(Il2CppString* in, std::u16string_view str) {
    if (!in) {
        LOG_ERROR("setcsstr: null string");
        return;
    }
    // The string's storage holds its current length and no more.
    if (in->length < 0 || str.length() > static_cast<size_t>(in->length)) {
        LOG_ERROR("setcsstr: %zu code units do not fit in a string of length %i", str.length(), in->length);
        return;
    }
    // The new length becomes the limit for later calls: after 2 units are written into a string of
    // 5, a text of 5 is refused.
    in->length = static_cast<int32_t>(str.length());
    if (!str.empty()) std::memcpy(in->chars, str.data(), str.length() * sizeof(Il2CppChar));
}

std::string to_utf8(std::u16string_view view) {
    std::string result;
    result.reserve(view.length());
    for (char16_t unit : view) {
        auto byte = static_cast<char>(unit & 0xFF);
        // The test is on the low byte, so U+0100 ends the text as a zero would, and U+0141 becomes
        // "A".
        if (byte == 0) break;
        result.push_back(byte);
    }
    return result;
}

std::u16string to_utf16(std::string_view view) {
    std::u16string result;
    result.reserve(view.length());
    for (char byte : view) {
        if (byte == 0) break;
        // Without the unsigned step, byte 0xE9 could widen to 0xFFE9 instead of 0x00E9.
        result.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
    }
    return result;
}

void* loadfromasset(const char* assetFilePath, const char*) {
    il2cpp_utils::createcsstr(assetFilePath ? assetFilePath : "");
    return nullptr;
}
