# The doctor finds in the runtime library's file what the binding finds inside
# the running game: emberline-sim with the test mod (whose `load` binds the
# runtime) writes the discovery lines and the runtime's metadata file, and
# emberline-doctor --json over the same library and that file must give the
# same nine offsets, each at the library's symbol of that entry.
#
#   cmake -DGAME=... -DDOCTOR=... -DEMULATOR=... -DTEST_MOD=... -DRUNTIME=...
#         -DSYMBOLS=<llvm-nm listing> -DWORK=... -P doctor-against-the-game.cmake

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../support/script-checks.cmake")
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(metadata "${WORK}/global-metadata.dat")
run_simulated_game(game_log GAME "${GAME}" EMULATOR "${EMULATOR}" MOD "${TEST_MOD}" WORK "${WORK}"
                   ARGS --runtime "${RUNTIME}" --write-metadata "${metadata}")

# The game's offsets: each step's line, and for the three metadata variables
# the addresses the extraction after the defaults line reports.
set(game "")
foreach(line_start "Class::Init found\\? offset: " "MetadataCache::GetTypeInfoFromTypeIndex found\\? offset: "
        "MetadataCache::GetTypeInfoFromTypeDefinitionIndex found\\? offset: " "Type::GetName found\\? offset: "
        "GenericClass::GetClass found\\? offset: " "il2cpp_defaults found\\? offset: ")
  if(NOT game_log MATCHES "${line_start}([0-9A-F]+)\n")
    message(FATAL_ERROR "the game wrote no line '${line_start}':\n${game_log}")
  endif()
  list(APPEND game "${CMAKE_MATCH_1}")
endforeach()
string(REGEX REPLACE "^.*il2cpp_defaults found\\? offset: [0-9A-F]+\n" "" after_defaults "${game_log}")
string(REGEX MATCHALL "jmp: [0-9A-F]+ \\(offset [0-9A-F]+\\)" extractions "${after_defaults}")
list(LENGTH extractions extraction_count)
if(NOT extraction_count EQUAL 3)
  message(FATAL_ERROR "expected three addresses of metadata variables after the defaults, got:\n${extractions}")
endif()
foreach(extraction IN LISTS extractions)
  string(REGEX REPLACE "^.*\\(offset ([0-9A-F]+)\\)$" "\\1" offset "${extraction}")
  list(APPEND game "${offset}")
endforeach()

execute_process(COMMAND ${emulator} "${DOCTOR}" --json "${RUNTIME}" "${metadata}"
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "emberline-doctor: exit ${status}\n${report}${errors}")
endif()
string(JSON ok GET "${report}" ok)
string(JSON failed TYPE "${report}" failed)
string(JSON problems LENGTH "${report}" metadata problems)
string(JSON version GET "${report}" metadata version)
if(NOT ok OR NOT failed STREQUAL "NULL" OR NOT problems EQUAL 0 OR NOT version EQUAL 24)
  message(FATAL_ERROR "the doctor does not find the stand-in fit:\n${report}")
endif()

file(READ "${SYMBOLS}" symbols)
set(names Class_Init MetadataCache_GetTypeInfoFromTypeIndex MetadataCache_GetTypeInfoFromTypeDefinitionIndex
          _Type_GetName_ GenericClass_GetClass defaults s_GlobalMetadataHeaderPtr s_Il2CppMetadataRegistrationPtr
          s_GlobalMetadataPtr)
set(symbol_names Class_Init MetadataCache_GetTypeInfoFromTypeIndex MetadataCache_GetTypeInfoFromTypeDefinitionIndex
                 Type_GetName GenericClass_GetClass il2cpp_defaults s_GlobalMetadataHeader
                 s_Il2CppMetadataRegistration s_GlobalMetadata)
string(JSON entry_count LENGTH "${report}" entries)
if(NOT entry_count EQUAL 9)
  message(FATAL_ERROR "expected nine entries:\n${report}")
endif()
foreach(index RANGE 8)
  list(GET names ${index} name)
  list(GET symbol_names ${index} symbol_name)
  list(GET game ${index} game_hex)
  string(JSON entry GET "${report}" entries ${index} entry)
  string(JSON offset GET "${report}" entries ${index} offset)
  string(JSON symbol GET "${report}" entries ${index} symbol)
  math(EXPR game_offset "0x${game_hex}")
  if(NOT symbols MATCHES "(^|\n)0*([0-9a-f]+) [0-9a-f]+ [a-zA-Z] ${symbol_name}\n")
    message(FATAL_ERROR "no symbol ${symbol_name} in ${SYMBOLS}")
  endif()
  math(EXPR symbol_offset "0x${CMAKE_MATCH_2}")
  if(NOT entry STREQUAL name OR NOT symbol STREQUAL symbol_name OR NOT offset EQUAL game_offset
     OR NOT offset EQUAL symbol_offset)
    message(FATAL_ERROR "${name}: the doctor found ${entry} at ${offset} (${symbol}), the game at ${game_offset}, "
                        "the symbol ${symbol_name} is at ${symbol_offset}")
  endif()
endforeach()

# A file that is no library: one message, nothing on standard output.
execute_process(COMMAND ${emulator} "${DOCTOR}" "${metadata}"
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
if(NOT status EQUAL 2 OR NOT report STREQUAL "" OR NOT errors STREQUAL "emberline-doctor: ${metadata} is not an ELF file\n")
  message(FATAL_ERROR "emberline-doctor on the metadata file as a library: exit ${status}\n${report}${errors}")
endif()
message(STATUS "The doctor finds the game's nine offsets in the library file")
