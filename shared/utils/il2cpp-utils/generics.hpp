#pragma once
// Generic classes built through the runtime's reflection layer:
// System.RuntimeType.MakeGenericType over the reflection types of a generic
// definition and its arguments. Any thread may call these.

#include <string_view>
#include <vector>

#include "export.hpp"
#include "il2cpp-records.hpp"

namespace il2cpp_utils {

// The class's reflection type object (System.Type), or null.
EMBERLINE_EXPORT Il2CppObject* GetSystemType(const Il2CppClass* klass);
EMBERLINE_EXPORT Il2CppObject* GetSystemType(std::string_view nameSpace, std::string_view className);

// RuntimeType.MakeGenericType(gt, types): the reflection type of the
// instance, or null (a managed exception is logged). The runtime does not
// compare the array's length with the definition's parameter count.
EMBERLINE_EXPORT Il2CppReflectionType* MakeGenericType(Il2CppReflectionType* gt, Il2CppArray* types);

// The generic definition `klass` instantiated over `args`, or null. A count of
// arguments other than the definition's generic parameter count (none for a
// class that is no generic definition) is refused before the runtime sees it.
EMBERLINE_EXPORT Il2CppClass* MakeGeneric(const Il2CppClass* klass,
                                          const std::vector<const Il2CppClass*>& args);

} // namespace il2cpp_utils
