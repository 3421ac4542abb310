// Access to the runtime's global metadata through the addresses discovery
// found: the header is read once from the runtime's variables, and records are
// found by the header's section offsets.

#include <cstdint>

#include "il2cpp-functions.hpp"
#include "il2cpp-functions/runtime-cxx-library.hpp"
#include "logging.hpp"

namespace il2cpp_functions {

const uint8_t* s_GlobalMetadata = nullptr;
const Il2CppGlobalMetadataHeader* s_GlobalMetadataHeader = nullptr;

} // namespace il2cpp_functions

namespace {

using namespace il2cpp_functions;

// Loads the block and its header from the runtime's variables on the first
// call that finds them filled. Until then each call logs one error line naming
// `caller` and gives false, and the next call looks again.
bool loadHeader(const char* caller) {
    if (s_GlobalMetadataHeader != nullptr) return true;
    if (s_GlobalMetadataPtr == nullptr || s_GlobalMetadataHeaderPtr == nullptr) {
        LOG_ERROR("il2cpp_functions: %s: the runtime's metadata variables were not found", caller);
        return false;
    }
    const auto* metadata = static_cast<const uint8_t*>(*s_GlobalMetadataPtr);
    const Il2CppGlobalMetadataHeader* header = *s_GlobalMetadataHeaderPtr;
    if (metadata == nullptr || header == nullptr) {
        LOG_ERROR("il2cpp_functions: %s: the runtime has not loaded its metadata", caller);
        return false;
    }
    // The header last: non-null means both are loaded.
    s_GlobalMetadata = metadata;
    s_GlobalMetadataHeader = header;
    LOG_DEBUG("sanity: %X (should be 0xFAB11BAF)", static_cast<unsigned>(header->sanity));
    LOG_DEBUG("version: %i", header->version);
    LOG_DEBUG("typeDefinitionsOffset: %i", header->typeDefinitionsOffset);
    LOG_DEBUG("exportedTypeDefinitionsOffset: %i", header->exportedTypeDefinitionsOffset);
    LOG_DEBUG("nestedTypesOffset: %i", header->nestedTypesOffset);
    return true;
}

// Record `index` of the section at `sectionOffset`, in 64-bit arithmetic.
const uint8_t* record(int32_t sectionOffset, int32_t index, int64_t recordSize) {
    return s_GlobalMetadata + static_cast<int64_t>(sectionOffset) + static_cast<int64_t>(index) * recordSize;
}

int32_t indexAt(int32_t sectionOffset, int32_t index) {
    return *reinterpret_cast<const int32_t*>(record(sectionOffset, index, sizeof(int32_t)));
}

// Record `index` of the header's `section`, or null for -1 (and while the
// metadata is not available).
template <typename Record>
const Record* recordOrNull(const char* caller, int32_t Il2CppGlobalMetadataHeader::*section, int32_t index) {
    if (!loadHeader(caller) || index == kIl2CppInvalidIndex) return nullptr;
    return reinterpret_cast<const Record*>(record(s_GlobalMetadataHeader->*section, index, sizeof(Record)));
}

} // namespace

namespace il2cpp_functions {

const Il2CppTypeDefinition* MetadataCache_GetTypeDefinitionFromIndex(TypeDefinitionIndex index) {
    return recordOrNull<Il2CppTypeDefinition>("MetadataCache_GetTypeDefinitionFromIndex",
                                              &Il2CppGlobalMetadataHeader::typeDefinitionsOffset, index);
}

const char* MetadataCache_GetStringFromIndex(StringIndex index) {
    if (!loadHeader("MetadataCache_GetStringFromIndex")) return nullptr;
    // A string index is a byte offset into the string data.
    return reinterpret_cast<const char*>(record(s_GlobalMetadataHeader->stringOffset, index, 1));
}

const Il2CppGenericContainer* MetadataCache_GetGenericContainerFromIndex(GenericContainerIndex index) {
    return recordOrNull<Il2CppGenericContainer>("MetadataCache_GetGenericContainerFromIndex",
                                                &Il2CppGlobalMetadataHeader::genericContainersOffset, index);
}

const Il2CppGenericParameter* MetadataCache_GetGenericParameterFromIndex(GenericParameterIndex index) {
    return recordOrNull<Il2CppGenericParameter>("MetadataCache_GetGenericParameterFromIndex",
                                                &Il2CppGlobalMetadataHeader::genericParametersOffset, index);
}

TypeDefinitionIndex MetadataCache_GetExportedTypeFromIndex(TypeDefinitionIndex index) {
    if (!loadHeader("MetadataCache_GetExportedTypeFromIndex") || index == kIl2CppInvalidIndex)
        return kIl2CppInvalidIndex;
    return indexAt(s_GlobalMetadataHeader->exportedTypeDefinitionsOffset, index);
}

Il2CppClass* MetadataCache_GetNestedTypeFromIndex(NestedTypeIndex index) {
    if (!loadHeader("MetadataCache_GetNestedTypeFromIndex")) return nullptr;
    TypeDefinitionIndex nested = indexAt(s_GlobalMetadataHeader->nestedTypesOffset, index);
    if (MetadataCache_GetTypeInfoFromTypeDefinitionIndex == nullptr) {
        LOG_ERROR("il2cpp_functions: MetadataCache_GetNestedTypeFromIndex: "
                  "MetadataCache_GetTypeInfoFromTypeDefinitionIndex was not found");
        return nullptr;
    }
    return MetadataCache_GetTypeInfoFromTypeDefinitionIndex(nested);
}

TypeDefinitionIndex MetadataCache_GetIndexForTypeDefinition(const Il2CppClass* klass) {
    if (!loadHeader("MetadataCache_GetIndexForTypeDefinition")) return kIl2CppInvalidIndex;
    if (klass == nullptr) {
        LOG_ERROR("il2cpp_functions: MetadataCache_GetIndexForTypeDefinition: null class");
        return kIl2CppInvalidIndex;
    }
    // Arrays, pointers, generic parameters and instances have no definition,
    // and a distance from null would be no index at all.
    if (klass->typeDefinition == nullptr) return kIl2CppInvalidIndex;
    const uint8_t* first =
        record(s_GlobalMetadataHeader->typeDefinitionsOffset, 0, IL2CPP_TYPE_DEFINITION_SIZE);
    auto distance = reinterpret_cast<const uint8_t*>(klass->typeDefinition) - first;
    return static_cast<TypeDefinitionIndex>(distance / IL2CPP_TYPE_DEFINITION_SIZE);
}

const char* Type_GetName(const Il2CppType* type, Il2CppTypeNameFormat format) {
    if (_Type_GetName_ == nullptr) {
        LOG_ERROR("il2cpp_functions: Type_GetName: the runtime's type name formatter was not found");
        return nullptr;
    }
    if (type == nullptr) {
        LOG_ERROR("il2cpp_functions: Type_GetName: null type");
        return nullptr;
    }
    // The result is the runtime's std::string, laid out by its C++ library: a
    // layout not known here could put anything where a pointer is looked for.
    const emberline::binding::CxxStringLayout layout = RuntimeCxx().stringLayout;
    if (layout == emberline::binding::CxxStringLayout::Unknown) {
        LOG_ERROR("il2cpp_functions: Type_GetName: the runtime's C++ library is not one whose std::string "
                  "is known (libc++, libstdc++); its type names are not read");
        return nullptr;
    }
    // The runtime's string is never released: its characters stay valid.
    Il2CppTypeNameResult name = _Type_GetName_(type, format);
    return emberline::binding::readRuntimeString(layout, name);
}

} // namespace il2cpp_functions
