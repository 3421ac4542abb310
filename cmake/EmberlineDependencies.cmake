# What the framework's headers and libraries need of the machine, found the
# same way by the repository's build and by a mod built against an installed
# copy (EmberlineConfig.cmake): RapidJSON's headers and Android's log library.
#
# Defines emberline::dependencies (the include folders of both, which every
# framework library carries) and emberline::liblog (the log library a mod's
# shared library links), and the cache entries EMBERLINE_RAPIDJSON_INCLUDE,
# EMBERLINE_LIBLOG and EMBERLINE_LIBLOG_INCLUDE.

# RapidJSON is header-only. Android builds take the build machine's copy
# (Debian's rapidjson-dev), which the NDK's toolchain does not search; its
# folder, /usr/include, must not be searched before the NDK's C library
# either, so the build sees it through a folder that holds only rapidjson/.
if(ANDROID AND NOT EMBERLINE_RAPIDJSON_INCLUDE)
  find_path(EMBERLINE_BUILD_MACHINE_RAPIDJSON rapidjson/document.h PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(rapidjson_only "${CMAKE_CURRENT_BINARY_DIR}/rapidjson-include")
  file(MAKE_DIRECTORY "${rapidjson_only}")
  file(CREATE_LINK "${EMBERLINE_BUILD_MACHINE_RAPIDJSON}/rapidjson" "${rapidjson_only}/rapidjson" SYMBOLIC)
  set(EMBERLINE_RAPIDJSON_INCLUDE "${rapidjson_only}" CACHE PATH "The folder that holds rapidjson/")
endif()
find_path(EMBERLINE_RAPIDJSON_INCLUDE rapidjson/document.h REQUIRED)

# Android's log library: the NDK's liblog on Android, Debian's android-liblog
# (same interface, writes logcat-style lines to stderr) everywhere else.
if(ANDROID)
  find_library(EMBERLINE_LIBLOG log REQUIRED)
  set(EMBERLINE_LIBLOG_INCLUDE "")
else()
  find_library(EMBERLINE_LIBLOG NAMES log PATH_SUFFIXES android REQUIRED)
  find_path(EMBERLINE_LIBLOG_INCLUDE android/log.h PATH_SUFFIXES android REQUIRED)
endif()

# Global, so that a mod's CMakeLists.txt above the framework's folder
# (add_subdirectory, FetchContent) sees them as the framework does.
if(NOT TARGET emberline::dependencies)
  add_library(emberline::dependencies INTERFACE IMPORTED GLOBAL)
  target_include_directories(emberline::dependencies SYSTEM INTERFACE "${EMBERLINE_RAPIDJSON_INCLUDE}"
                             ${EMBERLINE_LIBLOG_INCLUDE})
  add_library(emberline::liblog UNKNOWN IMPORTED GLOBAL)
  set_target_properties(emberline::liblog PROPERTIES IMPORTED_LOCATION "${EMBERLINE_LIBLOG}")
endif()
