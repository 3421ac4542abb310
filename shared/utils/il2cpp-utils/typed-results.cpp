// RunMethod's typed results: the value out of the box the runtime returned.

#include <cstring>

#include "il2cpp-utils.hpp"
#include "il2cpp-utils/internal.hpp"
#include "logging.hpp"

namespace il2cpp_utils::detail {

bool UnboxResult(void* out, size_t outSize, const Il2CppType* expected, Il2CppObject* boxed,
                 std::string_view methodName) {
    int nameLength = static_cast<int>(methodName.size());
    Il2CppClass* expectedClass = il2cpp_functions::class_from_type(expected);
    if (boxed == nullptr) {
        LOG_ERROR("il2cpp_utils: RunMethod: %.*s returned null, not a %s", nameLength, methodName.data(),
                  unchecked::ClassStandardName(expectedClass, true).c_str());
        return false;
    }
    Il2CppClass* klass = il2cpp_functions::object_get_class(boxed);
    if (klass != expectedClass) {
        LOG_ERROR("il2cpp_utils: RunMethod: %.*s returned a %s, not a %s", nameLength, methodName.data(),
                  unchecked::ClassStandardName(klass, true).c_str(),
                  unchecked::ClassStandardName(expectedClass, true).c_str());
        return false;
    }
    // A native struct named after the managed one must also have its size.
    int32_t valueSize = il2cpp_functions::class_value_size(klass, nullptr);
    if (valueSize < 0 || static_cast<size_t>(valueSize) != outSize) {
        LOG_ERROR("il2cpp_utils: RunMethod: %.*s returned a %s of %d bytes into %zu bytes", nameLength,
                  methodName.data(), unchecked::ClassStandardName(klass, true).c_str(), valueSize, outSize);
        return false;
    }
    std::memcpy(out, il2cpp_functions::object_unbox(boxed), outSize);
    return true;
}

} // namespace il2cpp_utils::detail
