# Compares the dynamic symbols that a mod's library defines with what it may
# export: the REQUIRED names (`load`, and A64HookFunction on AArch64) and every
# symbol the mod's, the framework's and the hook's objects define as a global
# with default visibility (what EMBERLINE_EXPORT marks). Fails on
# anything more (a leaked standard library instantiation, say) or less (a part
# of the framework missing from the library).
#
#   cmake -DNM=... -DREADELF=... -DLIBRARY=... -DINPUTS=a.o|b.a|... -DREQUIRED=load|... -P check-exports.cmake

cmake_minimum_required(VERSION 3.25)
get_filename_component(name "${LIBRARY}" NAME)
include("${CMAKE_CURRENT_LIST_DIR}/script-checks.cmake")

defined_dynamic_symbols("${NM}" "${LIBRARY}" lines)
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES exported)

set(allowed "")
string(REPLACE "|" ";" inputs "${INPUTS}")
foreach(input IN LISTS inputs)
  execute_process(COMMAND "${READELF}" -sW "${input}" OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} -sW ${input} failed")
  endif()
  string(REGEX MATCHALL "[^\n]+" rows "${table}")
  foreach(row IN LISTS rows)
    if(row MATCHES " GLOBAL +DEFAULT +([0-9]+|ABS|COM) +([^ ]+)$")
      list(APPEND allowed "${CMAKE_MATCH_2}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES allowed)

string(REPLACE "|" ";" required "${REQUIRED}")
foreach(symbol IN LISTS required)
  expect("${name} exports ${symbol}" "${symbol}" IN_LIST exported)
endforeach()
set(extra ${exported})
list(REMOVE_ITEM extra ${allowed})
set(missing ${allowed})
list(REMOVE_ITEM missing ${exported})
list(JOIN extra "\n" extra_text)
list(JOIN missing "\n" missing_text)
expect_equal("symbols exported but not marked for export" "${extra_text}" "")
expect_equal("symbols marked for export but not exported" "${missing_text}" "")
list(LENGTH exported count)
message(STATUS "${name} exports ${count} symbols")
