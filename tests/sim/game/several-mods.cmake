# emberline-sim with several mods at once, run by ctest as
#   cmake -DSCENARIO=... -DGAME=... -DEMULATOR=... -DMOD=... -DMOD_TAG=... -DTEST_MOD=... -DTEST_MOD_TAG=...
#         -DCLASS_DUMPER=... -DCLASS_DUMPER_TAG=... -DUPDATE_COUNTER=... -DUPDATE_COUNTER_TAG=...
#         -DSCRIPTS=... -DWORK=... -P several-mods.cmake
# Each NAME_TAG is that mod's log tag, from its build.
# EMULATOR is the cross emulator's command with '|' between its words. WORK is
# a folder of this scenario's own, emptied first. SCENARIO: beside-a-quiet-mod
# (Emberline and the test mod that hooks nothing) or three-mods (Emberline, the
# class dumper and the update counter).

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../support/script-checks.cmake")

string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# run_game(NAME ARGS...): runs the game; NAME_status, NAME_out and NAME_err
# hold its exit status, standard output and standard error.
function(run_game name)
  run_program(game TIMEOUT 300 COMMAND ${emulator} "${GAME}" ${ARGN})
  set(${name}_status "${game_status}" PARENT_SCOPE)
  set(${name}_out "${game_out}" PARENT_SCOPE)
  set(${name}_err "${game_err}" PARENT_SCOPE)
endfunction()

# log_lines(TEXT RESULT): the liblog lines of TEXT as a list of
# "TAG THREAD MESSAGE" (as_listed), THREAD "main" for the game's main thread
# or the thread's id.
function(log_lines text result)
  as_listed("${text}" text)
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(entries "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) [VDIWEF] [0-9-]+ [0-9:]+ +([0-9]+) +([0-9]+) (.*)$")
      set(thread "${CMAKE_MATCH_3}")
      if(CMAKE_MATCH_2 STREQUAL CMAKE_MATCH_3)
        set(thread "main")
      endif()
      list(APPEND entries "${CMAKE_MATCH_1} ${thread} ${CMAKE_MATCH_4}")
    endif()
  endforeach()
  set(${result} "${entries}" PARENT_SCOPE)
endfunction()

# expect_mods_loaded(WHAT TEXT PATH TAG [PATH TAG]...): the log TEXT shows the
# mods at PATH loaded in the order given, one after the other, each one's
# lines (tagged TAG) between the game's "Loading mod" and "Mod ... loaded"
# lines for it, all of them from one thread that is neither the game's main
# thread nor another mod's.
function(expect_mods_loaded what text)
  set(paths "")
  set(tags "")
  set(remaining ${ARGN})
  while(remaining)
    list(POP_FRONT remaining path tag)
    as_listed("${tag}" tag)
    list(APPEND paths "${path}")
    list(APPEND tags "${tag}")
  endwhile()
  list(LENGTH paths count)
  log_lines("${text}" entries)
  set(index 0)
  set(loading OFF)
  set(threads "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "^([^ ]+) ([^ ]+) (.*)$" parsed "${entry}")
    set(tag "${CMAKE_MATCH_1}")
    set(thread "${CMAKE_MATCH_2}")
    set(message "${CMAKE_MATCH_3}")
    if(index LESS count)
      list(GET paths ${index} path)
      list(GET tags ${index} mod_tag)
    endif()
    if(tag STREQUAL "emberline-sim" AND message MATCHES "^Loading mod (.*)$")
      expect_equal("${what}: mod ${index} loaded" "${CMAKE_MATCH_1}" "${path}")
      set(loading ON)
      set(mod_thread "none")
    elseif(tag STREQUAL "emberline-sim" AND message MATCHES "^Mod (.*) loaded$")
      expect("${what}: lines of ${mod_tag} while it loads" NOT mod_thread STREQUAL "none")
      list(APPEND threads "${mod_thread}")
      set(loading OFF)
      math(EXPR index "${index} + 1")
    elseif(loading AND tag STREQUAL mod_tag)
      expect("${what}: ${mod_tag} loads on a thread of its own, not the game's main thread"
             NOT thread STREQUAL "main")
      expect("${what}: ${mod_tag} loads on a thread no other mod used" NOT thread IN_LIST threads)
      if(mod_thread STREQUAL "none")
        set(mod_thread "${thread}")
      endif()
      expect_equal("${what}: the thread of every line of ${mod_tag}'s load" "${thread}" "${mod_thread}")
    elseif(loading AND tag IN_LIST tags)
      message(SEND_ERROR "${what}: a line of ${tag} while ${mod_tag} loads: ${message}")
    endif()
  endforeach()
  expect_equal("${what}: mods loaded" "${index}" "${count}")
endfunction()

# Each mod's tag as log_lines gives it.
as_listed("${MOD_TAG}" kEmberlineTag)
as_listed("${TEST_MOD_TAG}" kTestModTag)
as_listed("${CLASS_DUMPER_TAG}" kDumperTag)
as_listed("${UPDATE_COUNTER_TAG}" kCounterTag)
# The mods' settings folder on the device.
get_filename_component(kSettingsDir "${kSettingsDevicePath}" DIRECTORY)

# The class dumper's settings as it writes them with the defaults.
set(kDumperDefaults "{\n    \"ClassPrefix\": \"Game\",\n    \"DumpParents\": false\n}")

# dumped_classes(TEXT DEPTH RESULT): the classes the class dumper dumped at
# DEPTH (0 for those it selected, 1 for their parents), in the log's order.
function(dumped_classes text depth result)
  log_lines("${text}" entries)
  set(classes "")
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^([^ ]+) [^ ]+ ${depth} =+CLASS INFO FOR CLASS: (.*[^=])=+$" AND CMAKE_MATCH_1 STREQUAL kDumperTag)
      list(APPEND classes "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${result} "${classes}" PARENT_SCOPE)
endfunction()

# expect_own_tags(WHAT TEXT): every line tells by its words which mod wrote
# it, and carries that mod's tag; each of the three mods binds its own
# runtime table, once.
function(expect_own_tags what text)
  log_lines("${text}" entries)
  set(binders "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "^([^ ]+) [^ ]+ (.*)$" parsed "${entry}")
    set(tag "${CMAKE_MATCH_1}")
    set(message "${CMAKE_MATCH_2}")
    set(expected "")
    if(message MATCHES "^Emberline: ")
      set(expected "${kEmberlineTag}")
    elseif(message MATCHES "^Class dumper: |CLASS INFO FOR CLASS: |^LogClasses")
      set(expected "${kDumperTag}")
    elseif(message MATCHES "^Update counter: ")
      set(expected "${kCounterTag}")
    elseif(message STREQUAL "il2cpp_functions: Init: Initializing all IL2CPP Functions...")
      list(APPEND binders "${tag}")
    endif()
    if(expected)
      expect_equal("${what}: the tag of '${message}'" "${tag}" "${expected}")
    endif()
  endforeach()
  list(SORT binders)
  set(every_mod "${kDumperTag}" "${kEmberlineTag}" "${kCounterTag}")
  list(SORT every_mod)
  expect_equal("${what}: the mods that bound a runtime table" "${binders}" "${every_mod}")
endfunction()

# Beside a mod that hooks nothing, in either order: each mod loads in its
# turn on a thread of its own, its lines under its own tag, and the bar is
# Emberline's.
if(SCENARIO STREQUAL "beside-a-quiet-mod")
  run_game(alone --mod "${MOD}" --device-root "${WORK}/alone" --script "${SCRIPTS}/level.script")
  expect_equal("exit status (Emberline alone)" "${alone_status}" "0")
  foreach(order IN ITEMS emberline-first test-mod-first)
    if(order STREQUAL "emberline-first")
      set(mods "${MOD}" "${kEmberlineTag}" "${TEST_MOD}" "${kTestModTag}")
    else()
      set(mods "${TEST_MOD}" "${kTestModTag}" "${MOD}" "${kEmberlineTag}")
    endif()
    set(arguments "")
    foreach(index 0 2)
      list(GET mods ${index} path)
      list(APPEND arguments --mod "${path}")
    endforeach()
    run_game(both ${arguments} --device-root "${WORK}/${order}" --script "${SCRIPTS}/level.script")
    expect_equal("exit status (${order})" "${both_status}" "0")
    expect_equal("CSV (${order})" "${both_out}" "${alone_out}")
    expect_mods_loaded("${order}" "${both_err}" ${mods})
  endforeach()

# Emberline, the class dumper and the update counter, in one order and the
# other: the bar's colours are Emberline's alone; both hooks of Update run on
# every frame, the one installed last first, around one call of the game's
# own; each mod has its own tag, its own settings file and its own runtime
# table; the dumper lists the classes its settings ask for.
elseif(SCENARIO STREQUAL "three-mods")
  set(script "${SCRIPTS}/several-mods.script")
  run_game(alone --mod "${MOD}" --device-root "${WORK}/alone" --script "${script}")
  expect_equal("exit status (Emberline alone)" "${alone_status}" "0")
  file(READ "${WORK}/alone${kSettingsDevicePath}" alone_settings)
  count_matches("${alone_out}" "\n[0-9]+,update," frames)
  expect("frames in the script, got ${frames}" frames GREATER 60)

  foreach(order IN ITEMS emberline-first counter-first)
    set(root "${WORK}/${order}")
    if(order STREQUAL "emberline-first")
      # The counter hooks Update after Emberline: the game calls it, and its
      # original is Emberline's hook. The dumper writes its defaults.
      set(mods "${MOD}" "${kEmberlineTag}" "${CLASS_DUMPER}" "${kDumperTag}" "${UPDATE_COUNTER}" "${kCounterTag}")
      set(caller "emberline-sim")
      set(dumper_settings "${kDumperDefaults}")
    else()
      # Emberline hooks Update after the counter: Emberline's hook calls it.
      # The dumper reads the settings it finds.
      set(mods "${UPDATE_COUNTER}" "${kCounterTag}" "${CLASS_DUMPER}" "${kDumperTag}" "${MOD}" "${kEmberlineTag}")
      set(caller "libemberline.so")
      set(dumper_settings "{\n    \"ClassPrefix\": \"Item\",\n    \"DumpParents\": true\n}")
      file(WRITE "${root}${kSettingsDir}/class-dumper.json" "${dumper_settings}")
    endif()
    set(arguments "")
    foreach(index 0 2 4)
      list(GET mods ${index} path)
      list(APPEND arguments --mod "${path}")
    endforeach()
    run_game(mods --verbose ${arguments} --device-root "${root}" --script "${script}")
    expect_equal("exit status (${order})" "${mods_status}" "0")
    expect_equal("CSV (${order})" "${mods_out}" "${alone_out}")
    expect_mods_loaded("${order}" "${mods_err}" ${mods})
    expect_own_tags("${order}" "${mods_err}")

    file(GLOB settings_files RELATIVE "${root}${kSettingsDir}" "${root}${kSettingsDir}/*")
    list(SORT settings_files)
    expect_equal("settings files (${order})" "${settings_files}" "class-dumper.json;emberline.json")
    file(READ "${root}${kSettingsDevicePath}" emberline_settings)
    expect_equal("Emberline's settings (${order})" "${emberline_settings}" "${alone_settings}")
    file(READ "${root}${kSettingsDir}/class-dumper.json" read_dumper_settings)
    expect_equal("the class dumper's settings (${order})" "${read_dumper_settings}" "${dumper_settings}")

    dumped_classes("${mods_err}" 0 selected)
    dumped_classes("${mods_err}" 1 parents)
    if(order STREQUAL "emberline-first")
      foreach(class ::GameEnergyCounter ::GameEnergyUIPanel)
        expect("${order}: the class dumper lists ${class} (it listed ${selected})" class IN_LIST selected)
      endforeach()
      list(FILTER selected EXCLUDE REGEX "^::Game")
      expect_equal("${order}: classes listed whose names do not begin with Game" "${selected}" "")
      expect_equal("${order}: parents listed without DumpParents" "${parents}" "")
    else()
      expect_equal("${order}: the classes the class dumper lists" "${selected}"
                   "Inventory::Item07;Inventory::Item7;Inventory::Item9;Inventory::Item10")
      expect_equal("${order}: the parents it lists" "${parents}" "System::Object")
    endif()

    expect_contains("${order}: the counter's first caller" "${mods_err}" "Update counter: first call, from ${caller}\n")
    expect_contains("${order}: the counter's counts" "${mods_err}"
                    "Update counter: ${frames} calls, ${frames} of them around one frame of the game's own Update\n")
  endforeach()

else()
  message(FATAL_ERROR "unknown scenario '${SCENARIO}'")
endif()
