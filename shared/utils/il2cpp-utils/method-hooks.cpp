/*
 * Looks up the method a hook targets, compares the hook's parameter count with what that method
 * takes, and reports a hook whose original pointer is null. The checks return a bool and log the
 * reason for a false one. HookFits reads the method without testing it, so the null of a failed
 * lookup must not reach it.
 */
#include "method-hooks.hpp"

#include <string>

#include "il2cpp-utils.hpp"
#include "il2cpp-utils/internal.hpp"
#include "logging.hpp"

namespace il2cpp_utils {

namespace {

// "::GameEnergyCounter.Update", for the error lines.
std::string MethodText(const MethodInfo* method) {
    return unchecked::ClassStandardName(method->klass, true) + "." + method->name;
}

} // namespace

const MethodInfo* FindHookTarget(const char* hookName, std::string_view namespaze, std::string_view className,
                                 std::string_view methodName, int argsCount) {
    LOG_INFO("Installing 64 bit offsetless hook: %s", hookName);
    return FindMethodUnsafe(namespaze, className, methodName, argsCount);
}

namespace detail {

bool HookFits(const char* hookName, const MethodInfo* method, size_t hookParameters) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: InstallHook")) return false;
    bool isStatic = (method->flags & METHOD_ATTRIBUTE_STATIC) != 0;
    // An instance method receives its object as an extra first argument: with two declared
    // parameters it expects a hook with three, a static one expects two.
    size_t expected = method->parameters_count + (isStatic ? 0 : 1);
    if (hookParameters == expected) return true;
    LOG_ERROR("il2cpp_utils: InstallHook: %s takes %zu parameters before the MethodInfo, but %s takes %zu "
              "(%u parameters%s)",
              hookName, hookParameters, MethodText(method).c_str(), expected, method->parameters_count,
              isStatic ? "" : " and the instance");
    return false;
}

// Binds nothing itself; naming the method in the error line relies on the table being bound
// already.
bool HookInstalled(const char* hookName, const MethodInfo* method, const void* original) {
    if (original != nullptr) return true;
    LOG_ERROR("il2cpp_utils: InstallHook: the hook %s of %s was refused", hookName,
              MethodText(method).c_str());
    return false;
}

} // namespace detail
} // namespace il2cpp_utils
