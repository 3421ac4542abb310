# What the end-to-end test scripts (run with cmake -P) share: running a
# program, and the checks. A failed check is reported with SEND_ERROR, so a
# script goes on and reports every failure, and cmake -P still fails.
#
#   include("${CMAKE_CURRENT_LIST_DIR}/../support/script-checks.cmake")     (tests/AREA/)
#   include("${CMAKE_CURRENT_LIST_DIR}/../../support/script-checks.cmake")  (tests/AREA/PART/)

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

# expect_equal(WHAT ACTUAL EXPECTED): the two texts are the same. When they
# are not and either has several lines, the report shows the first line that
# differs, with the lines before it and a few on each side after it.
function(expect_equal what actual expected)
  if("${actual}" STREQUAL "${expected}")
    return()
  endif()
  if(NOT "${actual}${expected}" MATCHES "\n")
    message(SEND_ERROR "${what}: expected '${expected}', got '${actual}'")
    return()
  endif()
  text_lines("${expected}" want)
  text_lines("${actual}" got)
  set(first 0)
  while(first LESS want_count AND first LESS got_count)
    if(NOT "${want_${first}}" STREQUAL "${got_${first}}")
      break()
    endif()
    math(EXPR first "${first} + 1")
  endwhile()
  if(first EQUAL want_count AND first EQUAL got_count)
    if("${expected}" MATCHES "\n$")
      message(SEND_ERROR "${what}: the same ${want_count} lines, but the expected text ends in a line feed, the actual one not")
    else()
      message(SEND_ERROR "${what}: the same ${want_count} lines, but the actual text ends in a line feed, the expected one not")
    endif()
    return()
  endif()
  # Lines are numbered from 1, each shown after two spaces so that CMake
  # prints the report as it stands.
  math(EXPR shown_line "${first} + 1")
  set(report "${what}: line ${shown_line} differs (lines: ${want_count} expected, ${got_count} got):\n")
  set(context 3)
  math(EXPR from "${first} - ${context}")
  if(from LESS 0)
    set(from 0)
  endif()
  math(EXPR to "${first} + ${context}")
  foreach(side IN ITEMS common want got)
    if(side STREQUAL "common")
      set(mark " ")
      set(lines want)
      set(begin ${from})
      set(end ${first})
    else()
      set(mark "-")
      if(side STREQUAL "got")
        set(mark "+")
      endif()
      set(lines ${side})
      set(begin ${first})
      set(end ${to})
    endif()
    set(index ${begin})
    while(index LESS end)
      math(EXPR number "${index} + 1")
      if(index LESS ${lines}_count)
        string(APPEND report "  ${mark} ${number}: ${${lines}_${index}}\n")
      elseif(index EQUAL ${lines}_count)
        string(APPEND report "  ${mark} ${number}: (the text ends)\n")
      endif()
      math(EXPR index "${index} + 1")
    endwhile()
  endforeach()
  string(APPEND report "  (- expected, + got)")
  message(SEND_ERROR "${report}")
endfunction()

# indented(TEXT RESULT): TEXT with every line indented, which CMake's messages
# print as it stands (they run other lines together into paragraphs, a blank
# line after each).
function(indented text result)
  string(REPLACE "\n" "\n  " text "  ${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# text_lines(TEXT PREFIX): PREFIX_count and PREFIX_0, PREFIX_1, ... the lines
# of TEXT (a final line feed ends the last line). Variables of their own, not a
# list: a line may hold ";", "[" or "]".
function(text_lines text prefix)
  set(count 0)
  while(NOT "${text}" STREQUAL "")
    string(FIND "${text}" "\n" at)
    if(at EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${at} line)
      math(EXPR after "${at} + 1")
      string(SUBSTRING "${text}" ${after} -1 text)
    endif()
    set(${prefix}_${count} "${line}" PARENT_SCOPE)
    math(EXPR count "${count} + 1")
  endwhile()
  set(${prefix}_count ${count} PARENT_SCOPE)
endfunction()

# expect_match(WHAT TEXT REGEX), expect_no_match(WHAT TEXT REGEX). After a
# match the caller reads its groups in CMAKE_MATCH_1 to CMAKE_MATCH_9.
function(expect_match what text regex)
  if(NOT "${text}" MATCHES "${regex}")
    indented("${text}" text)
    message(SEND_ERROR "${what}: expected a match of '${regex}' in\n${text}")
  endif()
  foreach(group RANGE 0 9)
    set(CMAKE_MATCH_${group} "${CMAKE_MATCH_${group}}" PARENT_SCOPE)
  endforeach()
endfunction()
function(expect_no_match what text regex)
  if("${text}" MATCHES "${regex}")
    indented("${text}" text)
    message(SEND_ERROR "${what}: expected no match of '${regex}' in\n${text}")
  endif()
endfunction()

# expect_contains(WHAT TEXT NEEDLE), expect_lacks(WHAT TEXT NEEDLE): plain text.
function(expect_contains what text needle)
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    indented("${needle}" needle)
    indented("${text}" text)
    message(SEND_ERROR "${what}: expected\n${needle}\nin\n${text}")
  endif()
endfunction()
function(expect_lacks what text needle)
  string(FIND "${text}" "${needle}" at)
  if(NOT at EQUAL -1)
    indented("${needle}" needle)
    indented("${text}" text)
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
