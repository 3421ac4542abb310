# Build-wide settings shared by every target: warnings, source paths in log
# lines, sanitizers, and which of the three builds this is.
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

option(EMBERLINE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_compile_options(-Wall -Wextra)
# Log lines name source files relative to the repository root
# ("Aborting at shared/utils/logging.cpp:12"), never a build machine's path.
add_compile_options("-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")

if(EMBERLINE_SIMULATION)
  # Device paths are prefixed with $EMBERLINE_DEVICE_ROOT (see device-paths.hpp).
  add_compile_definitions(EMBERLINE_SIMULATED_DEVICE=1)
endif()

if(EMBERLINE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# RapidJSON is header-only. Android builds take the build machine's copy
# (Debian's rapidjson-dev), which the NDK's toolchain does not search; its
# folder, /usr/include, must not be searched before the NDK's C library
# either, so the build sees it through a folder that holds only rapidjson/.
if(ANDROID AND NOT EMBERLINE_RAPIDJSON_INCLUDE)
  find_path(EMBERLINE_BUILD_MACHINE_RAPIDJSON rapidjson/document.h PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(rapidjson_only "${CMAKE_BINARY_DIR}/rapidjson-include")
  file(MAKE_DIRECTORY "${rapidjson_only}")
  file(CREATE_LINK "${EMBERLINE_BUILD_MACHINE_RAPIDJSON}/rapidjson" "${rapidjson_only}/rapidjson" SYMBOLIC)
  set(EMBERLINE_RAPIDJSON_INCLUDE "${rapidjson_only}" CACHE PATH "The folder that holds rapidjson/")
endif()

# Test programs: GoogleTest, and the in-process log capture in place of liblog.
if(EMBERLINE_SIMULATION)
  find_package(GTest REQUIRED CONFIG)
  find_package(Threads REQUIRED)
endif()

# Android's log library: the NDK's liblog on Android, Debian's android-liblog
# (same interface, writes logcat-style lines to stderr) everywhere else.
if(ANDROID)
  find_library(EMBERLINE_LIBLOG log REQUIRED)
  set(EMBERLINE_LIBLOG_INCLUDE "")
else()
  find_library(EMBERLINE_LIBLOG NAMES log PATH_SUFFIXES android REQUIRED)
  get_filename_component(EMBERLINE_LIBLOG_DIR "${EMBERLINE_LIBLOG}" DIRECTORY)
  find_path(EMBERLINE_LIBLOG_INCLUDE android/log.h PATH_SUFFIXES android REQUIRED)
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
