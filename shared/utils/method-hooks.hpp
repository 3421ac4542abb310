#pragma once
// Hooks of the game's compiled managed methods, the common case in one
// declaration and one call, typed from end to end:
//
//     EMBERLINE_HOOK(Update, void, Il2CppObject* self) {
//         Update(self, method); // the game's own Update
//         ...
//     }
//     ...
//     EMBERLINE_INSTALL_HOOK(Update, "", "GameEnergyCounter", "Update", 0);
//
// A compiled method takes its parameters (the instance first for an instance
// method) and its MethodInfo last; the hook and its entry to the original take
// the same. Installing logs "Installing 64 bit offsetless hook: <hook>", finds
// the method by namespace, class, name and parameter count (a missing method is
// reported by the lookup), checks that the hook takes as many parameters as the
// method, and hooks the method's code with A64HookFunction; a refused hook
// (the entry left null) is reported with one error line. Installing runs on the
// mod loader's thread, in `load`; the hook runs on the game's thread as soon as
// it is in place.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "export.hpp"
#include "il2cpp-records.hpp"
#include "inline-hook.hpp"

// EMBERLINE_HOOK(NAME, RETURN, PARAMETERS...): declares NAME, the entry through
// which the method's own code is still called (null until the hook is
// installed), and the replacement hook_NAME, whose body follows. Both take the
// parameters and then `const MethodInfo* method`.
#define EMBERLINE_HOOK(name, Return, ...)                                                                    \
    Return hook_##name(__VA_ARGS__ __VA_OPT__(, ) [[maybe_unused]] const MethodInfo* method);                \
    decltype(&hook_##name) name = nullptr;                                                                   \
    Return hook_##name(__VA_ARGS__ __VA_OPT__(, ) [[maybe_unused]] const MethodInfo* method)

// EMBERLINE_INSTALL_HOOK(NAME, NAMESPACE, CLASS, METHOD, PARAMETER COUNT):
// installs the hook that EMBERLINE_HOOK(NAME, ...) declared; true when it is in
// place.
#define EMBERLINE_INSTALL_HOOK(name, namespaze, className, methodName, argsCount)                            \
    ::il2cpp_utils::InstallHook(#name, namespaze, className, methodName, argsCount, hook_##name, name)

namespace il2cpp_utils {

// Logs "Installing 64 bit offsetless hook: <hookName>", then finds the method
// of that name and parameter count (FindMethodUnsafe): null, after the
// lookup's lines, when there is none.
EMBERLINE_EXPORT const MethodInfo* FindHookTarget(const char* hookName, std::string_view namespaze,
                                                  std::string_view className, std::string_view methodName,
                                                  int argsCount);

namespace detail {
// Whether a hook of `hookParameters` parameters before the MethodInfo fits the
// method (its parameters, and the instance unless it is static); false after a
// line when not.
EMBERLINE_EXPORT bool HookFits(const char* hookName, const MethodInfo* method, size_t hookParameters);
// After A64HookFunction: false after one error line when the hook was refused
// (it left the entry null).
EMBERLINE_EXPORT bool HookInstalled(const char* hookName, const MethodInfo* method, const void* original);
} // namespace detail

// Hooks the method found by FindHookTarget (nothing when it is null): the
// method's code runs `replacement`, and `original` receives the entry to the
// method's own code (null when the hook is refused). True when the hook is in
// place.
template <typename Return, typename... Params>
bool InstallHook(const char* hookName, const MethodInfo* method, Return (*replacement)(Params...),
                 Return (*&original)(Params...)) {
    static_assert(sizeof...(Params) > 0 &&
                      std::is_same_v<std::tuple_element_t<sizeof...(Params) - 1, std::tuple<Params...>>,
                                     const MethodInfo*>,
                  "a compiled managed method takes its MethodInfo last: so must its hook");
    if (method == nullptr || !detail::HookFits(hookName, method, sizeof...(Params) - 1)) return false;
    // The hook stores the entry before the patch becomes visible, so the slot
    // itself is passed: a game thread entering the replacement at once finds it.
    A64HookFunction(reinterpret_cast<void*>(method->methodPointer), reinterpret_cast<void*>(replacement),
                    reinterpret_cast<void**>(&original));
    return detail::HookInstalled(hookName, method, reinterpret_cast<const void*>(original));
}

// Finds the method by namespace, class, name and parameter count and hooks it,
// as the two calls above.
template <typename Return, typename... Params>
bool InstallHook(const char* hookName, std::string_view namespaze, std::string_view className,
                 std::string_view methodName, int argsCount, Return (*replacement)(Params...),
                 Return (*&original)(Params...)) {
    return InstallHook(hookName, FindHookTarget(hookName, namespaze, className, methodName, argsCount),
                       replacement, original);
}

} // namespace il2cpp_utils
