# Build-wide settings of the repository's own targets: which of the three
# builds this is, what is built beside the framework, warnings, source paths
# in log lines, sanitizers. None of it reaches a mod built on the framework:
# what a mod needs, the framework's targets carry.
#
#   device:  AArch64 Linux under qemu-aarch64, clang + lld (the product and the
#            simulated device)
#   host:    native GCC with ASan and UBSan (everything that needs no runtime)
#   Android: the NDK's toolchain file; only libemberline.so, no simulation

if(ANDROID)
  set(EMBERLINE_SIMULATION OFF)
else()
  set(EMBERLINE_SIMULATION ON)
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(EMBERLINE_TARGET_AARCH64 ON)
else()
  set(EMBERLINE_TARGET_AARCH64 OFF)
endif()

# What the repository builds beside the framework and the mods. When Emberline
# is a dependency of another project (add_subdirectory, FetchContent) these are
# off unless asked for, and nothing they need is looked for. The tests and the
# benchmarks exercise the simulated device and the tools, so they bring them in.
if(EMBERLINE_SIMULATION AND PROJECT_IS_TOP_LEVEL)
  set(whole_repository ON)
else()
  set(whole_repository OFF)
endif()
option(EMBERLINE_BUILD_TESTS "Build the tests (simulation builds only)" ${whole_repository})
option(EMBERLINE_BUILD_BENCHMARKS "Build the benchmarks (simulation builds only)" ${whole_repository})
option(EMBERLINE_BUILD_SIM "Build the simulated device (AArch64 simulation builds only)" ${whole_repository})
option(EMBERLINE_BUILD_TOOLS "Build the tools for players and mod authors" ${PROJECT_IS_TOP_LEVEL})
option(EMBERLINE_BUILD_EXAMPLES "Build the example mods" ${PROJECT_IS_TOP_LEVEL})
if(NOT EMBERLINE_SIMULATION)
  set(EMBERLINE_BUILD_TESTS OFF)
  set(EMBERLINE_BUILD_BENCHMARKS OFF)
  set(EMBERLINE_BUILD_SIM OFF)
endif()
if(EMBERLINE_BUILD_BENCHMARKS)
  set(EMBERLINE_BUILD_TESTS ON) # the benchmarks use the tests' support libraries
endif()
if(EMBERLINE_BUILD_TESTS)
  set(EMBERLINE_BUILD_SIM ON)
  set(EMBERLINE_BUILD_TOOLS ON)
  set(EMBERLINE_BUILD_EXAMPLES ON)
endif()
# The simulated device exists only for AArch64: its runtime is AArch64 code.
if(NOT EMBERLINE_TARGET_AARCH64)
  set(EMBERLINE_BUILD_SIM OFF)
endif()

option(EMBERLINE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_compile_options(-Wall -Wextra)
# Log lines name source files relative to the repository root
# ("Aborting at shared/utils/logging.cpp:12"), never a build machine's path;
# a mod's own sources are named relative to its project's root
# (emberline_add_mod).
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")

if(EMBERLINE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# RapidJSON and the log library.
include("${CMAKE_CURRENT_LIST_DIR}/EmberlineDependencies.cmake")

# Test programs: GoogleTest, and the in-process log capture in place of liblog.
if(EMBERLINE_BUILD_TESTS)
  find_package(GTest REQUIRED CONFIG)
endif()
if(EMBERLINE_BUILD_TESTS OR EMBERLINE_BUILD_SIM)
  find_package(Threads REQUIRED)
endif()

# emberline_add_test(NAME SOURCES... [LIBS libs...])
# A GoogleTest program linked with the framework and the log capture, run by
# ctest (under qemu-aarch64 in the device build, through the cross emulator).
function(emberline_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE emberline-log-capture ${ARG_LIBS}
                        GTest::gtest GTest::gtest_main Threads::Threads)
  include(GoogleTest)
  # Labelled with the program's name, so that ctest -L runs one program's tests.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600 LABELS ${name})
endfunction()

# emberline_add_subdirectories(): adds every folder beside the calling
# CMakeLists.txt that has a CMakeLists.txt of its own, so a new test area, tool
# or benchmark needs no edit elsewhere.
function(emberline_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()
