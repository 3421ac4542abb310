# The energy logger in the simulated game beside Emberline: Emberline's CSV is
# the same as without it; the logger writes its line every EveryFrames frames,
# with the counter's frame count and energy, and keeps its settings file. With
# CLASS_DUMPER, the class dumper is loaded too and dumps its classes.
#
#   cmake -DGAME=... -DEMULATOR=... -DEMBERLINE=... -DENERGY_LOGGER=... [-DCLASS_DUMPER=...] -DWORK=...
#         -P beside-emberline.cmake

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/script-checks.cmake")

string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/game.script" "0.5 100\n1.0 3\n0.2 30\n")
get_filename_component(settings_dir "${kSettingsDevicePath}" DIRECTORY)

# play(NAME MODS...): NAME_csv and NAME_log: the CSV and the standard error of
# a game on a fresh device with these mods.
function(play name)
  set(mods "")
  foreach(mod IN LISTS ARGN)
    list(APPEND mods --mod "${mod}")
  endforeach()
  set(root "${WORK}/device-${name}")
  if(DEFINED "${name}_settings")
    file(WRITE "${root}${settings_dir}/energy-logger.json" "${${name}_settings}")
  endif()
  run_program(game TIMEOUT 300 COMMAND ${emulator} "${GAME}" ${mods} --device-root "${root}"
                                       --script "${WORK}/game.script")
  expect_equal("exit status (${name})" "${game_status}" "0")
  set(${name}_csv "${game_out}" PARENT_SCOPE)
  set(${name}_log "${game_err}" PARENT_SCOPE)
  set(${name}_file "${root}${settings_dir}/energy-logger.json" PARENT_SCOPE)
endfunction()

play(alone "${EMBERLINE}")
set(beside_mods "${EMBERLINE}" "${ENERGY_LOGGER}")
if(DEFINED CLASS_DUMPER)
  list(APPEND beside_mods "${CLASS_DUMPER}")
endif()
play(beside ${beside_mods})
expect_equal("Emberline's CSV beside the energy logger" "${beside_csv}" "${alone_csv}")
mod_log_texts("${beside_log}" "Kestrune[energy-logger|1.0.0]" logger_lines)
list(FILTER logger_lines INCLUDE REGEX "^(Energy logger|Installing)") # not the binding's lines
expect_equal("the energy logger's lines" "${logger_lines}"
             "Energy logger: every 60 frames;Installing 64 bit offsetless hook: Update;Energy logger: frame 60: energy 0.50;Energy logger: frame 120: energy 0.20")
file(READ "${beside_file}" written)
expect_equal("the energy logger's settings file" "${written}" "{\n    \"EveryFrames\": 60\n}")
if(DEFINED CLASS_DUMPER)
  expect_contains("the class dumper's line" "${beside_log}"
                  "Class dumper: the classes whose names begin with \"Game\"\n")
endif()

# A setting of its own is kept; an invalid one gets the default, written.
set(every-50_settings "{\"EveryFrames\": 50}")
play(every-50 "${ENERGY_LOGGER}")
mod_log_texts("${every-50_log}" "Kestrune[energy-logger|1.0.0]" logger_lines)
expect_contains("every 50 frames" "${logger_lines}"
                "Energy logger: frame 50: energy 0.50;Energy logger: frame 100: energy 0.50")
file(READ "${every-50_file}" written)
expect_equal("a valid settings file is kept" "${written}" "${every-50_settings}")
set(zero_settings "{\"EveryFrames\": 0, \"Other\": true}")
play(zero "${ENERGY_LOGGER}")
file(READ "${zero_file}" written)
expect_equal("an invalid setting is replaced" "${written}" "{\n    \"Other\": true,\n    \"EveryFrames\": 60\n}")
