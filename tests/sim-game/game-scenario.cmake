# One end-to-end scenario of emberline-sim, run by ctest as
#   cmake -DSCENARIO=... -DGAME=... -DEMULATOR=... -DRUNTIME=... -DTEST_MOD=...
#         -DNO_LOAD_MOD=... -DSCRIPTS=... -DWORK=... -P game-scenario.cmake
# EMULATOR is the cross emulator's command with '|' between its words. WORK is a
# folder of this scenario's own, emptied first.

string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

set(kRuntimeDevicePath "/data/app/com.beatgames.beatsaber-1/lib/arm64/libil2cpp.so")
set(kFilesDevicePath "/sdcard/Android/data/com.beatgames.beatsaber/files")
set(kTestModLine "Test mod: loaded on a thread of its own; device root '([^']*)'; runtime mapped from '([^']*)'")

# run_game(NAME [INPUT file] ARGS...): runs the game; NAME_rc, NAME_out and
# NAME_err hold its exit status, standard output and standard error.
function(run_game name)
  cmake_parse_arguments(RUN "" "INPUT" "" ${ARGN})
  set(input "")
  if(RUN_INPUT)
    set(input INPUT_FILE "${RUN_INPUT}")
  endif()
  execute_process(COMMAND ${emulator} "${GAME}" ${RUN_UNPARSED_ARGUMENTS} ${input}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "emberline-sim ${RUN_UNPARSED_ARGUMENTS}: exit ${rc}\n--- stderr:\n${err}--- end")
  set(${name}_rc "${rc}" PARENT_SCOPE)
  set(${name}_out "${out}" PARENT_SCOPE)
  set(${name}_err "${err}" PARENT_SCOPE)
endfunction()

function(expect condition_text)
  if(NOT (${ARGN}))
    message(SEND_ERROR "expected: ${condition_text}")
  endif()
endfunction()
macro(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}: expected\n${expected}\nbut got\n${actual}")
  endif()
endmacro()
macro(expect_match what text regex)
  if(NOT "${text}" MATCHES "${regex}")
    message(SEND_ERROR "${what}: expected a match of '${regex}' in\n${text}")
  endif()
endmacro()
macro(expect_no_match what text regex)
  if("${text}" MATCHES "${regex}")
    message(SEND_ERROR "${what}: expected no match of '${regex}' in\n${text}")
  endif()
endmacro()

# The CSV of a script with the game alone and with a mod that hooks nothing is
# the game's own behaviour: a live bar turns white on every energy change.
if(SCENARIO STREQUAL "game-alone")
  foreach(script level destroyed)
    file(READ "${SCRIPTS}/${script}.csv" expected)
    run_game(alone --no-mod --device-root "${WORK}/device" --script "${SCRIPTS}/${script}.script")
    expect_equal("exit status (${script}, no mod)" "${alone_rc}" "0")
    expect_equal("CSV (${script}, no mod)" "${alone_out}" "${expected}")
    run_game(modded --mod "${TEST_MOD}" --device-root "${WORK}/device" --script "${SCRIPTS}/${script}.script")
    expect_equal("exit status (${script}, test mod)" "${modded_rc}" "0")
    expect_equal("CSV (${script}, test mod)" "${modded_out}" "${expected}")
    expect_match("the test mod's line (${script})" "${modded_err}" "${kTestModLine}")
  endforeach()

elseif(SCENARIO STREQUAL "standard-input")
  file(READ "${SCRIPTS}/level.csv" expected)
  run_game(piped --no-mod --device-root "${WORK}/device" --script - INPUT "${SCRIPTS}/level.script")
  expect_equal("exit status" "${piped_rc}" "0")
  expect_equal("CSV from standard input" "${piped_out}" "${expected}")

# The demo plays with and without a mod, the same CSV either way, and draws it.
elseif(SCENARIO STREQUAL "demo")
  run_game(alone --no-mod --device-root "${WORK}/device" --svg "${WORK}/demo.svg")
  expect_equal("exit status (no mod)" "${alone_rc}" "0")
  string(REGEX MATCHALL "[^\n]*\n" lines "${alone_out}")
  list(LENGTH lines count)
  expect("more than the 300 frames of full energy, got ${count} lines" count GREATER 300)
  list(GET lines 0 header)
  list(GET lines 1 first)
  expect_equal("header" "${header}" "step,call,energy,r,g,b,a\n")
  expect_equal("first step" "${first}" "1,energy,0.0500000007,1,1,1,1\n")
  expect_match("the full-energy stretch" "${alone_out}" "\n[0-9]+,update,1,1,1,1,1\n")
  file(READ "${WORK}/demo.svg" svg)
  expect_match("the picture" "${svg}" "^<svg xmlns=\"http://www.w3.org/2000/svg\".*</svg>\n$")
  run_game(modded --mod "${TEST_MOD}" --device-root "${WORK}/device")
  expect_equal("exit status (test mod)" "${modded_rc}" "0")
  expect_equal("CSV with the test mod" "${modded_out}" "${alone_out}")

# A bad script line stops the game before anything starts: not even the
# device root is created.
elseif(SCENARIO STREQUAL "bad-script")
  set(expected_forms "expected 'ENERGY FRAMES', 'frames N', 'material none', 'material set', 'destroy' or 'level'")
  set(index 0)
  # bad_script(TEXT LINE REASON): a script whose line LINE is wrong for REASON.
  function(bad_script text line_number reason)
    math(EXPR index "${index} + 1")
    set(index "${index}" PARENT_SCOPE)
    set(script "${WORK}/bad-${index}.script")
    file(WRITE "${script}" "${text}\n0.5 1\n")
    string(REGEX MATCHALL "[^\n]*\n" lines "${text}\n") # each with its line feed, so none is empty
    math(EXPR line_index "${line_number} - 1")
    list(GET lines ${line_index} bad_line)
    string(STRIP "${bad_line}" bad_line)
    run_game(bad --no-mod --device-root "${WORK}/device-${index}" --script "${script}")
    expect_equal("exit status (${bad_line})" "${bad_rc}" "2")
    expect_equal("message (${bad_line})" "${bad_err}"
                 "emberline-sim: ${script}:${line_number}: ${reason}: \"${bad_line}\"\n")
    expect_equal("output (${bad_line})" "${bad_out}" "")
    expect("no device root for a bad script" NOT EXISTS "${WORK}/device-${index}")
  endfunction()
  bad_script("0.5 2\n0.5 -1" 2 "FRAMES '-1' is not a non-negative integer")
  bad_script("0.5" 1 "${expected_forms}")
  bad_script("# comment\n\n0.5 1\njump 3" 4 "unknown word 'jump'; ${expected_forms}")
  bad_script("0.5 1.5" 1 "FRAMES '1.5' is not a non-negative integer")
  bad_script("half 2" 1 "unknown word 'half'; ${expected_forms}")
  bad_script("0.5 2 3" 1 "${expected_forms}")
  bad_script("0.5 2\ndestroy\nmaterial lost" 3 "the material is either 'none' or 'set', not 'lost'")
  run_game(stdin_bad --no-mod --device-root "${WORK}/device" --script - INPUT "${SCRIPTS}/level.csv")
  expect_equal("exit status (CSV as a script)" "${stdin_bad_rc}" "2")
  expect_equal("message (CSV as a script)" "${stdin_bad_err}"
               "emberline-sim: standard input:1: unknown word 'step,call,energy,r,g,b,a'; ${expected_forms}: \"step,call,energy,r,g,b,a\"\n")

elseif(SCENARIO STREQUAL "mod-errors")
  run_game(missing --mod "${WORK}/libnothing.so" --device-root "${WORK}/device" --script "${SCRIPTS}/level.script")
  expect_equal("exit status (missing mod)" "${missing_rc}" "1")
  expect_match("message (missing mod)" "${missing_err}"
               "emberline-sim: cannot open the mod '${WORK}/libnothing.so': [^\n]+\n$")
  expect_equal("output (missing mod)" "${missing_out}" "")
  run_game(no_load --mod "${NO_LOAD_MOD}" --device-root "${WORK}/device" --script "${SCRIPTS}/level.script")
  expect_equal("exit status (no load)" "${no_load_rc}" "1")
  expect_match("message (no load)" "${no_load_err}"
               "emberline-sim: the mod '${NO_LOAD_MOD}' has no entry point 'load'\n$")
  expect_equal("output (no load)" "${no_load_out}" "")

# The device root as the mod sees it: reached through a link, the variable
# names the real folder, and the runtime is mapped from the device's copy.
elseif(SCENARIO STREQUAL "device-layout")
  file(MAKE_DIRECTORY "${WORK}/real")
  file(CREATE_LINK "${WORK}/real" "${WORK}/linked" SYMBOLIC)
  run_game(first --mod "${TEST_MOD}" --device-root "${WORK}/linked" --script "${SCRIPTS}/level.script")
  expect_equal("exit status" "${first_rc}" "0")
  file(REAL_PATH "${WORK}/real" real_root)
  set(copy "${real_root}${kRuntimeDevicePath}")
  expect("the game's files folder" IS_DIRECTORY "${real_root}${kFilesDevicePath}")
  expect("no settings folder before the mod makes one" NOT EXISTS "${real_root}${kFilesDevicePath}/mod_cfgs")
  expect("the runtime copy" EXISTS "${copy}" AND NOT IS_SYMLINK "${copy}" AND NOT IS_DIRECTORY "${copy}")
  file(SHA256 "${copy}" copy_hash)
  file(SHA256 "${RUNTIME}" runtime_hash)
  expect_equal("the runtime copy's bytes" "${copy_hash}" "${runtime_hash}")
  expect_match("the test mod's line" "${first_err}" "${kTestModLine}")
  expect_equal("EMBERLINE_DEVICE_ROOT in the mod" "${CMAKE_MATCH_1}" "${real_root}")
  expect_equal("the runtime's path in the memory map" "${CMAKE_MATCH_2}" "${copy}")
  # A second start keeps the installed copy.
  file(TIMESTAMP "${copy}" installed_at "%s")
  execute_process(COMMAND sleep 1)
  run_game(second --mod "${TEST_MOD}" --device-root "${WORK}/linked" --script "${SCRIPTS}/level.script")
  expect_equal("exit status (second start)" "${second_rc}" "0")
  file(TIMESTAMP "${copy}" still_at "%s")
  expect_equal("the copy's time after a second start" "${still_at}" "${installed_at}")

elseif(SCENARIO STREQUAL "command-line")
  run_game(help --help)
  expect_equal("exit status (--help)" "${help_rc}" "0")
  expect_match("usage" "${help_out}" "^Usage: emberline-sim \\[options\\]\n.*--device-root DIR.*--runtime PATH.*--mod PATH.*--no-mod.*--script FILE.*--svg FILE.*--verbose.*--help")
  run_game(unknown --frames 3)
  expect_equal("exit status (unknown argument)" "${unknown_rc}" "2")
  expect_equal("message (unknown argument)" "${unknown_err}" "emberline-sim: unknown argument '--frames' (see --help)\n")
  run_game(missing_script --no-mod --script "${WORK}/none.script")
  expect_equal("exit status (missing script)" "${missing_script_rc}" "2")
  expect_equal("message (missing script)" "${missing_script_err}"
               "emberline-sim: cannot read the script '${WORK}/none.script'\n")
  run_game(missing_runtime --no-mod --runtime "${WORK}/none.so" --device-root "${WORK}/device" --script "${SCRIPTS}/level.script")
  expect_equal("exit status (missing runtime)" "${missing_runtime_rc}" "1")
  expect_equal("message (missing runtime)" "${missing_runtime_err}"
               "emberline-sim: cannot read the runtime library '${WORK}/none.so'\n")
  # Debug lines show only with --verbose.
  run_game(quiet --mod "${TEST_MOD}" --device-root "${WORK}/device" --script "${SCRIPTS}/level.script")
  expect_no_match("debug line without --verbose" "${quiet_err}" "Device root ")
  expect_match("info line without --verbose" "${quiet_err}" "Loading mod ${TEST_MOD}")
  run_game(verbose --verbose --mod "${TEST_MOD}" --device-root "${WORK}/device" --script "${SCRIPTS}/level.script")
  file(REAL_PATH "${WORK}/device" device_root)
  expect_match("debug line with --verbose" "${verbose_err}" "Device root ${device_root}, runtime already installed")

else()
  message(FATAL_ERROR "unknown scenario '${SCENARIO}'")
endif()
