#pragma once
// Managed strings (UTF-16 runtime objects) and plain unit-by-unit conversions
// between 8-bit and 16-bit native strings. to_utf8 and to_utf16 do not
// transcode: to_utf8 keeps the low byte of each code unit, to_utf16 widens
// each byte, and both end at the first zero. They keep no state: any thread
// may call them (setcsstr changes the string it is given, which its caller
// owns).

#include <string>
#include <string_view>

#include "export.hpp"
#include "il2cpp-records.hpp"

namespace il2cpp_utils {
// A new managed string of the view's bytes, made by the runtime.
EMBERLINE_EXPORT Il2CppString* createcsstr(std::string_view inp);
} // namespace il2cpp_utils

// The string's characters, without copying; valid while the string lives and
// is unchanged. Empty for a null string.
EMBERLINE_EXPORT std::u16string_view csstrtostr(Il2CppString* in);
// Overwrites the string in place with the view's code units and sets its
// length. A text longer than the string's current length does not fit its
// storage: nothing is written and one error line is logged.
//
// Beware: the runtime shares strings. Every C# string literal is one object
// for the whole program, every empty string is String.Empty, and an interned
// string is what the runtime answers for its text from then on: overwriting
// such a string changes it for every holder (the game's code, the intern
// table), not only for the caller. Overwrite only a string made for the
// purpose (createcsstr of a non-empty text).
EMBERLINE_EXPORT void setcsstr(Il2CppString* in, std::u16string_view str);
EMBERLINE_EXPORT std::string to_utf8(std::u16string_view view);
EMBERLINE_EXPORT std::u16string to_utf16(std::string_view view);
// Makes a managed string of the path, drops it, and returns null: no asset is
// read.
EMBERLINE_EXPORT void* loadfromasset(const char* assetFilePath, const char* assetName);
