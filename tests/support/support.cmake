# The test support library, shared by every area's tests and by the benchmarks
# through its targets (never by a path into another folder): the log capture
# with the rest of the support (emberline-test-support), the bound runtime, and
# (host builds only) the Capstone handle. Included before the areas' folders.
set(EMBERLINE_TEST_SUPPORT_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(support_binary_dir "${CMAKE_CURRENT_BINARY_DIR}/support")

# An object library, so that its __android_log_print is always in the link. It
# carries Emberline's identity too (the framework's code logs under its tag
# and names its settings file in test programs), and its build-info.hpp.
add_library(emberline-log-capture OBJECT "${EMBERLINE_TEST_SUPPORT_DIR}/log-capture.cpp"
                                         "${EMBERLINE_FRAMEWORK_DIR}/mod-identity.cpp")
target_include_directories(emberline-log-capture PUBLIC "${EMBERLINE_TEST_SUPPORT_DIR}")
target_link_libraries(emberline-log-capture PUBLIC emberline-core emberline-identity)

# The rest of the support, one library that every test program links through
# the log capture: the `.text` reader and the runtime library stand-in that
# lets log lines find a base once (any small shared library of the target will
# do as the stand-in; liblog is one every build has), and the simulated device:
# a device root of the test's own, with or without the runtime's library
# installed and started (the settings', the mods' and the binding's tests), and
# the test files' helpers (test-files.hpp).
get_filename_component(EMBERLINE_STAND_IN_LIBRARY "${EMBERLINE_LIBLOG}" REALPATH)
add_library(emberline-test-support STATIC "${EMBERLINE_TEST_SUPPORT_DIR}/elf-text.cpp"
                                          "${EMBERLINE_TEST_SUPPORT_DIR}/runtime-stand-in.cpp"
                                          "${EMBERLINE_TEST_SUPPORT_DIR}/simulated-device.cpp")
target_include_directories(emberline-test-support PUBLIC "${EMBERLINE_TEST_SUPPORT_DIR}")
target_compile_definitions(emberline-test-support PRIVATE EMBERLINE_STAND_IN_LIBRARY="${EMBERLINE_STAND_IN_LIBRARY}")
target_link_libraries(emberline-test-support PUBLIC emberline-core ${CMAKE_DL_LIBS})
target_link_libraries(emberline-log-capture PUBLIC emberline-test-support)

if(NOT EMBERLINE_TARGET_AARCH64)
  find_path(EMBERLINE_CAPSTONE_INCLUDE capstone/capstone.h REQUIRED)
  find_library(EMBERLINE_CAPSTONE_LIBRARY capstone REQUIRED)
  add_library(emberline-capstone-handle STATIC "${EMBERLINE_TEST_SUPPORT_DIR}/capstone-handle.cpp")
  target_include_directories(emberline-capstone-handle PUBLIC "${EMBERLINE_TEST_SUPPORT_DIR}")
  target_include_directories(emberline-capstone-handle SYSTEM PUBLIC "${EMBERLINE_CAPSTONE_INCLUDE}")
  target_link_libraries(emberline-capstone-handle PUBLIC "${EMBERLINE_CAPSTONE_LIBRARY}")
endif()

if(NOT EMBERLINE_TARGET_AARCH64)
  return()
endif()

# The stand-in's symbols, listed from each built library file.
find_program(EMBERLINE_LLVM_NM NAMES llvm-nm llvm-nm-14 REQUIRED)
set(symbol_files "")
foreach(library IN LISTS EMBERLINE_TEST_RUNTIME_LIBRARIES)
  set(output "${support_binary_dir}/symbols/${library}.symbols")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${support_binary_dir}/symbols"
    COMMAND "${CMAKE_COMMAND}" "-DNM=${EMBERLINE_LLVM_NM}" "-DLIBRARY=$<TARGET_FILE:${library}>"
            "-DOUTPUT=${output}" -P "${EMBERLINE_TEST_SUPPORT_DIR}/list-symbols.cmake"
    DEPENDS ${library} "${EMBERLINE_TEST_SUPPORT_DIR}/list-symbols.cmake"
    COMMENT "Listing the symbols of lib${library}.so"
    VERBATIM)
  list(APPEND symbol_files "${output}")
endforeach()
add_custom_target(il2cpp-functions-runtime-symbols DEPENDS ${symbol_files})
target_compile_definitions(emberline-test-support PUBLIC
  "EMBERLINE_RUNTIME_LIBRARY_DIR=\"$<TARGET_FILE_DIR:il2cpp>\""
  "EMBERLINE_RUNTIME_SYMBOLS_DIR=\"${support_binary_dir}/symbols\"")

# For tests of the reflection helpers against the stand-in runtime: the
# simulated device with a runtime library installed and started, and the
# framework's table bound to it.
add_library(emberline-test-bound-runtime INTERFACE)
target_link_libraries(emberline-test-bound-runtime INTERFACE emberline-il2cpp-utils emberline-il2cpp-functions
                      emberline-test-support)
