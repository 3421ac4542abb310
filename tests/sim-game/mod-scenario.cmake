# The mod in the simulated game, end to end: one scenario of mod-scenarios/,
# run by ctest as
#   cmake -DSCENARIO=... -DGAME=... -DEMULATOR=... -DMOD=... -DSCENARIOS=... -DWORK=... -P mod-scenario.cmake
#
# A scenario NAME is NAME.script (what the game plays), NAME.csv (the CSV it
# must print), and optionally NAME.json (the settings file on the device before
# the game starts) and NAME.log (texts that the log must show in this order;
# a text written "= TEXT" must be the mod's very next line after the one before).
# Two scenarios are checked by hand here: "allocations" and "terminal".

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../support/script-checks.cmake")

string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(root "${WORK}/device")
set(kTag "Kestrune[emberline|0.1.0]")

# run_game(ARGS...): the game with the mod on the scenario's device; game_status,
# game_out and game_err hold its exit status, standard output and standard error.
macro(run_game)
  run_program(game TIMEOUT 300 COMMAND ${emulator} "${GAME}" --mod "${MOD}" --device-root "${root}" ${ARGN})
endmacro()

if(SCENARIO STREQUAL "allocations")
  # Once the first energy change and the first frame have filled the caches,
  # no call allocates: not an energy change, not a frame with the rainbow running.
  file(WRITE "${WORK}/play.script" "1 5\n0.5 2\n1 40\n0.999 1\n1 3\n")
  run_game(--allocations --script "${WORK}/play.script")
  expect_equal("exit status" "${game_status}" "0")
  string(REGEX MATCHALL "[^\n]+" rows "${game_out}")
  list(GET rows 0 header)
  expect_equal("header" "${header}" "step,call,energy,r,g,b,a,allocations")
  list(LENGTH rows count)
  expect_equal("rows" "${count}" "57")
  list(GET rows 1 first)
  if(first MATCHES ",0$")
    message(SEND_ERROR "the first energy change fills the caches, yet nothing was counted: ${first}")
  endif()
  list(SUBLIST rows 3 -1 later)
  foreach(row IN LISTS later)
    if(NOT row MATCHES ",0$")
      message(SEND_ERROR "a call allocated after the caches were filled: ${row}")
    endif()
  endforeach()
  list(GET rows 3 third)
  if(NOT third MATCHES "^3,update,1,0.0117647061,0.988235295,0,1,0$")
    message(SEND_ERROR "the rainbow runs while counted: ${third}")
  endif()
  return()
endif()

if(SCENARIO STREQUAL "terminal")
  # On a terminal each row ends with a swatch of the colour as a dark screen
  # shows it; piped, the rows are plain CSV.
  file(WRITE "${WORK}/play.script" "0.1 0\n0.9 0\n1 1\n")
  set(command "")
  foreach(word IN LISTS emulator ITEMS "${GAME}" --mod "${MOD}" --device-root "${root}" --script "${WORK}/play.script")
    string(APPEND command " '${word}'")
  endforeach()
  run_program(terminal TIMEOUT 300 COMMAND script -qec "${command}" /dev/null)
  expect_equal("exit status on a terminal" "${terminal_status}" "0")
  set(out "${terminal_out}")
  string(ASCII 27 escape)
  string(REPLACE "\r" "" out "${out}")
  # The swatches stand in one column, the 65th.
  foreach(expected
          "step,call,energy,r,g,b,a\n"
          "1,energy,0.100000001,1,0,0,1                                    ${escape}[48;2;255;0;0m        ${escape}[0m\n"
          "2,energy,0.899999976,0.333300084,1,0.333300084,1                ${escape}[48;2;85;255;85m        ${escape}[0m\n"
          "4,update,1,0,1,0,1                                              ${escape}[48;2;0;255;0m        ${escape}[0m\n")
    expect_contains("a row on a terminal" "${out}" "${expected}")
  endforeach()
  run_game(--script "${WORK}/play.script")
  expect_lacks("piped, plain CSV" "${game_out}" "${escape}")
  run_game(--colour always --script "${WORK}/play.script")
  expect_contains("swatches with --colour always" "${game_out}" "${escape}[48;2;85;255;85m")
  return()
endif()

set(base "${SCENARIOS}/${SCENARIO}")
if(EXISTS "${base}.json")
  get_filename_component(settings_dir "${root}${kSettingsDevicePath}" DIRECTORY)
  file(MAKE_DIRECTORY "${settings_dir}")
  file(COPY_FILE "${base}.json" "${root}${kSettingsDevicePath}")
endif()
run_game(--script "${base}.script")
expect_equal("exit status" "${game_status}" "0")
file(READ "${base}.csv" expected_csv)
expect_equal("CSV" "${game_out}" "${expected_csv}")

if(EXISTS "${base}.log")
  mod_log_texts("${game_err}" "${kTag}" texts)
  file(STRINGS "${base}.log" wanted_lines)
  set(position -1)
  list(LENGTH texts text_count)
  foreach(wanted IN LISTS wanted_lines)
    set(adjacent FALSE)
    if(wanted MATCHES "^= (.*)$")
      set(adjacent TRUE)
      set(wanted "${CMAKE_MATCH_1}")
    endif()
    math(EXPR next "${position} + 1")
    set(found -1)
    foreach(index RANGE ${next} ${text_count})
      if(index EQUAL text_count)
        break()
      endif()
      list(GET texts ${index} text)
      string(FIND "${text}" "${wanted}" at)
      if(at GREATER_EQUAL 0)
        set(found ${index})
        break()
      endif()
      if(adjacent)
        break()
      endif()
    endforeach()
    if(found LESS 0)
      message(SEND_ERROR "the log has no line '${wanted}' after line ${position}; the mod's lines:\n${texts}")
      break()
    endif()
    set(position ${found})
  endforeach()
endif()
