// The index of the runtime's generic instances by their generic definition,
// read from the metadata registration.

#include "il2cpp-functions.hpp"
#include "il2cpp-utils.hpp"
#include "il2cpp-utils/name-tables.hpp"
#include "logging.hpp"
#include "memory-utils.hpp"

namespace il2cpp_utils {

std::unordered_map<Il2CppClass*, GenericInstances> genericsMap;
constinit std::mutex genericsMapMutex;

void BuildGenericsMap() {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: BuildGenericsMap")) return;
    const Il2CppMetadataRegistration* metadataReg = il2cpp_functions::s_Il2CppMetadataRegistrationPtr
                                                        ? *il2cpp_functions::s_Il2CppMetadataRegistrationPtr
                                                        : nullptr;
    if (!metadataReg) {
        emberline::detail::logCheckFailure("*il2cpp_functions::s_Il2CppMetadataRegistrationPtr", __FILE__,
                                           __LINE__);
        return;
    }
    LOG_DEBUG("metadataReg: %p, offset = %llX", static_cast<const void*>(metadataReg),
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(metadataReg) -
                                              emberline::memory::runtimeBase()));
    int uncached = 0;
    std::lock_guard lock(genericsMapMutex);
    // The count is read again for every record: the runtime may add instances.
    for (int32_t i = 0; i < metadataReg->genericClassesCount; ++i) {
        Il2CppGenericClass* genericClass = metadataReg->genericClasses[i];
        if (!genericClass) continue;
        if (!genericClass->cached_class) ++uncached;
        std::string name = GenericClassStandardName(genericClass);
        if (genericClass->typeDefinitionIndex == -1) continue;
        Il2CppClass* definition = il2cpp_functions::MetadataCache_GetTypeInfoFromTypeDefinitionIndex(
            genericClass->typeDefinitionIndex);
        if (definition) genericsMap[definition][name] = genericClass;
    }
    const int32_t total = metadataReg->genericClassesCount;
    LOG_DEBUG("uncached_class_count: %i (%f proportion of total)", uncached,
              total > 0 ? static_cast<double>(uncached) / total : 0.0);
}

} // namespace il2cpp_utils
