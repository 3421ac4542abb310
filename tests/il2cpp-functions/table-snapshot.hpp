#pragma once
// Every entry of the binding's table as a plain address, for comparing the
// table before and after a call.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "il2cpp-functions.hpp"

namespace emberline::testing {

using TableSnapshot = std::vector<std::pair<std::string, uintptr_t>>;

template <typename Entry>
uintptr_t addressOf(Entry entry) {
    return reinterpret_cast<uintptr_t>(entry);
}

// The 200 exports, the two const entries, the nine discovered ones, the two
// metadata values and `initialized` (as 0 or 1).
inline TableSnapshot snapshotTable() {
    namespace f = il2cpp_functions;
    TableSnapshot table;
#define IL2CPP_API(result, entry, parameters) table.emplace_back(#entry, addressOf(f::entry));
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API
    table.emplace_back("class_get_type_const", addressOf(f::class_get_type_const));
    table.emplace_back("class_get_name_const", addressOf(f::class_get_name_const));
    table.emplace_back("Class_Init", addressOf(f::Class_Init));
    table.emplace_back("MetadataCache_GetTypeInfoFromTypeIndex",
                       addressOf(f::MetadataCache_GetTypeInfoFromTypeIndex));
    table.emplace_back("MetadataCache_GetTypeInfoFromTypeDefinitionIndex",
                       addressOf(f::MetadataCache_GetTypeInfoFromTypeDefinitionIndex));
    table.emplace_back("_Type_GetName_", addressOf(f::_Type_GetName_));
    table.emplace_back("GenericClass_GetClass", addressOf(f::GenericClass_GetClass));
    table.emplace_back("defaults", addressOf(f::defaults));
    table.emplace_back("s_GlobalMetadataHeaderPtr", addressOf(f::s_GlobalMetadataHeaderPtr));
    table.emplace_back("s_Il2CppMetadataRegistrationPtr", addressOf(f::s_Il2CppMetadataRegistrationPtr));
    table.emplace_back("s_GlobalMetadataPtr", addressOf(f::s_GlobalMetadataPtr));
    table.emplace_back("s_GlobalMetadata", addressOf(f::s_GlobalMetadata));
    table.emplace_back("s_GlobalMetadataHeader", addressOf(f::s_GlobalMetadataHeader));
    table.emplace_back("initialized", f::initialized ? 1 : 0);
    return table;
}

} // namespace emberline::testing
