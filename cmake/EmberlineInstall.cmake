# `cmake --install`: the framework as a package that mods find with
# find_package(Emberline CONFIG) and build with emberline_add_mod:
#
#   include/emberline/        the public headers (shared/utils, shared/inline-hook)
#   lib/                      the framework's archives
#   lib/cmake/Emberline/      EmberlineConfig.cmake and its version file, the
#                             emberline:: targets, emberline_add_mod and what it
#                             reads, the AArch64 toolchain file and its emulator

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package_dir "${CMAKE_INSTALL_LIBDIR}/cmake/Emberline")
get_target_property(framework_areas emberline-framework EMBERLINE_FRAMEWORK_AREAS)
list(TRANSFORM framework_areas REPLACE "^emberline::" "emberline-")
install(TARGETS emberline-headers emberline-inline-hook-headers emberline-framework ${framework_areas}
        EXPORT EmberlineTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        FILE_SET HEADERS DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/emberline")
install(EXPORT EmberlineTargets NAMESPACE emberline:: DESTINATION "${package_dir}")

# 0.x: a minor version may change the interface.
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/EmberlineConfigVersion.cmake"
                                 COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_SOURCE_DIR}/cmake/EmberlineConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/EmberlineConfigVersion.cmake"
              "${PROJECT_SOURCE_DIR}/cmake/EmberlineDependencies.cmake"
              "${PROJECT_SOURCE_DIR}/cmake/EmberlineMod.cmake"
              "${PROJECT_SOURCE_DIR}/cmake/export-map.cmake"
              "${PROJECT_SOURCE_DIR}/shared/utils/build-info.hpp.in"
              "${PROJECT_SOURCE_DIR}/shared/utils/mod-identity.cpp"
              "${PROJECT_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake"
        DESTINATION "${package_dir}")
install(PROGRAMS "${PROJECT_SOURCE_DIR}/scripts/qemu-aarch64.sh" DESTINATION "${package_dir}")
