# libemberline.so exports the binding's table under its C++ names, so that
# other mods use this one table: every entry of the interface list and every
# further entry as a data symbol (il2cpp_functions::class_from_name is
# _ZN16il2cpp_functions15class_from_nameE), Init and the metadata functions as
# functions.
#
#   cmake -DNM=... -DLIBRARY=... -DAPI_LIST=<il2cpp-api-list.hpp> -P check-table-exports.cmake

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../support/script-checks.cmake")

file(READ "${API_LIST}" text)
string(REGEX REPLACE "//[^\n]*" "" text "${text}")
string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" text "${text}")
string(REGEX MATCHALL "IL2CPP_API[ \t\r\n]*\\([^,()]*,[ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*," entries "${text}")
set(variables "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^.*,[ \t\r\n]*([A-Za-z_][A-Za-z0-9_]*)[ \t\r\n]*,$" "\\1" name "${entry}")
  list(APPEND variables "${name}")
endforeach()
list(LENGTH variables count)
if(NOT count EQUAL 200)
  message(FATAL_ERROR "${API_LIST}: expected 200 entries, found ${count}")
endif()
list(APPEND variables class_get_type_const class_get_name_const
     Class_Init MetadataCache_GetTypeInfoFromTypeIndex MetadataCache_GetTypeInfoFromTypeDefinitionIndex
     _Type_GetName_ GenericClass_GetClass defaults s_GlobalMetadataHeaderPtr s_Il2CppMetadataRegistrationPtr
     s_GlobalMetadataPtr s_GlobalMetadata s_GlobalMetadataHeader initialized)

# name|parameter mangling
set(functions "Init|v" "EnsureBound|PKc"
    "MetadataCache_GetTypeDefinitionFromIndex|i" "MetadataCache_GetStringFromIndex|i"
    "MetadataCache_GetGenericContainerFromIndex|i" "MetadataCache_GetGenericParameterFromIndex|i"
    "MetadataCache_GetExportedTypeFromIndex|i" "MetadataCache_GetNestedTypeFromIndex|i"
    "MetadataCache_GetIndexForTypeDefinition|PK11Il2CppClass" "Type_GetName|PK10Il2CppTypei")

function(mangled name result)
  string(LENGTH "${name}" length)
  set(${result} "_ZN16il2cpp_functions${length}${name}E" PARENT_SCOPE)
endfunction()

defined_dynamic_symbols("${NM}" "${LIBRARY}" lines)
set(kinds "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (_ZN16il2cpp_functions[^ ]+)$")
    set(kind_${CMAKE_MATCH_2} "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(problems "")
foreach(name IN LISTS variables)
  mangled("${name}" symbol)
  if(NOT DEFINED kind_${symbol})
    string(APPEND problems "  il2cpp_functions::${name} (${symbol}) is not exported\n")
  elseif(NOT kind_${symbol} MATCHES "^[BDbd]$")
    string(APPEND problems "  il2cpp_functions::${name} (${symbol}) is exported as '${kind_${symbol}}', not data\n")
  endif()
endforeach()
foreach(function IN LISTS functions)
  string(REPLACE "|" ";" parts "${function}")
  list(GET parts 0 name)
  list(GET parts 1 parameters)
  mangled("${name}" symbol)
  set(symbol "${symbol}${parameters}")
  if(NOT DEFINED kind_${symbol})
    string(APPEND problems "  il2cpp_functions::${name} (${symbol}) is not exported\n")
  elseif(NOT kind_${symbol} MATCHES "^[Tt]$")
    string(APPEND problems "  il2cpp_functions::${name} (${symbol}) is exported as '${kind_${symbol}}', not code\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "libemberline.so does not export the binding's table as it should:\n${problems}")
endif()
list(LENGTH variables variable_count)
list(LENGTH functions function_count)
message(STATUS "libemberline.so exports the table's ${variable_count} variables and ${function_count} functions")
