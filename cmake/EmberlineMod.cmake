# emberline_add_mod(<target> ID <mod id> VERSION <version> SOURCES <source>...
#                   [LIBRARIES <library>...])
#
# A mod on the framework: the shared library lib<target>.so with the whole
# framework inside it, its log tag "Kestrune[<mod id>|<version>]" and its
# settings file "<mod id>.json". The sources define the entry point
# (extern "C" EMBERLINE_EXPORT void load()); the library exports `load`, the
# framework's interface and whatever else the mod's own code marks
# EMBERLINE_EXPORT, nothing more. LIBRARIES are static libraries of the mod's
# own, linked in whole as the framework's are.
#
# The framework's static libraries are compiled once for every mod; what makes
# them this mod's is its identity, an object of its own linked into the
# library (shared/utils/mod-identity.hpp). The sources may include
# "build-info.hpp" for the same values as macros.
#
# Every mod binds its references to its own definitions (-Bsymbolic): two mods
# in one process both export the framework's names, and each one's calls, its
# runtime table and its caches must stay its own, whichever the dynamic linker
# met first.
#
# It works in any project that has the framework's targets (the repository's
# own build, add_subdirectory or FetchContent of it, find_package(Emberline
# CONFIG) of an installed copy): it reads the framework from the target
# emberline::framework and its own files from beside this file, never from
# the caller's variables.
#
# Besides <target> it defines <target>-identity (the identity, an object
# library whose include folder has build-info.hpp) and <target>-entry (the
# mod's own sources, an object library, for tests); the target's
# EMBERLINE_EXPORT_INPUTS property lists the objects and archives whose
# exports the library carries, its EMBERLINE_LOG_TAG property the log tag (for
# tests that read the mod's log).

if(NOT CMAKE_READELF)
  find_program(CMAKE_READELF NAMES llvm-readelf readelf REQUIRED)
endif()

function(emberline_add_mod target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "ID;VERSION" "SOURCES;LIBRARIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "emberline_add_mod(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  # The id names a file and both go into the log tag and C string literals:
  # letters, digits and . _ - (and + in a version), starting with a letter or digit.
  if(NOT "${ARG_ID}" MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
    message(FATAL_ERROR "emberline_add_mod(${target}): ID '${ARG_ID}' must be letters, digits, '.', '_' "
                        "and '-', starting with a letter or a digit")
  endif()
  if(NOT "${ARG_VERSION}" MATCHES "^[A-Za-z0-9][A-Za-z0-9.+_-]*$")
    message(FATAL_ERROR "emberline_add_mod(${target}): VERSION '${ARG_VERSION}' must be letters, digits, "
                        "'.', '+', '_' and '-', starting with a letter or a digit")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "emberline_add_mod(${target}): no SOURCES")
  endif()
  if(NOT TARGET emberline::framework)
    message(FATAL_ERROR "emberline_add_mod(${target}): the framework is not part of this project: "
                        "add_subdirectory, FetchContent or find_package(Emberline CONFIG) first")
  endif()

  # What this function reads: its own files (beside it when installed, in the
  # repository's cmake/ and shared/utils/ otherwise) and the framework's target.
  set(support_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  set(identity_sources "${support_dir}")
  if(NOT EXISTS "${identity_sources}/mod-identity.cpp")
    cmake_path(APPEND support_dir .. shared utils OUTPUT_VARIABLE identity_sources)
    cmake_path(NORMAL_PATH identity_sources)
  endif()
  get_target_property(EMBERLINE_FRAMEWORK_PREFIX emberline::framework EMBERLINE_FRAMEWORK_PREFIX)
  # The areas by the names their links use (through each other too): the
  # targets themselves in the repository, the imported ones when installed.
  get_target_property(exported_areas emberline::framework EMBERLINE_FRAMEWORK_AREAS)
  set(framework_areas "")
  foreach(area IN LISTS exported_areas)
    get_target_property(aliased ${area} ALIASED_TARGET)
    if(aliased)
      set(area ${aliased})
    endif()
    list(APPEND framework_areas ${area})
  endforeach()

  # The identity: build-info.hpp from the framework's template, and the
  # object that defines the framework's view of it.
  set(EMBERLINE_MOD_ID "${ARG_ID}")
  set(EMBERLINE_MOD_VERSION "${ARG_VERSION}")
  set(EMBERLINE_MOD_LOG_TAG "${EMBERLINE_FRAMEWORK_PREFIX}[${ARG_ID}|${ARG_VERSION}]")
  set(identity_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}-identity")
  configure_file("${identity_sources}/build-info.hpp.in" "${identity_dir}/build-info.hpp" @ONLY)
  add_library(${target}-identity OBJECT "${identity_sources}/mod-identity.cpp")
  target_include_directories(${target}-identity PUBLIC "${identity_dir}")
  target_link_libraries(${target}-identity PRIVATE emberline::headers)

  # What the library is made of, named once: the mod's objects, its identity
  # and these archives, every object of each (a mod exports the whole
  # framework, not only what its `load` reaches). The archives also reach the
  # link through each other as plain libraries; the override makes every
  # mention of them whole. Each is named before the archives it uses (the
  # mod's own first; the areas are defined after those they use, so they go in
  # reverse, emberline-core, which every area uses, last), and the mod's
  # objects use them in the same order, so that CMake names each once: a
  # second whole copy would define everything twice.
  list(REVERSE framework_areas)
  set(archives ${ARG_LIBRARIES} ${framework_areas})
  list(JOIN archives "," archive_list)

  add_library(${target}-entry OBJECT ${ARG_SOURCES})
  target_link_libraries(${target}-entry PUBLIC ${archives})
  target_include_directories(${target}-entry PRIVATE "${identity_dir}")
  # The mod's own code, like the framework's, is compiled for a shared library
  # and exports only what it marks EMBERLINE_EXPORT; its log lines name its
  # source files relative to its own project's root. So are its own static
  # libraries, where they are built here.
  set(own_targets ${target}-entry ${target}-identity)
  foreach(library IN LISTS ARG_LIBRARIES)
    if(TARGET ${library})
      get_target_property(imported ${library} IMPORTED)
      get_target_property(aliased ${library} ALIASED_TARGET)
      if(aliased)
        set(library ${aliased})
      endif()
      if(NOT imported)
        list(APPEND own_targets ${library})
      endif()
    endif()
  endforeach()
  set_target_properties(${own_targets} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                        C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  foreach(own IN LISTS own_targets)
    target_compile_options(${own} PRIVATE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
  endforeach()

  add_library(${target} SHARED)
  target_link_libraries(${target} PRIVATE ${target}-entry ${target}-identity
                        "$<LINK_LIBRARY:WHOLE_ARCHIVE,${archive_list}>" emberline::liblog)
  set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,${archive_list}")
  # Calls, data (the runtime table, `initialized`, the caches) and the
  # identity all bind inside the library; -Bsymbolic-functions would leave
  # the data to whichever mod the dynamic linker saw first. Calls inside the
  # library also go straight to their functions, not through the PLT (a mod's
  # hooks call the framework on every frame).
  target_link_options(${target} PRIVATE "LINKER:-Bsymbolic")

  # Only `load`, what the framework marks EMBERLINE_EXPORT and what the mod's
  # own code marks so are exported: the version script lists exactly the
  # symbols these objects export.
  set(export_inputs $<TARGET_OBJECTS:${target}-entry>)
  foreach(archive IN LISTS archives)
    list(APPEND export_inputs "$<TARGET_FILE:${archive}>")
  endforeach()
  set(export_map "${CMAKE_CURRENT_BINARY_DIR}/lib${target}.map")
  add_custom_command(
    OUTPUT "${export_map}"
    COMMAND "${CMAKE_COMMAND}" "-DREADELF=${CMAKE_READELF}" "-DOUTPUT=${export_map}"
            "-DINPUTS=$<JOIN:${export_inputs},|>" -P "${support_dir}/export-map.cmake"
    DEPENDS ${export_inputs} ${target}-entry ${archives}
            "${support_dir}/export-map.cmake"
    COMMENT "Listing the exports of lib${target}.so"
    VERBATIM)
  add_custom_target(${target}-export-map DEPENDS "${export_map}")
  add_dependencies(${target} ${target}-export-map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${export_map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${export_map}")
  set_property(TARGET ${target} PROPERTY EMBERLINE_EXPORT_INPUTS "${export_inputs}")
  set_property(TARGET ${target} PROPERTY EMBERLINE_LOG_TAG "${EMBERLINE_MOD_LOG_TAG}")
endfunction()
