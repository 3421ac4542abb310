#include "il2cpp-utils/generics.hpp"

#include "il2cpp-functions.hpp"
#include "il2cpp-utils.hpp"
#include "logging.hpp"

namespace il2cpp_utils {

namespace {

// Sizes both the stack buffer in MakeGenericType and the limit passed to format_exception, so the
// two must stay equal.
constexpr int kExceptionTextSize = 4096;

// A default class of the runtime, or null (with the check line of `expression`)
// when the defaults record or the class is missing.
Il2CppClass* defaultClass(Il2CppClass* Il2CppDefaults::*member, const char* expression, const char* file,
                          int line) {
    // The defaults record is tested before the member pointer is applied to it; file and line come
    // from the caller, so the log points at the place that needed the class.
    Il2CppClass* klass = il2cpp_functions::defaults ? il2cpp_functions::defaults->*member : nullptr;
    if (!klass) emberline::detail::logCheckFailure(expression, file, line);
    return klass;
}

} // namespace

Il2CppObject* GetSystemType(const Il2CppClass* klass) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: GetSystemType")) return nullptr;
    CHECK_OR_RETURN(klass);
    return il2cpp_functions::type_get_object(il2cpp_functions::class_get_type_const(klass));
}

Il2CppObject* GetSystemType(std::string_view nameSpace, std::string_view className) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: GetSystemType")) return nullptr;
    // A name that is not found arrives as a null class, which the class overload checks for, so no
    // test is needed here.
    return GetSystemType(GetClassFromName(nameSpace, className));
}

Il2CppReflectionType* MakeGenericType(Il2CppReflectionType* gt, Il2CppArray* types) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: MakeGenericType")) return nullptr;
    Il2CppClass* runtimeType =
        defaultClass(&Il2CppDefaults::runtimetype_class, "il2cpp_functions::defaults->runtimetype_class",
                     __FILE__, __LINE__);
    if (!runtimeType) return nullptr;
    // Two parameters select the static form that takes the definition's type and the argument
    // array together.
    const MethodInfo* makeGenericType = CHECK_OR_RETURN(FindMethodUnsafe(runtimeType, "MakeGenericType", 2));
    void* arguments[] = {gt, types};
    Il2CppException* exception = nullptr;
    // The method is static, hence the null instance. Reference arguments are passed as the object
    // pointers themselves, not as pointers to them, and a managed throw shows up only through the
    // exception variable.
    Il2CppObject* result = il2cpp_functions::runtime_invoke(makeGenericType, nullptr, arguments, &exception);
    if (exception) {
        char text[kExceptionTextSize] = {};
        il2cpp_functions::format_exception(exception, text, kExceptionTextSize);
        LOG_ERROR("il2cpp_utils: MakeGenericType: Failed with exception: %s", text);
        return nullptr;
    }
    return reinterpret_cast<Il2CppReflectionType*>(result);
}

Il2CppClass* MakeGeneric(const Il2CppClass* klass, const std::vector<const Il2CppClass*>& args) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: MakeGeneric")) return nullptr;
    Il2CppClass* typ = defaultClass(&Il2CppDefaults::systemtype_class,
                                    "il2cpp_functions::defaults->systemtype_class", __FILE__, __LINE__);
    if (!typ) return nullptr;
    Il2CppObject* klassType = CHECK_OR_RETURN(GetSystemType(klass));

    // The runtime's MakeGenericType takes the index of the class's type
    // definition without a test: a class without one of its own (an array, a
    // pointer, a generic parameter) or a generic instance has none, and the
    // runtime would read its tables at a wild index.
    if (klass->typeDefinition == nullptr || klass->generic_class != nullptr) {
        LOG_ERROR(
            "il2cpp_utils: MakeGeneric: %s is no generic definition (it has no type definition of its own)",
            ClassStandardName(const_cast<Il2CppClass*>(klass), true).c_str());
        return nullptr;
    }

    // The runtime's MakeGenericType reads one argument per generic parameter
    // whatever the array's length, so a count other than the definition's is
    // refused here. A class that is no generic definition has none.
    const Il2CppGenericContainer* container =
        il2cpp_functions::class_is_generic(klass)
            ? il2cpp_functions::MetadataCache_GetGenericContainerFromIndex(klass->genericContainerIndex)
            : nullptr;
    const int32_t parameterCount = container ? container->type_argc : 0;
    if (parameterCount < 0 || static_cast<size_t>(parameterCount) != args.size()) {
        LOG_ERROR("il2cpp_utils: MakeGeneric: %s has %i generic parameters, not %zu",
                  ClassStandardName(const_cast<Il2CppClass*>(klass), true).c_str(), parameterCount,
                  args.size());
        return nullptr;
    }

    // An array of System.Type: the runtime sizes an array by its array class's
    // element size, which System.Type itself does not have.
    Il2CppClass* arrayClass = il2cpp_functions::array_class_get(typ, 1);
    Il2CppArray* arr = arrayClass ? il2cpp_functions::array_new_specific(arrayClass, args.size()) : nullptr;
    if (!arr) {
        LOG_ERROR("il2cpp_utils: MakeGeneric: Failed to make new array with length: %zu", args.size());
        return nullptr;
    }
    auto* elements = reinterpret_cast<Il2CppArraySize*>(arr)->vector;
    for (size_t i = 0; i < args.size(); ++i) {
        Il2CppObject* argumentType = GetSystemType(args[i]);
        if (!argumentType) {
            if (args[i])
                LOG_ERROR("il2cpp_utils: MakeGeneric: Failed to get type for %s",
                          il2cpp_functions::class_get_name_const(args[i]));
            return nullptr;
        }
        elements[i] = argumentType;
    }

    auto* reflection_type =
        CHECK_OR_RETURN(MakeGenericType(reinterpret_cast<Il2CppReflectionType*>(klassType), arr));
    Il2CppClass* ret = CHECK_OR_RETURN(il2cpp_functions::class_from_system_type(reflection_type));
    LOG_DEBUG("il2cpp_utils: MakeGeneric: returning '%s'", ClassStandardName(ret, true).c_str());
    return ret;
}

} // namespace il2cpp_utils
