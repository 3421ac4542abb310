# The exploring helpers are exported under their C++ names, so that other mods
# link against them as declared (il2cpp_utils::LogClasses(std::string_view,
# bool), ...).
#
#   cmake -DNM=... -DLIBRARY=... -P check-symbols.cmake

cmake_minimum_required(VERSION 3.25)

set(expected
  _ZN12il2cpp_utils10LogClassesESt17basic_string_viewIcSt11char_traitsIcEEb
  _ZN12il2cpp_utils8LogClassEP11Il2CppClassb
  _ZN12il2cpp_utils13alphanum_compEPKcS1_
  _ZN12il2cpp_utils13alphanum_compERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_
  _ZN12il2cpp_utils13alphanum_compEPKcRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE
  _ZN12il2cpp_utils13alphanum_compERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPKc
  _ZNK12il2cpp_utils13alphanum_lessclERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_
  _ZN12il2cpp_utils16BuildGenericsMapEv
  _ZN12il2cpp_utils29AddTypeToNametoClassHashTableEPK11Il2CppImagei
  _ZN12il2cpp_utils36AddNestedTypesToNametoClassHashTableEPK11Il2CppImagePK20Il2CppTypeDefinition
  _ZN12il2cpp_utils36AddNestedTypesToNametoClassHashTableEP40Il2CppNameToTypeDefinitionIndexHashTablePKcRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEP11Il2CppClass
  _ZN12il2cpp_utils11genericsMapB5cxx11E
  _ZN12il2cpp_utils13GetSystemTypeEPK11Il2CppClass
  _ZN12il2cpp_utils13GetSystemTypeESt17basic_string_viewIcSt11char_traitsIcEES3_
  _ZN12il2cpp_utils15MakeGenericTypeEP20Il2CppReflectionTypeP11Il2CppArray
  _ZN12il2cpp_utils11MakeGenericEPK11Il2CppClassRKSt6vectorIS2_SaIS2_EE
  _ZN12il2cpp_utils11createcsstrESt17basic_string_viewIcSt11char_traitsIcEE
  _Z10csstrtostrP12Il2CppString
  _Z8setcsstrP12Il2CppStringSt17basic_string_viewIDsSt11char_traitsIDsEE
  _Z7to_utf8B5cxx11St17basic_string_viewIDsSt11char_traitsIDsEE
  _Z8to_utf16B5cxx11St17basic_string_viewIcSt11char_traitsIcEE
  _Z13loadfromassetPKcS0_)

include("${CMAKE_CURRENT_LIST_DIR}/../../support/script-checks.cmake")
defined_dynamic_symbols("${NM}" "${LIBRARY}" lines)
list(JOIN lines "\n" listing)
set(missing "")
foreach(symbol IN LISTS expected)
  string(FIND "${listing}\n" " ${symbol}\n" at)
  if(at EQUAL -1)
    list(APPEND missing "${symbol}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "libemberline.so does not export:\n  ${missing_text}")
endif()
