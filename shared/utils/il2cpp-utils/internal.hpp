#pragma once
// What the reflection helpers' units share: each entry point makes sure the
// function table is bound once, then works through these, which assume it.

#include <span>
#include <string>
#include <string_view>

#include "il2cpp-functions.hpp"
#include "il2cpp-records.hpp"
#include "logging.hpp"

namespace il2cpp_utils::unchecked {

// A name as the runtime takes it: the view's characters, which a NUL follows.
// An empty view may point nowhere; it is the empty string.
inline const char* RuntimeText(std::string_view text) { return text.data() != nullptr ? text.data() : ""; }

// A name the runtime is to read as a C string must hold no NUL, or the
// runtime would see only what comes before it: false after one line
// "il2cpp_utils: FUNCTION: the name 'A\0B' holds a NUL character!".
bool NameWithoutNul(const char* function, std::string_view name);

const char* TypeGetSimpleName(const Il2CppType* type);
std::string ClassStandardName(Il2CppClass* klass, bool generics);
bool IsConvertible(const Il2CppType* to, const Il2CppType* from);
bool ParameterMatch(const MethodInfo* method, std::span<const Il2CppType* const> argTypes);

void LogMethod(const MethodInfo* method);
void LogMethods(Il2CppClass* klass, bool logParents);
void LogField(FieldInfo* field);
void LogFields(Il2CppClass* klass, bool logParents);

Il2CppClass* GetClassFromName(std::string_view namespaze, std::string_view name);
const MethodInfo* FindMethodUnsafe(Il2CppClass* klass, std::string_view methodName, int argsCount);
const MethodInfo* FindMethod(Il2CppClass* klass, std::string_view methodName,
                             std::span<const Il2CppType* const> argTypes);
// The instance's class; without one (a null instance included) logs
// "il2cpp_utils: FUNCTION: Could not find object's class!".
Il2CppClass* ClassOfInstance(Il2CppObject* instance, const char* function);
FieldInfo* FindField(Il2CppClass* klass, std::string_view fieldName);

// Whether values of the type are held by reference (a class, an interface, an
// array, a string, a generic parameter), not in place.
bool IsReferenceType(const Il2CppType* type);

} // namespace il2cpp_utils::unchecked
