# One end-to-end scenario of emberline-sim, run by ctest as
#   cmake -DSCENARIO=... -DGAME=... -DEMULATOR=... -DRUNTIME=... -DTEST_MOD=...
#         -DNO_LOAD_MOD=... -DSCRIPTS=... -DWORK=... -P game-scenario.cmake
# EMULATOR is the cross emulator's command with '|' between its words. WORK is a
# folder of this scenario's own, emptied first.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../support/script-checks.cmake")

string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

set(kTestModLine "Test mod: loaded on a thread of its own; device root '([^']*)'; runtime mapped from '([^']*)'")

# run_game(NAME [INPUT file] ARGS...): runs the game; NAME_status, NAME_out and
# NAME_err hold its exit status, standard output and standard error.
function(run_game name)
  cmake_parse_arguments(PARSE_ARGV 1 RUN_GAME "" "INPUT" "")
  set(input "")
  if(DEFINED RUN_GAME_INPUT)
    set(input INPUT "${RUN_GAME_INPUT}")
  endif()
  run_program(game ${input} TIMEOUT 300 COMMAND ${emulator} "${GAME}" ${RUN_GAME_UNPARSED_ARGUMENTS})
  set(${name}_status "${game_status}" PARENT_SCOPE)
  set(${name}_out "${game_out}" PARENT_SCOPE)
  set(${name}_err "${game_err}" PARENT_SCOPE)
endfunction()

# The CSV of a script with the game alone and with a mod that hooks nothing is
# the game's own behaviour: a live bar turns white on every energy change.
if(SCENARIO STREQUAL "game-alone")
  foreach(script level destroyed)
    file(READ "${SCRIPTS}/${script}.csv" expected)
    run_game(alone --no-mod --device-root "${WORK}/device" --script "${SCRIPTS}/${script}.script")
    expect_equal("exit status (${script}, no mod)" "${alone_status}" "0")
    expect_equal("CSV (${script}, no mod)" "${alone_out}" "${expected}")
    run_game(modded --mod "${TEST_MOD}" --device-root "${WORK}/device" --script "${SCRIPTS}/${script}.script")
    expect_equal("exit status (${script}, test mod)" "${modded_status}" "0")
    expect_equal("CSV (${script}, test mod)" "${modded_out}" "${expected}")
    expect_match("the test mod's line (${script})" "${modded_err}" "${kTestModLine}")
  endforeach()

elseif(SCENARIO STREQUAL "standard-input")
  file(READ "${SCRIPTS}/level.csv" expected)
  run_game(piped --no-mod --device-root "${WORK}/device" --script - INPUT "${SCRIPTS}/level.script")
  expect_equal("exit status" "${piped_status}" "0")
  expect_equal("CSV from standard input" "${piped_out}" "${expected}")

# The demo plays with and without a mod, the same CSV either way, and draws it.
elseif(SCENARIO STREQUAL "demo")
  run_game(alone --no-mod --device-root "${WORK}/device" --svg "${WORK}/demo.svg")
  expect_equal("exit status (no mod)" "${alone_status}" "0")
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
  expect_equal("exit status (test mod)" "${modded_status}" "0")
  expect_equal("CSV with the test mod" "${modded_out}" "${alone_out}")

# A bad script line stops the game before anything starts: not even the
# device root is created.
elseif(SCENARIO STREQUAL "bad-script")
  set(expected_forms "expected 'ENERGY FRAMES', 'frames N', 'fps N', 'material none', 'material set', 'destroy' or 'level'")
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
    expect_equal("exit status (${bad_line})" "${bad_status}" "2")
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
  expect_equal("exit status (CSV as a script)" "${stdin_bad_status}" "2")
  expect_equal("message (CSV as a script)" "${stdin_bad_err}"
               "emberline-sim: standard input:1: unknown word 'step,call,energy,r,g,b,a'; ${expected_forms}: \"step,call,energy,r,g,b,a\"\n")

elseif(SCENARIO STREQUAL "mod-errors")
  run_game(missing --mod "${WORK}/libnothing.so" --device-root "${WORK}/device" --script "${SCRIPTS}/level.script")
  expect_equal("exit status (missing mod)" "${missing_status}" "1")
  expect_match("message (missing mod)" "${missing_err}"
               "emberline-sim: cannot open the mod '${WORK}/libnothing.so': [^\n]+\n$")
  expect_equal("output (missing mod)" "${missing_out}" "")
  run_game(no_load --mod "${NO_LOAD_MOD}" --device-root "${WORK}/device" --script "${SCRIPTS}/level.script")
  expect_equal("exit status (no load)" "${no_load_status}" "1")
  expect_match("message (no load)" "${no_load_err}"
               "emberline-sim: the mod '${NO_LOAD_MOD}' has no entry point 'load'\n$")
  expect_equal("output (no load)" "${no_load_out}" "")

# The device root as the mod sees it: reached through a link, the variable
# names the real folder, and the runtime is mapped from the device's copy.
elseif(SCENARIO STREQUAL "device-layout")
  file(MAKE_DIRECTORY "${WORK}/real")
  file(CREATE_LINK "${WORK}/real" "${WORK}/linked" SYMBOLIC)
  run_game(first --mod "${TEST_MOD}" --device-root "${WORK}/linked" --script "${SCRIPTS}/level.script")
  expect_equal("exit status" "${first_status}" "0")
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
  expect_equal("exit status (second start)" "${second_status}" "0")
  file(TIMESTAMP "${copy}" still_at "%s")
  expect_equal("the copy's time after a second start" "${still_at}" "${installed_at}")

elseif(SCENARIO STREQUAL "command-line")
  run_game(help --help)
  expect_equal("exit status (--help)" "${help_status}" "0")
  expect_match("usage" "${help_out}" "^Usage: emberline-sim \\[options\\]\n.*--device-root DIR.*--runtime PATH.*--mod PATH.*--no-mod.*--script FILE.*--svg FILE.*--verbose.*--help")
  run_game(unknown --frames 3)
  expect_equal("exit status (unknown argument)" "${unknown_status}" "2")
  expect_equal("message (unknown argument)" "${unknown_err}" "emberline-sim: unknown argument '--frames' (see --help)\n")
  run_game(missing_script --no-mod --script "${WORK}/none.script")
  expect_equal("exit status (missing script)" "${missing_script_status}" "2")
  expect_equal("message (missing script)" "${missing_script_err}"
               "emberline-sim: cannot read the script '${WORK}/none.script'\n")
  run_game(missing_runtime --no-mod --runtime "${WORK}/none.so" --device-root "${WORK}/device" --script "${SCRIPTS}/level.script")
  expect_equal("exit status (missing runtime)" "${missing_runtime_status}" "1")
  expect_equal("message (missing runtime)" "${missing_runtime_err}"
               "emberline-sim: cannot read the runtime library '${WORK}/none.so'\n")
  # Debug lines show only with --verbose.
  run_game(quiet --mod "${TEST_MOD}" --device-root "${WORK}/device" --script "${SCRIPTS}/level.script")
  expect_no_match("debug line without --verbose" "${quiet_err}" "Device root ")
  expect_match("info line without --verbose" "${quiet_err}" "Loading mod ${TEST_MOD}")
  run_game(verbose --verbose --mod "${TEST_MOD}" --device-root "${WORK}/device" --script "${SCRIPTS}/level.script")
  file(REAL_PATH "${WORK}/device" device_root)
  expect_match("debug line with --verbose" "${verbose_err}" "Device root ${device_root}, runtime already installed")

# Inputs that are not files: each refused with its message and status before
# the device root is made.
elseif(SCENARIO STREQUAL "inputs")
  set(device "${WORK}/device")
  set(script "${SCRIPTS}/level.script")
  file(MAKE_DIRECTORY "${WORK}/folder")
  foreach(case IN ITEMS
          "--runtime|${WORK}/folder|1|the runtime library '${WORK}/folder' is not a regular file"
          "--runtime|/dev/zero|1|the runtime library '/dev/zero' is not a regular file"
          "--script|${WORK}/folder|2|the script '${WORK}/folder' is a directory"
          "--script|/dev/zero|2|the script '/dev/zero' is not a file")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 option)
    list(GET case 1 value)
    list(GET case 2 expected_status)
    list(GET case 3 message)
    if(option STREQUAL "--runtime")
      run_game(refused --no-mod --device-root "${device}" --script "${script}" --runtime "${value}")
    else()
      run_game(refused --no-mod --device-root "${device}" --script "${value}")
    endif()
    expect_equal("exit status (${option} ${value})" "${refused_status}" "${expected_status}")
    expect_equal("message (${option} ${value})" "${refused_err}" "emberline-sim: ${message}\n")
    expect_equal("output (${option} ${value})" "${refused_out}" "")
    expect("no device root for ${option} ${value}" NOT EXISTS "${device}")
  endforeach()
  # Standard input that never ends a line.
  run_game(endless --no-mod --device-root "${device}" --script - INPUT /dev/zero)
  expect_equal("exit status (endless standard input)" "${endless_status}" "2")
  expect_match("message (endless standard input)" "${endless_err}"
               "^emberline-sim: standard input:1: the line is longer than 4096 characters: ")
  expect("no device root for endless standard input" NOT EXISTS "${device}")

# Device roots the simulated game accepts, and the one it refuses.
elseif(SCENARIO STREQUAL "odd-roots")
  string(REPEAT "l" 100 long)
  foreach(root IN ITEMS "${WORK}/a device with spaces" "${WORK}/${long}/${long}/${long}")
    run_game(odd --mod "${TEST_MOD}" --device-root "${root}" --script "${SCRIPTS}/level.script")
    expect_equal("exit status (${root})" "${odd_status}" "0")
    expect_match("the test mod's line (${root})" "${odd_err}" "${kTestModLine}")
    expect_equal("the runtime's path in the memory map (${root})" "${CMAKE_MATCH_2}" "${root}${kRuntimeDevicePath}")
  endforeach()
  # A linked folder on the way to the runtime: the memory map would name the
  # runtime by the link's target.
  set(root "${WORK}/linked-inside")
  file(MAKE_DIRECTORY "${root}" "${WORK}/elsewhere")
  file(CREATE_LINK "${WORK}/elsewhere" "${root}/data" SYMBOLIC)
  run_game(linked --mod "${TEST_MOD}" --device-root "${root}" --script "${SCRIPTS}/level.script")
  expect_equal("exit status (a linked folder inside)" "${linked_status}" "1")
  expect_equal("message (a linked folder inside)" "${linked_err}"
               "emberline-sim: the device root '${root}' holds a linked folder: the runtime's folder '${root}/data/app/com.beatgames.beatsaber-1/lib/arm64' is really '${WORK}/elsewhere/app/com.beatgames.beatsaber-1/lib/arm64', and the memory map would name the runtime by that path\n")
  file(GLOB made "${WORK}/elsewhere/*")
  expect_equal("made through the link" "${made}" "")

# The files the game writes on request, the picture and the metadata file:
# checked alike before the device is touched, never a mod's settings file, the
# device's runtime, the script or anything but a regular file, and written whole.
elseif(SCENARIO STREQUAL "pictures")
  set(device "${WORK}/device")
  set(settings "${device}${kSettingsDevicePath}")
  set(settings_folder "${device}${kFilesDevicePath}/mod_cfgs")
  set(runtime_copy "${device}${kRuntimeDevicePath}")
  set(script "${WORK}/play.script")
  file(COPY_FILE "${SCRIPTS}/level.script" "${script}")
  file(MAKE_DIRECTORY "${WORK}/a-folder")
  execute_process(COMMAND mkfifo "${WORK}/a-fifo" RESULT_VARIABLE fifo_status)
  expect_equal("mkfifo" "${fifo_status}" "0")
  # refused(OPTION WHAT PATH STATUS MESSAGE): the game refuses PATH for OPTION.
  function(refused option what path status message)
    run_game(out --no-mod --device-root "${device}" --script "${script}" ${option} "${path}")
    expect_equal("exit status (${option} ${path})" "${out_status}" "${status}")
    expect_equal("message (${option} ${path})" "${out_err}" "emberline-sim: ${message}\n")
  endfunction()
  foreach(output "--svg;picture" "--write-metadata;metadata file")
    list(GET output 0 option)
    list(GET output 1 what)
    set(cannot "it must be a regular file that may be written, or a new one in a folder that may be written")
    file(REMOVE_RECURSE "${device}" "${WORK}/settings-link")
    # Before the device exists, and again once it and the files do.
    foreach(stage new existing)
      refused(${option} ${what} "${settings}" 2
              "the ${what} '${settings}' is in the mods' settings folder ${settings_folder}")
      refused(${option} ${what} "${settings_folder}/another-mod.json" 2
              "the ${what} '${settings_folder}/another-mod.json' is in the mods' settings folder ${settings_folder}")
      refused(${option} ${what} "${runtime_copy}" 2
              "the ${what} '${runtime_copy}' is the device's runtime library ${runtime_copy}")
      if(stage STREQUAL "new")
        expect("no device root for refused files" NOT EXISTS "${device}")
        run_game(made --no-mod --device-root "${device}" --script "${script}")
        expect_equal("exit status (the device made)" "${made_status}" "0")
        file(WRITE "${settings}" "{}")
        file(WRITE "${settings_folder}/another-mod.json" "{\"kept\": true}")
        file(CREATE_LINK "${settings_folder}/another-mod.json" "${WORK}/settings-link" SYMBOLIC)
        refused(${option} ${what} "${WORK}/settings-link" 2
                "the ${what} '${WORK}/settings-link' is in the mods' settings folder ${settings_folder}")
      endif()
    endforeach()
    refused(${option} ${what} "${script}" 2 "the ${what} '${script}' is the script")
    refused(${option} ${what} "${WORK}/a-fifo" 1 "cannot write the ${what} '${WORK}/a-fifo': ${cannot}")
    refused(${option} ${what} "${WORK}/a-folder" 1 "cannot write the ${what} '${WORK}/a-folder': ${cannot}")
    refused(${option} ${what} "${WORK}/none/out" 1 "cannot write the ${what} '${WORK}/none/out': ${cannot}")
  endforeach()
  file(READ "${settings}" kept)
  expect_equal("the settings file" "${kept}" "{}")
  file(READ "${settings_folder}/another-mod.json" kept)
  expect_equal("another mod's settings file" "${kept}" "{\"kept\": true}")
  file(SHA256 "${runtime_copy}" copied)
  file(SHA256 "${RUNTIME}" built)
  expect_equal("the device's runtime" "${copied}" "${built}")

  # Both replace an old file whole, leaving nothing beside it.
  file(WRITE "${WORK}/bar.svg" "an old picture")
  file(WRITE "${WORK}/global-metadata.dat" "old metadata")
  run_game(drawn --no-mod --device-root "${device}" --script "${script}" --svg "${WORK}/bar.svg"
           --write-metadata "${WORK}/global-metadata.dat")
  expect_equal("exit status (drawn)" "${drawn_status}" "0")
  file(READ "${WORK}/bar.svg" svg)
  expect_match("the new picture" "${svg}" "^<svg xmlns=\"http://www.w3.org/2000/svg\".*</svg>\n$")
  file(READ "${WORK}/global-metadata.dat" magic LIMIT 4 HEX)
  expect_equal("the metadata's magic number" "${magic}" "af1bb1fa")
  file(GLOB left "${WORK}/bar.svg?*" "${WORK}/global-metadata.dat?*")
  expect_equal("files left beside the outputs" "${left}" "")

else()
  message(FATAL_ERROR "unknown scenario '${SCENARIO}'")
endif()
