# The Emberline framework, installed: after find_package(Emberline CONFIG),
# emberline_add_mod(...) builds a mod on it. For an AArch64 Linux build, the
# toolchain file aarch64-linux-gnu.cmake is beside this file.

include("${CMAKE_CURRENT_LIST_DIR}/EmberlineDependencies.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/EmberlineTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/EmberlineMod.cmake")
