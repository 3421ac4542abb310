# The mod in the simulated game, end to end: one scenario of mod-scenarios/,
# run by ctest as
#   cmake -DSCENARIO=... -DGAME=... -DEMULATOR=... -DMOD=... -DTAG=... -DSCENARIOS=... -DSOURCE=... -DWORK=...
#         -P mod-scenario.cmake
# TAG is the mod's log tag, from its build.
#
# A scenario NAME is NAME.script (what the game plays), NAME.csv (the CSV it
# must print), and optionally NAME.json (the settings file on the device before
# the game starts) and NAME.log (texts that the log must show in this order;
# a text written "= TEXT" must be the mod's very next line after the one before).
# Some scenarios are checked by hand here: "allocations", "terminal", "live"
# (under tmux), "settings-kept" and "run-script" (scripts/run.sh of SOURCE).

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../support/script-checks.cmake")

string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(root "${WORK}/device")
set(kTag "${TAG}")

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

# expect_log_line(TEXTS LINE): the mod's log texts hold LINE exactly.
function(expect_log_line texts line)
  list(FIND texts "${line}" at)
  if(at LESS 0)
    message(SEND_ERROR "the log has no line '${line}'; the mod's lines:\n${texts}")
  endif()
endfunction()

if(SCENARIO STREQUAL "settings-kept")
  # A settings file the mod cannot take whole is kept byte for byte as
  # emberline.json.bad before it is rewritten, and the log says why; a file
  # that cannot be rewritten is named with the reason, and never reported saved.
  set(settings "${root}${kSettingsDevicePath}")
  get_filename_component(settings_dir "${settings}" DIRECTORY)
  file(WRITE "${WORK}/play.script" "1 0\n")
  set(kept "Configuration: Write: the old ${settings} is kept as ${settings}.bad")

  file(MAKE_DIRECTORY "${settings_dir}")
  set(typo "{\n    \"Rainbows\": false,\n    \"Alpha\": 0.5,\n}\n")
  file(WRITE "${settings}" "${typo}")
  run_game(--script "${WORK}/play.script")
  expect_equal("CSV, the defaults" "${game_out}" "step,call,energy,r,g,b,a\n1,energy,1,1,1,1,1\n")
  file(READ "${settings}.bad" bad)
  expect_equal("the typo kept" "${bad}" "${typo}")
  mod_log_texts("${game_err}" "${kTag}" texts)
  expect_log_line("${texts}" "Configuration: Load: ${settings} is not valid JSON: at line 4, column 1 (byte offset 43): Missing a name for object member. Every setting takes its default.")
  expect_log_line("${texts}" "${kept}")
  expect_log_line("${texts}" "Emberline: Done saving configuration!")
  # --quiet: only the warnings and errors; the file is valid now, and a
  # healthy start warns only of the decoder's few incomplete parses.
  run_game(--quiet --script "${WORK}/play.script")
  string(REGEX MATCHALL "(^|\n)[^ \n]+ [VDIF] " not_warnings "${game_err}")
  expect_equal("lines below warn, or fatal, with --quiet" "${not_warnings}" "")
  mod_log_texts("${game_err}" "${kTag}" texts)
  foreach(text IN LISTS texts)
    expect_match("a healthy start's warning" "${text}" "^Could not complete parsing of ")
  endforeach()

  set(wrong_type "{\"Rainbows\": false, \"Alpha\": 1}")
  file(WRITE "${settings}" "${wrong_type}")
  run_game(--script "${WORK}/play.script")
  expect_equal("CSV, Rainbows off kept" "${game_out}" "step,call,energy,r,g,b,a\n1,energy,1,0,1,1,1\n")
  file(READ "${settings}.bad" bad)
  expect_equal("the wrong type kept" "${bad}" "${wrong_type}")
  file(READ "${settings}" rewritten)
  expect_contains("the rewritten file" "${rewritten}" "\"Rainbows\": false,\n    \"Fadeout\": false,\n    \"Alpha\": 1.0,")
  mod_log_texts("${game_err}" "${kTag}" texts)
  expect_log_line("${texts}" "Configuration: Repair: ${settings}: \"Alpha\" is 1, an integer (numbers need a fraction or an exponent, such as 1.0): its default 1.0 is used")
  expect_log_line("${texts}" "Configuration: Repair: ${settings}: \"DefhpB\" is missing: its default 1.0 is used")
  expect_log_line("${texts}" "${kept}")

  # Unwritable: a folder at the settings path, or a file where the settings folder belongs.
  file(REMOVE_RECURSE "${settings_dir}")
  file(MAKE_DIRECTORY "${settings}")
  run_game(--script "${WORK}/play.script")
  expect_equal("exit status, a folder at the path" "${game_status}" "0")
  mod_log_texts("${game_err}" "${kTag}" texts)
  expect_log_line("${texts}" "Configuration: Load: ${settings} is a directory, not a regular file: it is not read, and every setting takes its default")
  expect_log_line("${texts}" "Configuration: Write: cannot write ${settings}: it is a directory")
  expect_lacks("a folder at the path" "${game_err}" "Done saving configuration!")
  file(REMOVE_RECURSE "${settings_dir}")
  file(WRITE "${settings_dir}" "not a folder")
  run_game(--script "${WORK}/play.script")
  mod_log_texts("${game_err}" "${kTag}" texts)
  expect_log_line("${texts}" "Configuration: Write: cannot write ${settings}: Not a directory")
  expect_lacks("a file for the folder" "${game_err}" "Done saving configuration!")
  return()
endif()

if(SCENARIO STREQUAL "live")
  # The live view on a terminal (tmux's, captured with its colours): the bar's
  # 32 cells filled to the energy in its colour as a dark screen shows it, the
  # rest dark; the line fits 80 columns.
  string(ASCII 27 escape)
  # A server of this build's own: two builds' tests may run at once.
  string(MD5 work_hash "${WORK}")
  set(socket "emberline-live-${work_hash}")
  set(index 0)
  # live_case(SCRIPT SETTINGS COLOUR CELLS NUMBERS): the last line the game draws.
  function(live_case script settings colour cells numbers)
    math(EXPR index "${index} + 1")
    set(index "${index}" PARENT_SCOPE)
    set(case_root "${WORK}/device-${index}")
    if(settings)
      get_filename_component(settings_dir "${case_root}${kSettingsDevicePath}" DIRECTORY)
      file(MAKE_DIRECTORY "${settings_dir}")
      file(WRITE "${case_root}${kSettingsDevicePath}" "${settings}")
    endif()
    file(WRITE "${WORK}/live-${index}.script" "${script}")
    # A server for each case: the last case's server may still be going away.
    set(socket "${socket}-${index}")
    set(command "")
    foreach(word IN LISTS emulator ITEMS "${GAME}" --mod "${MOD}" --device-root "${case_root}" --live
                 --script "${WORK}/live-${index}.script")
      string(APPEND command " '${word}'")
    endforeach()
    string(APPEND command " 2>/dev/null; tmux -L ${socket} wait-for -S played; sleep 600")
    execute_process(COMMAND env -u TMUX tmux -L ${socket} new-session -d -s live -x 120 -y 5 "${command}")
    execute_process(COMMAND tmux -L ${socket} wait-for played TIMEOUT 300 RESULT_VARIABLE waited)
    execute_process(COMMAND tmux -L ${socket} capture-pane -p -e -t live OUTPUT_VARIABLE screen)
    execute_process(COMMAND tmux -L ${socket} kill-server)
    expect_equal("the game ended (${script})" "${waited}" "0")
    math(EXPR dark "32 - ${cells}")
    string(REPEAT " " ${cells} filled)
    set(expected "${escape}[48;2;${colour}m${filled}")
    if(dark GREATER 0)
      string(REPEAT " " ${dark} rest)
      string(APPEND expected "${escape}[48;2;30;30;30m${rest}")
    endif()
    string(APPEND expected "${escape}[49m ${numbers}")
    expect_contains("the bar (${script})" "${screen}" "${expected}")
    string(REGEX REPLACE "${escape}\\[[0-9;]*m" "" plain "${screen}")
    string(REGEX MATCH "[^\n]*energy[^\n]*" line "${plain}")
    string(LENGTH "${line}" width)
    expect("the line fits 80 columns: '${line}'" width LESS_EQUAL 80)
  endfunction()
  live_case("0.1 0\n" "" "255;0;0" 3 "energy 0.100  rgba 1.000 0.000 0.000 1.000")
  live_case("0.9 0\n" "" "85;255;85" 29 "energy 0.900  rgba 0.333 1.000 0.333 1.000")
  # The rainbow, three frames on: wheel position 2.
  live_case("fps 30\n1 3\n" "" "6;249;0" 32 "energy 1.000  rgba 0.024 0.976 0.000 1.000")
  # Half the alpha: white half over the dark screen.
  live_case("0.5 0\n" "{\"Alpha\": 0.5}" "143;143;143" 16 "energy 0.500  rgba 1.000 1.000 1.000 0.500")
  # Piped, --live changes nothing: the CSV, at once.
  file(WRITE "${WORK}/piped.script" "fps 1\n0.5 2\n")
  run_game(--live --script "${WORK}/piped.script")
  expect_equal("piped CSV with --live" "${game_out}"
               "step,call,energy,r,g,b,a\n1,energy,0.5,1,1,1,1\n2,update,0.5,1,1,1,1\n3,update,0.5,1,1,1,1\n")
  return()
endif()

if(SCENARIO STREQUAL "run-script")
  # scripts/run.sh plays on a device that persists: an edit to its settings
  # file changes the next run, and --fresh starts it over.
  set(device "${WORK}/run-device")
  set(settings "${device}${kSettingsDevicePath}")
  file(WRITE "${WORK}/play.script" "1 0\n")
  set(header "step,call,energy,r,g,b,a\n")
  macro(run_script name)
    run_program(${name} TIMEOUT 600 ENV "EMBERLINE_SIM_DEVICE=${device}" EMBERLINE_JOBS=2
                COMMAND "${SOURCE}/scripts/run.sh" --script "${WORK}/play.script" ${ARGN})
    expect_equal("exit status (${name})" "${${name}_status}" "0")
  endmacro()
  run_script(first)
  expect_contains("the build is announced" "${first_err}" "Building the simulated game, its runtime and the mod...")
  expect_equal("first run, the defaults" "${first_out}" "${header}1,energy,1,1,1,1,1\n")
  file(READ "${settings}" text)
  string(REPLACE "\"Rainbows\": true" "\"Rainbows\": false" text "${text}")
  file(WRITE "${settings}" "${text}")
  run_script(edited)
  expect_equal("after the edit, Rainbows off" "${edited_out}" "${header}1,energy,1,0,1,1,1\n")
  file(READ "${settings}" after)
  expect_equal("the edited file is left as it is" "${after}" "${text}")
  run_script(fresh --fresh)
  expect_equal("--fresh, the defaults again" "${fresh_out}" "${header}1,energy,1,1,1,1,1\n")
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
      set(shown "")
      set(number 0)
      foreach(text IN LISTS texts)
        string(APPEND shown "  ${number}: ${text}\n")
        math(EXPR number "${number} + 1")
      endforeach()
      message(SEND_ERROR "the log has no line '${wanted}' after line ${position}; the mod's lines:\n${shown}")
      break()
    endif()
    set(position ${found})
  endforeach()
endif()
