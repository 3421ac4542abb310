# What the end-to-end test scripts (run with cmake -P) share: running a
# program, and the checks. A failed check is reported with SEND_ERROR, so a
# script goes on and reports every failure, and cmake -P still fails.
#
#   include("${CMAKE_CURRENT_LIST_DIR}/../support/script-checks.cmake")

cmake_minimum_required(VERSION 3.25)

# The device's fixed paths, as the tests expect them.
set(kFilesDevicePath "/sdcard/Android/data/com.beatgames.beatsaber/files")
set(kSettingsDevicePath "${kFilesDevicePath}/mod_cfgs/emberline.json")
set(kRuntimeDevicePath "/data/app/com.beatgames.beatsaber-1/lib/arm64/libil2cpp.so")

# run_program(NAME [INPUT file] [TIMEOUT seconds] [WORKING_DIRECTORY dir]
#             [ENV name=value...] COMMAND program arguments...)
# Runs the program; NAME_status, NAME_out and NAME_err hold its exit status
# (or why it did not end, such as a timeout), standard output and standard
# error. Its standard error is shown in the log, for when a check fails.
function(run_program name)
  cmake_parse_arguments(PARSE_ARGV 1 RUN "" "INPUT;TIMEOUT;WORKING_DIRECTORY" "ENV;COMMAND")
  set(options "")
  if(DEFINED RUN_INPUT)
    list(APPEND options INPUT_FILE "${RUN_INPUT}")
  endif()
  if(DEFINED RUN_TIMEOUT)
    list(APPEND options TIMEOUT "${RUN_TIMEOUT}")
  endif()
  if(DEFINED RUN_WORKING_DIRECTORY)
    list(APPEND options WORKING_DIRECTORY "${RUN_WORKING_DIRECTORY}")
  endif()
  set(command ${RUN_COMMAND})
  if(RUN_ENV)
    set(command "${CMAKE_COMMAND}" -E env ${RUN_ENV} ${command})
  endif()
  execute_process(COMMAND ${command} ${options}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  list(JOIN RUN_COMMAND " " shown)
  message(STATUS "${shown}: exit ${status}\n--- stderr:\n${err}--- end")
  set(${name}_status "${status}" PARENT_SCOPE)
  set(${name}_out "${out}" PARENT_SCOPE)
  set(${name}_err "${err}" PARENT_SCOPE)
endfunction()

# expect(WHAT CONDITION...): the condition, as if() reads it, holds.
function(expect what)
  if(NOT (${ARGN}))
    message(SEND_ERROR "expected: ${what}")
  endif()
endfunction()

function(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}: expected\n${expected}\nbut got\n${actual}")
  endif()
endfunction()

# expect_match(WHAT TEXT REGEX), expect_no_match(WHAT TEXT REGEX). After a
# match the caller reads its groups in CMAKE_MATCH_1 to CMAKE_MATCH_9.
function(expect_match what text regex)
  if(NOT "${text}" MATCHES "${regex}")
    message(SEND_ERROR "${what}: expected a match of '${regex}' in\n${text}")
  endif()
  foreach(group RANGE 0 9)
    set(CMAKE_MATCH_${group} "${CMAKE_MATCH_${group}}" PARENT_SCOPE)
  endforeach()
endfunction()
function(expect_no_match what text regex)
  if("${text}" MATCHES "${regex}")
    message(SEND_ERROR "${what}: expected no match of '${regex}' in\n${text}")
  endif()
endfunction()

# expect_contains(WHAT TEXT NEEDLE), expect_lacks(WHAT TEXT NEEDLE): plain text.
function(expect_contains what text needle)
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${what}: expected\n${needle}\nin\n${text}")
  endif()
endfunction()
function(expect_lacks what text needle)
  string(FIND "${text}" "${needle}" at)
  if(NOT at EQUAL -1)
    message(SEND_ERROR "${what}: expected no\n${needle}\nin\n${text}")
  endif()
endfunction()

# count_matches(TEXT REGEX RESULT): how often REGEX (without a ";") matches.
function(count_matches text regex result)
  string(REGEX MATCHALL "${regex}" found "${text}")
  list(LENGTH found count)
  set(${result} ${count} PARENT_SCOPE)
endfunction()

# file_type(PATH RESULT): what PATH is, links not followed: "regular file",
# "directory", "fifo", "symbolic link", ... (as stat names it), or "missing".
function(file_type path result)
  execute_process(COMMAND stat --format=%F "${path}" OUTPUT_VARIABLE type RESULT_VARIABLE status
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    set(type "missing")
  endif()
  set(${result} "${type}" PARENT_SCOPE)
endfunction()

# defined_dynamic_symbols(NM LIBRARY RESULT): the lines of
# `NM -D --defined-only LIBRARY` ("<address> <kind> <name>"); stops the script
# when nm fails.
function(defined_dynamic_symbols nm library result)
  execute_process(COMMAND "${nm}" -D --defined-only "${library}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${nm} -D --defined-only ${library} failed")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(${result} "${lines}" PARENT_SCOPE)
endfunction()

# as_listed(TEXT RESULT): TEXT with the characters that would cut a CMake
# list in the wrong places replaced: "[", "]" and ";" by "<", ">" and ",".
# Tags are compared in this form ("Kestrune<emberline|0.1.0>").
function(as_listed text result)
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REPLACE ";" "," text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# mod_log_texts(LOG TAG RESULT): the texts of the lines of LOG (liblog's
# "TAG PRIORITY DATE TIME PID TID TEXT") that carry TAG, in order.
function(mod_log_texts log tag result)
  string(REGEX MATCHALL "[^\n]+" lines "${log}")
  string(LENGTH "${tag} " tag_length)
  set(texts "")
  foreach(line IN LISTS lines)
    string(FIND "${line}" "${tag} " at)
    if(at EQUAL 0)
      string(SUBSTRING "${line}" ${tag_length} -1 rest)
      string(REGEX REPLACE "^[VDIWEF] [0-9-]+ [0-9:.]+ +[0-9]+ +[0-9]+ " "" text "${rest}")
      list(APPEND texts "${text}")
    endif()
  endforeach()
  set(${result} "${texts}" PARENT_SCOPE)
endfunction()

# run_simulated_game(LOG GAME program EMULATOR launcher|... MOD test-mod WORK dir [ARGS option...])
# Runs emberline-sim --verbose once, over a one-step script, with the mod on a
# fresh device root under WORK (removed first); stops the script when it
# fails. LOG holds its standard error as_listed, so that CMake's lists cut it
# nowhere else than where asked.
function(run_simulated_game log)
  cmake_parse_arguments(PARSE_ARGV 1 SIM "" "GAME;EMULATOR;MOD;WORK" "ARGS")
  string(REPLACE "|" ";" emulator "${SIM_EMULATOR}")
  file(REMOVE_RECURSE "${SIM_WORK}")
  file(MAKE_DIRECTORY "${SIM_WORK}")
  file(WRITE "${SIM_WORK}/one-step.script" "0.5 1\n")
  execute_process(COMMAND ${emulator} "${SIM_GAME}" --verbose --mod "${SIM_MOD}" --device-root "${SIM_WORK}/device"
                          --script "${SIM_WORK}/one-step.script" ${SIM_ARGS}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "emberline-sim: exit ${status}\n${err}")
  endif()
  as_listed("${err}" err)
  set(${log} "${err}" PARENT_SCOPE)
endfunction()
