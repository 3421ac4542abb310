# The class dumper's settings file in the simulated game: each case starts
# from a file (or none), runs the game with the dumper alone, and compares the
# file afterwards and the prefix the dumper used.
#
#   cmake -DGAME=... -DEMULATOR=... -DCLASS_DUMPER=... -DWORK=... -P settings.cmake

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../support/script-checks.cmake")

string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/one-step.script" "0.5 1\n")
get_filename_component(settings_dir "${kSettingsDevicePath}" DIRECTORY)

set(defaults "{\n    \"ClassPrefix\": \"Game\",\n    \"DumpParents\": false\n}")
set(index 0)
# settings_case(BEFORE AFTER PREFIX PARENTS): BEFORE is the file's text, or
# "<none>" for no file; AFTER the text the dumper must leave; PREFIX the prefix
# it must dump, PARENTS whether with the parents.
function(settings_case before after prefix parents)
  math(EXPR index "${index} + 1")
  set(index ${index} PARENT_SCOPE)
  set(root "${WORK}/device-${index}")
  set(file "${root}${settings_dir}/class-dumper.json")
  if(NOT before STREQUAL "<none>")
    file(WRITE "${file}" "${before}")
  endif()
  run_program(game TIMEOUT 300 COMMAND ${emulator} "${GAME}" --mod "${CLASS_DUMPER}" --device-root "${root}"
                                       --script "${WORK}/one-step.script")
  expect_equal("exit status (case ${index})" "${game_status}" "0")
  file(READ "${file}" written)
  expect_equal("the settings file (case ${index})" "${written}" "${after}")
  set(with "")
  if(parents)
    set(with ", with their parents")
  endif()
  expect_contains("the dumper's line (case ${index})" "${game_err}"
                  "Class dumper: the classes whose names begin with \"${prefix}\"${with}\n")
endfunction()

# No file: the defaults, written.
settings_case("<none>" "${defaults}" "Game" OFF)
# Both settings as they should be: read, the file left alone.
set(custom "{\"DumpParents\":true,\"ClassPrefix\":\"Levels\"}")
settings_case("${custom}" "${custom}" "Levels" ON)
# Mistyped settings get their defaults after the other members; the file is
# rewritten.
settings_case("{\"ClassPrefix\": 3, \"Other\": [1], \"DumpParents\": \"yes\"}"
              "{\n    \"Other\": [\n        1\n    ],\n    \"ClassPrefix\": \"Game\",\n    \"DumpParents\": false\n}"
              "Game" OFF)
# One missing, the other kept.
settings_case("{\"ClassPrefix\": \"Inventory\"}"
              "{\n    \"ClassPrefix\": \"Inventory\",\n    \"DumpParents\": false\n}" "Inventory" OFF)
# Not JSON at all: the defaults replace it.
settings_case("not json" "${defaults}" "Game" OFF)
# An empty prefix selects every class.
settings_case("{\"ClassPrefix\": \"\", \"DumpParents\": false}" "{\"ClassPrefix\": \"\", \"DumpParents\": false}" "" OFF)
