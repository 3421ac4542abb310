# One way for a mod's own project to build on the framework (WAY:
# add-subdirectory, fetch-content or find-package): the project of my-mods/
# with the examples' sources in a folder of its own, configured, built, and
# checked.
#
#   cmake -DWAY=... -DREPOSITORY=... -DMAIN_BUILD=... -DWORK=... -DGENERATOR=... -DCONFIGURATION=a|b
#         -DREADELF=... [-DSANITIZED=ON] [-DGIT=...] [-DGAME=... -DEMULATOR=... -DEMBERLINE=...] -P consumer.cmake

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../support/script-checks.cmake")

file(REMOVE_RECURSE "${WORK}")
set(mods "${WORK}/my-mods")
set(build "${WORK}/build")
file(MAKE_DIRECTORY "${mods}")
file(COPY "${REPOSITORY}/examples/energy-logger/energy-logger.cpp"
          "${REPOSITORY}/examples/class-dumper/class-dumper.cpp" DESTINATION "${mods}")

# The project is the README's, as it stands there.
file(READ "${CMAKE_CURRENT_LIST_DIR}/my-mods/CMakeLists.txt" project)
file(READ "${REPOSITORY}/README.md" readme)
expect_contains("the README's mod project" "${readme}" "```cmake\n${project}```")

string(REPLACE "|" ";" configuration "${CONFIGURATION}")
set(framework_line "add_subdirectory(emberline)\n")
if(WAY STREQUAL "add-subdirectory")
  # The repository in the project's folder, as a clone or a submodule is.
  file(CREATE_LINK "${REPOSITORY}" "${mods}/emberline" SYMBOLIC)
elseif(WAY STREQUAL "fetch-content")
  # The committed state of this clone.
  execute_process(COMMAND "${GIT}" -C "${REPOSITORY}" rev-parse HEAD OUTPUT_VARIABLE commit
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "${framework_line}"
                 "include(FetchContent)\nFetchContent_Declare(emberline GIT_REPOSITORY [==[${REPOSITORY}]==] GIT_TAG ${commit})\nFetchContent_MakeAvailable(emberline)\n"
                 project "${project}")
elseif(WAY STREQUAL "find-package")
  # A copy installed from this build; its toolchain file in place of the repository's.
  run_program(install COMMAND "${CMAKE_COMMAND}" --install "${MAIN_BUILD}" --prefix "${WORK}/prefix")
  expect_equal("cmake --install" "${install_status}" "0")
  string(REPLACE "${framework_line}" "find_package(Emberline 0.1 CONFIG REQUIRED)\n" project "${project}")
  list(TRANSFORM configuration REPLACE "^-DCMAKE_TOOLCHAIN_FILE=.*/"
                                       "-DCMAKE_TOOLCHAIN_FILE=${WORK}/prefix/lib/cmake/Emberline/")
  list(APPEND configuration "-DCMAKE_PREFIX_PATH=${WORK}/prefix")
  foreach(private il2cpp-utils/internal.hpp il2cpp-utils/caches.hpp instruction-parsing/kinds.hpp)
    expect("${private} is not installed" NOT EXISTS "${WORK}/prefix/include/emberline/${private}")
  endforeach()
  foreach(public export.hpp method-hooks.hpp inline-hook.hpp il2cpp-utils/strings.hpp)
    expect("${public} is installed" EXISTS "${WORK}/prefix/include/emberline/${public}")
  endforeach()
else()
  message(FATAL_ERROR "unknown WAY ${WAY}")
endif()
file(WRITE "${mods}/CMakeLists.txt" "${project}")

# No build type: the quickest compile; nothing here is timed.
run_program(configure COMMAND "${CMAKE_COMMAND}" -S "${mods}" -B "${build}" -G "${GENERATOR}" ${configuration}
                              -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
expect_equal("configuring (${WAY})" "${configure_status}" "0")
if(NOT configure_status EQUAL 0)
  message(FATAL_ERROR "${configure_out}")
endif()
# A dependency builds and looks for nothing of the repository's tests.
file(READ "${build}/CMakeCache.txt" cache)
expect_no_match("GoogleTest not looked for" "${cache}" "\nGTest_DIR:")
expect_no_match("llvm-mc not looked for" "${cache}" "\nEMBERLINE_LLVM_MC:")
expect_no_match("Capstone not looked for" "${cache}" "\nEMBERLINE_CAPSTONE")
if(NOT WAY STREQUAL "find-package")
  expect_match("tests off" "${cache}" "\nEMBERLINE_BUILD_TESTS:BOOL=OFF\n")
endif()

# The mod's own source is compiled with what the framework's targets carry.
file(READ "${build}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(mod_command "")
foreach(index RANGE ${last})
  string(JSON file GET "${commands}" ${index} file)
  if(file MATCHES "/energy-logger\\.cpp$")
    string(JSON mod_command GET "${commands}" ${index} command)
  endif()
endforeach()
# (The tests run in simulation builds only: the device paths and the memory
# region of the simulation.)
set(requirements -fPIC -fvisibility=hidden -fvisibility-inlines-hidden "-std=gnu\\+\\+20"
                 -DEMBERLINE_SIMULATED_DEVICE=1 "-fmacro-prefix-map=${mods}/=")
foreach(requirement IN LISTS requirements)
  expect_match("the mod compiled with ${requirement}" "${mod_command}" " ${requirement}( |$)")
endforeach()

run_program(build COMMAND "${CMAKE_COMMAND}" --build "${build}" --target energy-logger class-dumper --parallel 4)
expect_equal("building (${WAY})" "${build_status}" "0")
if(NOT build_status EQUAL 0)
  message(FATAL_ERROR "${build_out}")
endif()

# Source file names in the log lines: the mod's relative to its project, the
# framework's relative to its own root; no build machine's path.
execute_process(COMMAND "${READELF}" -p .rodata "${build}/libenergy-logger.so" OUTPUT_VARIABLE strings
                COMMAND_ERROR_IS_FATAL ANY)
expect_match("the mod's own file name" "${strings}" "\\] +energy-logger.cpp\n")
expect_match("the framework's file names" "${strings}" "\\] +shared/utils/[a-z/-]+\\.cpp\n")
# (The sanitizers keep source paths of their own in what they instrument: an
# installed copy of a sanitized build has them.)
set(build_paths "${WORK}")
if(NOT (WAY STREQUAL "find-package" AND SANITIZED))
  list(APPEND build_paths "${REPOSITORY}")
endif()
foreach(path IN LISTS build_paths)
  expect_lacks("no build path in the strings" "${strings}" "${path}")
endforeach()

if(DEFINED GAME)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DGAME=${GAME}" "-DEMULATOR=${EMULATOR}" "-DEMBERLINE=${EMBERLINE}"
                          "-DENERGY_LOGGER=${build}/libenergy-logger.so" "-DCLASS_DUMPER=${build}/libclass-dumper.so"
                          "-DWORK=${WORK}/game" -P "${CMAKE_CURRENT_LIST_DIR}/../support/beside-emberline.cmake"
                  RESULT_VARIABLE game_status)
  expect_equal("the mods in the game beside Emberline" "${game_status}" "0")
endif()
