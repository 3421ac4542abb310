# Writes the linker version script of a mod (emberline_add_mod): every symbol
# that the given objects and archives define as GLOBAL with default visibility
# (what EMBERLINE_EXPORT marks, and `load`) is exported, everything else is
# local.
#
# Template instantiations of the C++ standard library are weak or unique and
# take default visibility from the library's own headers, whatever
# -fvisibility says; without the script they would be exported too. An inline
# function or variable is weak as well: a module that uses one compiles its
# own copy from the header, so it is not exported.
#
#   cmake -DREADELF=... -DOUTPUT=... -DINPUTS=a.o|b.a|... -P export-map.cmake

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" inputs "${INPUTS}")
set(exported "")
foreach(input IN LISTS inputs)
  execute_process(COMMAND "${READELF}" -sW "${input}"
                  OUTPUT_VARIABLE table RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${input}: ${errors}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${table}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+: +[0-9a-fA-F]+ +[0-9]+ +[A-Z_]+ +GLOBAL +DEFAULT +([A-Z]+|[0-9]+) +([^ ]+)$"
       AND NOT CMAKE_MATCH_1 STREQUAL "UND")
      list(APPEND exported "${CMAKE_MATCH_2}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES exported)
list(SORT exported)

set(script "/* Generated from the mod's objects; see cmake/export-map.cmake. */\n{\n  global:\n")
foreach(name IN LISTS exported)
  string(APPEND script "    ${name};\n")
endforeach()
string(APPEND script "  local: *;\n};\n")
file(WRITE "${OUTPUT}" "${script}")
